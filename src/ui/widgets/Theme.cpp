/*
 * Finds the bundled assets, loads the fonts among them and gives the application its font, palette
 * and style sheet. Call apply before making title fonts: it stores the family that titleFamily and
 * titleFont read, and until then both fall back to Roboto.
 */
#include "Theme.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QPalette>

namespace Theme {

namespace {

QString &titleFamilyName()
{
    static QString family;
    return family;
}

} // namespace

QString assetPath(const QString &relative)
{
    // Installed under <prefix>/share beside <prefix>/bin, else the source tree's.
    const QString program = QCoreApplication::applicationDirPath();
    // A program in /usr/bin looks in /usr/share/quillon/assets first, then in /usr/bin/assets.
    // Each request is checked by itself, file or folder.
    for (const QString &folder : {program + QStringLiteral("/../share/quillon/assets/"), program + QStringLiteral("/assets/")}) {
        if (QFile::exists(folder + relative))
            return QDir::cleanPath(folder + relative);
    }
    // Returned without a check, so a missing asset gives a path that does not exist.
    return QStringLiteral(QUILLON_ASSETS "/") + relative;
}

QString titleFamily()
{
    return titleFamilyName().isEmpty() ? QStringLiteral("Roboto") : titleFamilyName();
}

QFont titleFont(int pixelSize)
{
    QFont f(titleFamily());
    f.setPixelSize(pixelSize);
    f.setBold(true);
    return f;
}

void apply(QApplication &app)
{
    QDirIterator fonts(assetPath(QStringLiteral("fonts")), {QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (fonts.hasNext()) {
        const QString file = fonts.next();
        // A font that cannot be loaded gives -1 and is passed over.
        const int id = QFontDatabase::addApplicationFont(file);
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        // A font whose path does not mention Roboto supplies the title family; if there are
        // several, the last one read wins.
        if (!families.isEmpty() && !file.contains(QLatin1String("Roboto"), Qt::CaseInsensitive))
            titleFamilyName() = families.first();
    }
    QFont base(QStringLiteral("Roboto"));
    base.setPointSize(10);
    app.setFont(base);

    // Starts from the current palette so that the colours not set here stay as they were.
    QPalette palette = app.palette();
    palette.setColor(QPalette::Highlight, primary());
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    app.setPalette(palette);

    const QString navy = primary().name();
    app.setStyleSheet(QStringLiteral(
        "QPushButton[raised=\"true\"] { background: %1; color: white; font-weight: 700; border: none;"
        " border-radius: 20px; min-width: 160px; min-height: 40px; padding: 0 16px; }"
        "QPushButton[raised=\"true\"]:disabled { background: #9aa3c0; }"
        "QPushButton[raised=\"true\"]:focus { border: 2px solid %2; }"
        // Flat buttons have no frame of their own: without this, keyboard focus on them is invisible.
        "QPushButton[flat=\"true\"]:focus, QToolButton[autoRaise=\"true\"]:focus"
        " { border: 2px solid %2; border-radius: 4px; }"
        "#snackBar { background: #323232; color: white; border-radius: 4px; padding: 12px 16px; }")
                          .arg(navy, focusRing().name()));
}

} // namespace Theme
