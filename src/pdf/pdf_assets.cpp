#include "pdf_assets.h"

#include "PdfError.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QRawFont>

namespace {

QString &rootDirectory()
{
    static QString dir = QStringLiteral(":/");
    return dir;
}

QHash<QString, PdfFont> &loadedFonts()
{
    static QHash<QString, PdfFont> fonts;
    return fonts;
}

} // namespace

namespace pdf_assets {

void setRoot(const QString &directory)
{
    rootDirectory() = directory.endsWith(u'/') ? directory : directory + u'/';
    loadedFonts().clear();
}

QString root()
{
    return rootDirectory();
}

QByteArray load(const QString &assetPath)
{
    QFile file(rootDirectory() + assetPath);
    if (!file.open(QIODevice::ReadOnly))
        throw PdfError(QStringLiteral("Unable to load asset %1").arg(assetPath));
    return file.readAll();
}

PdfFont font(const QString &assetPath)
{
    const QString key = rootDirectory() + assetPath;
    if (const auto it = loadedFonts().constFind(key); it != loadedFonts().cend())
        return *it;
    const QByteArray bytes = load(assetPath);
    const QRawFont raw(bytes, 12);
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    if (!raw.isValid() || id < 0)
        throw PdfError(QStringLiteral("Unable to decode font %1").arg(assetPath));
    const PdfFont face{raw.familyName(), raw.styleName()};
    loadedFonts().insert(key, face);
    return face;
}

QImage image(const QString &assetPath)
{
    QImage picture;
    if (!picture.loadFromData(load(assetPath)))
        throw PdfError(QStringLiteral("Unable to decode image %1").arg(assetPath));
    return picture;
}

} // namespace pdf_assets
