// Quillon: start-up in a fixed order, each step finished before the next.

#include "Config.h"
#include "GuardedApplication.h"
#include "HttpAnalyticsClient.h"
#include "MainWindow.h"
#include "Ombrel.h"
#include "Theme.h"
#include "log_manager.h"
#include "startup.h"

#include <QCommandLineParser>
#include <QCoroTask>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>

namespace {

QCoro::Task<void> start(MainWindow **window, platform::AnalyticsClient *analytics)
{
    co_await log_manager::initLogging();
    const ombrel::Config &config = ombrel::Config::global();
    startup::startAnalytics(*analytics, config.value(QStringLiteral("analytics/server")),
                            config.value(QStringLiteral("analytics/key")));
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    folder = QDir::toNativeSeparators(folder + u'/');
    co_await startup::ombrelInit(folder);
    startup::installCatalogueHooks();
    *window = new MainWindow;
    (*window)->show();
}

} // namespace

int main(int argc, char **argv)
{
    GuardedApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quillon"));
    QCoreApplication::setApplicationName(QStringLiteral("quillon"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillon"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLON_VERSION "+" QUILLON_BUILD_NUMBER));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillon"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Workplace health-and-safety records for small businesses."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("config"), QStringLiteral("Read the settings from <file>."), QStringLiteral("file")});
    parser.process(app);

    try {
        ombrel::Config::setGlobal(ombrel::Config::load(ombrel::Config::locate(app.arguments())));
        ombrel::Config::global().requireSync();
    } catch (const std::exception &e) {
        const QString message = QString::fromUtf8(e.what());
        std::fprintf(stderr, "quillon: %s\n", qPrintable(message));
        QMessageBox::critical(nullptr, QStringLiteral("Quillon"), message);
        return 2;
    }

    startup::installCrashHandlers();
    Theme::apply(app);
    platform::HttpAnalyticsClient analytics(ombrel::Ombrel::generateDeviceID());
    MainWindow *window = nullptr;
    QCoro::connect(start(&window, &analytics), &app, [] {});
    const int code = app.exec();
    delete window;
    ombrel::Ombrel::reset();
    return code;
}
