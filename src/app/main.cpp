// Quillon: start-up in a fixed order, each step finished before the next.

#include "Config.h"
#include "GuardedApplication.h"
#include "HttpAnalyticsClient.h"
#include "MainWindow.h"
#include "Ombrel.h"
#include "ProcessSetup.h"
#include "ReminderSetup.h"
#include "SingleInstance.h"
#include "Theme.h"
#include "data_folder.h"
#include "headless_export.h"
#include "log_manager.h"
#include "startup.h"
#include "window_presence.h"

#include <QCommandLineParser>
#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>

namespace {

QCoro::Task<void> start(MainWindow **window, platform::AnalyticsClient *analytics)
{
    // The window comes first: the slow part of the start (log folder, store,
    // its settling wait) runs behind the login page's progress, not before
    // anything is on the screen.
    startup::StoreGate::instance().hold();
    *window = new MainWindow;
    (*window)->show();
    co_await qCoro(*window, &MainWindow::firstFrameShown, std::chrono::seconds(2));
    // After the frame: drawing the SVG at the sizes a window manager wants
    // costs the first window about 10 ms; an icon change reaches it anyway.
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/app/quillon.svg")));
    if (qEnvironmentVariableIsSet("QUILLON_FIRST_FRAME_PROBE")) {
        // For bench/: the moment of the first frame, then nothing more.
        std::printf("first frame\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
        co_return;
    }

    co_await log_manager::initLogging();
    const ombrel::Config &config = ombrel::Config::global();
    startup::startAnalytics(*analytics, config.value(QStringLiteral("analytics/server")),
                            config.value(QStringLiteral("analytics/key")));
    QString folder = data_folder::path();
    QDir().mkpath(folder);
    folder = QDir::toNativeSeparators(folder + u'/');
    co_await startup::ombrelInit(folder);
    startup::installCatalogueHooks();
    reminder_setup::install(data_folder::path());
    startup::StoreGate::instance().release();
}

void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Workplace health-and-safety records for small businesses.\n\n")
                                     + headless_export::helpText());
    parser.addHelpOption();
    parser.addOption({QStringLiteral("config"), QStringLiteral("Read the settings from <file>."), QStringLiteral("file")});
}

// The first argument that is neither an option nor the value of --config.
QString command(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--config")
            ++i;
        else if (!a.startsWith('-'))
            return QString::fromLocal8Bit(a);
    }
    return QString();
}

bool asks(int argc, char **argv, std::initializer_list<const char *> options)
{
    for (int i = 1; i < argc; ++i) {
        for (const char *o : options) {
            if (qstrcmp(argv[i], o) == 0)
                return true;
        }
    }
    return false;
}

int fail(const QString &message, int code)
{
    std::fprintf(stderr, "quillon: %s\n", qPrintable(message));
    return code;
}

QCoro::Task<int> exportPdf(headless_export::Kind kind, QString name, QString out)
{
    try {
        QString folder = data_folder::path();
        folder = QDir::toNativeSeparators(folder + u'/');
        const qsizetype count = co_await headless_export::exportPdf(kind, name, folder, out);
        std::printf("%s\n", qPrintable(QStringLiteral("Exported %1 submissions to %2").arg(count).arg(out)));
        co_return 0;
    } catch (const std::exception &e) {
        co_return fail(QString::fromUtf8(e.what()), 1);
    }
}

// quillon export ...: the PDF of a form or register from the local store,
// without a window. PDF text needs fonts, hence a GUI application, but on the
// offscreen platform: a script may run where no display is.
int exportMain(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    describe(parser);
    parser.addPositionalArgument(QStringLiteral("export"), QStringLiteral("Export a PDF."));
    const QCommandLineOption form(QStringLiteral("form"), QStringLiteral("Every submission of form <name>."),
                                  QStringLiteral("name"));
    const QCommandLineOption named(QStringLiteral("register"), QStringLiteral("The register <name>."),
                                   QStringLiteral("name"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Write the PDF to <file>."),
                                 QStringLiteral("file"));
    parser.addOptions({form, named, out});
    parser.process(app);

    if (parser.positionalArguments() != QStringList{QStringLiteral("export")})
        return fail(QStringLiteral("unexpected arguments: %1").arg(parser.positionalArguments().join(u' ')), 2);
    if (parser.isSet(form) == parser.isSet(named))
        return fail(QStringLiteral("export needs either --form NAME or --register NAME (see quillon --help)"), 2);
    if (parser.value(out).isEmpty())
        return fail(QStringLiteral("export needs --out FILE.pdf"), 2);
    try {
        ombrel::Config::setGlobal(ombrel::Config::load(ombrel::Config::locate(app.arguments())));
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()), 2);
    }

    // Standard output carries only the result, for scripts; the store's chatter goes nowhere.
    ombrel::Ombrel::setConsoleSink([](const QString &) {});
    const auto kind = parser.isSet(form) ? headless_export::Kind::form : headless_export::Kind::namedRegister;
    const QString name = parser.value(parser.isSet(form) ? form : named);
    // Started inside the loop: an export refused at once must still end it.
    QTimer::singleShot(0, &app, [kind, name, file = parser.value(out)] {
        // Not qApp: that is a QApplication, and this one is not.
        QCoro::connect(exportPdf(kind, name, file), QCoreApplication::instance(),
                       [](int code) { QCoreApplication::exit(code); });
    });
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    platform::setUpProcess();
    QCoreApplication::setOrganizationName(QStringLiteral("quillon"));
    QCoreApplication::setApplicationName(QStringLiteral("quillon"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillon"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLON_VERSION "+" QUILLON_BUILD_NUMBER));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quillon.quillon"));

    if (command(argc, argv) == QLatin1String("export"))
        return exportMain(argc, argv);
    // Help and version need no display.
    if (asks(argc, argv, {"-h", "--help", "--help-all", "-?", "-v", "--version"})) {
        QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        describe(parser);
        parser.addVersionOption();
        parser.process(app);
        return 0;
    }

    GuardedApplication app(argc, argv);
    QCommandLineParser parser;
    describe(parser);
    parser.addVersionOption();
    parser.process(app);
    // One window per user; help, version and export above never wait for it.
    platform::SingleInstance instance;
    if (const auto claim = instance.claim(); claim != platform::SingleInstance::Claim::first)
        return instance.endSecondStart(claim);
    data_folder::settle();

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
    QObject::connect(&instance, &platform::SingleInstance::raiseRequested, &app,
                     [&window] { window_presence::bringForward(window); });
    QCoro::connect(start(&window, &analytics), &app, [] {});
    const int code = app.exec();
    delete window;
    // Secret-store changes still queued (a log-out just before quitting must
    // not leave the password behind) are finished first, for a few seconds at most.
    bool settled = false;
    QEventLoop waiting;
    QCoro::connect(ombrel::Ombrel::secretsSaved(), &waiting, [&](bool) {
        settled = true;
        waiting.quit();
    });
    if (!settled) {
        QTimer::singleShot(std::chrono::seconds(5), &waiting, &QEventLoop::quit);
        waiting.exec();
    }
    ombrel::Ombrel::reset();
    return code;
}
