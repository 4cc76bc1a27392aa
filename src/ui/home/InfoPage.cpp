/*
 * Lays out a read-only page from the current member's record: a title bar, the business name and
 * address, and a bordered box of name and value rows. When reminder_setup supplies a local
 * calendar file, a section with its path and a button to open it follows. Everything is read once,
 * in the constructor, so an open page does not follow later changes to the member or the file.
 * Without a current member only the title bar is shown.
 */
#include "InfoPage.h"

#include "DatePattern.h"
#include "Member.h"
#include "ReminderSetup.h"
#include "RoundButton.h"
#include "Theme.h"
#include "TitleBar.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QPushButton>
#include <QUrl>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

QString InfoPage::formatDate(const std::optional<ombrel::DateTime> &date)
{
    if (!date)
        return QString(QLatin1String(""));
    return ombrel::DatePattern::format(*date, QStringLiteral("EEEE, MMMM d, yyyy"));
}

// Appends to the caller's layout and makes content the parent of each widget, so the section is
// deleted together with the rest of the page. The constructor calls it only when a calendar path
// exists as a setting; the file itself may still be absent.
void InfoPage::addReminderCalendar(QVBoxLayout *body, const QString &file, QWidget *content)
{
    body->addSpacing(30);
    auto *heading = new QLabel(QStringLiteral("Meeting reminders"), content);
    heading->setFont(Theme::titleFont(18));
    body->addWidget(heading);
    auto *where = new QLabel(QStringLiteral("Reminders of toolbox meeting tasks are kept in a calendar file that any "
                                            "calendar application can open or subscribe to:"),
                             content);
    where->setWordWrap(true);
    body->addWidget(where);
    auto *path = new QLabel(file, content);
    path->setObjectName(QStringLiteral("reminderCalendarPath"));
    // Selectable by mouse and keyboard so that the path can be copied into another calendar
    // application.
    path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    path->setWordWrap(true);
    body->addWidget(path);
    // The click handler captures the path by copy, because the reference points into an optional
    // that is gone by the time the user clicks.
    QPushButton *open = RoundButton::roundedButton(
        QStringLiteral("Open in calendar"), [file] { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); }, 0);
    open->setParent(content);
    open->setObjectName(QStringLiteral("openReminderCalendar"));
    // Made with the first reminder; before that there is nothing to open.
    const bool exists = QFileInfo::exists(file);
    open->setEnabled(exists);
    if (!exists)
        open->setToolTip(QStringLiteral("The file is made with the first meeting reminder"));
    body->addWidget(open, 0, Qt::AlignLeft);
}

InfoPage::InfoPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("infoPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new TitleBar(QString(), nullptr, this));
    const auto member = Member::getCurrent();
    // The stretch keeps the title bar at the top of the otherwise empty page. Code after this
    // return may dereference member freely.
    if (!member) {
        column->addStretch(1);
        return;
    }
    auto *content = new QWidget(this);
    auto *body = new QVBoxLayout(content);
    const auto text = [](const QString &v) { return v.isNull() ? QString(QLatin1String("")) : v; };
    const auto label = [content](const QString &t, const QString &name) {
        auto *l = new QLabel(t, content);
        l->setObjectName(name);
        return l;
    };
    QLabel *owner = label(QStringLiteral("This Work Kit is the property of"), QStringLiteral("infoHeading"));
    owner->setFont(Theme::titleFont(20));
    body->addWidget(owner);
    body->addSpacing(20);
    QLabel *business = label(text(member->businessName()), QStringLiteral("infoBusiness"));
    business->setFont(Theme::titleFont(18));
    body->addWidget(business);
    body->addSpacing(20);
    body->addWidget(label(text(member->addressLine1()), QStringLiteral("infoAddress1")));
    body->addWidget(label(text(member->addressLine2()), QStringLiteral("infoAddress2")));
    body->addWidget(label(text(member->city()), QStringLiteral("infoCity")));
    body->addSpacing(5);

    auto *box = new QFrame(content);
    box->setObjectName(QStringLiteral("infoBox"));
    // The #infoBox selector limits the border to the frame; a rule without it would also draw one
    // around each label inside.
    box->setStyleSheet(QStringLiteral("#infoBox { border: 1px solid #111111; }"));
    auto *lines = new QVBoxLayout(box);
    lines->setContentsMargins(10, 10, 10, 10);
    const QList<QPair<QString, QString>> rows{
        {QStringLiteral("H&S Manager"), text(member->firstName()) + u' ' + text(member->surname())},
        {QStringLiteral("Telephone"), text(member->phone())},
        {QStringLiteral("Issue Date"), formatDate(member->registrationDate())}};
    for (const auto &[name, value] : rows) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(name, box));
        row->addSpacing(20);
        row->addStretch(1);
        auto *v = new QLabel(value, box);
        // The object name contains the caption, for example "infoValue_Telephone", so rewording a
        // caption also changes the name by which its value is found.
        v->setObjectName(QStringLiteral("infoValue_") + name);
        row->addWidget(v);
        lines->addLayout(row);
    }
    body->addWidget(box, 0, Qt::AlignHCenter);
    if (const std::optional<QString> calendar = reminder_setup::localCalendarFile())
        addReminderCalendar(body, *calendar, content);
    body->addStretch(1);
    column->addWidget(content, 1);
}
