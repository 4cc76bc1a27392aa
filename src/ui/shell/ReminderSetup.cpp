/*
 * Chooses where meeting reminders go and hands the calendar service, the dialogs and the
 * submission step to the modules that use them. install() looks at the CalDAV address in the
 * settings: when it is blank, the path of the .ics file in the data folder is remembered for
 * localCalendarFile(), otherwise that function returns nothing. The password dialog is passed on
 * as a callback.
 */
#include "ReminderSetup.h"

#include "CalendarServices.h"
#include "CatalogueHooks.h"
#include "Config.h"
#include "PlatformServices.h"
#include "UIUtil.h"
#include "input_dialog.h"
#include "notification_manager.h"

#include <QApplication>
#include <QDir>
#include <QUrl>
#include <QWidget>

namespace reminder_setup {

namespace {

// Holds the choice made by the latest install(); before the first one it is empty.
std::optional<QString> &localFile()
{
    static std::optional<QString> file;
    return file;
}

QCoro::Task<void> alert(QWidget *context, QString title, QString message)
{
    co_await UIUtil::alertDialog(context, std::move(title), std::move(message), std::nullopt, QStringLiteral("OK"));
}

QCoro::Task<std::optional<int>> pick(QWidget *context, QStringList names)
{
    co_return co_await UIUtil::selectFromSet(context, std::move(names));
}

QCoro::Task<std::optional<QString>> askPassword()
{
    const ombrel::Config &config = ombrel::Config::global();
    // Parsed as a URL so that the prompt names just the host, not the whole address.
    const QUrl account(config.value(QStringLiteral("calendar/caldav_url")));
    const QString user = config.value(QStringLiteral("calendar/caldav_username"));
    co_return co_await input_dialog::inputDialogPassword(
        QApplication::activeWindow(), QStringLiteral("Password for %1 at %2").arg(user, account.host()),
        QStringLiteral("Calendar account"));
}

} // namespace

void install(const QString &dataFolder)
{
    const QString file = QDir(dataFolder).filePath(QStringLiteral("Quillon reminders.ics"));
    // Trimmed first, so an address made only of spaces counts as no account.
    const bool local = ombrel::Config::global().value(QStringLiteral("calendar/caldav_url")).trimmed().isEmpty();
    localFile() = local ? std::optional<QString>(QDir::toNativeSeparators(file)) : std::nullopt;
    platform::PlatformServices::setCalendar(platform::makeCalendarService(file, askPassword));
    notification_manager::reset();
    notification_manager::setPrompts({alert, pick});
    CatalogueHooks::setMeetingReminders([](QWidget *context, SubmissionPtr submission) {
        return notification_manager::updateToolboxNotification(std::move(submission), context);
    });
}

std::optional<QString> localCalendarFile()
{
    return localFile();
}

} // namespace reminder_setup
