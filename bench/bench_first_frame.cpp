// Time from process start to the first frame on the screen: Quillon against a
// minimal Qt Widgets window started the same way (same platform, a fresh
// home folder each). Prints each side's median of a few runs and their ratio.
//
//   bench_first_frame [runs]        default 5 runs a side, alternating
//   bench_first_frame --minimal     (internal) the minimal window itself

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// The minimal side: one window with a label; the line once its first paint is done.
class MinimalWindow : public QMainWindow
{
public:
    MinimalWindow()
    {
        setCentralWidget(new QLabel(QStringLiteral("Hello"), this));
        resize(1000, 720);
        // The filter sits on the application because the label's paint events go to the label, not
        // to this window.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_painted && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == this) {
            m_painted = true;
            // A filter runs before the widget handles its event, so nothing is painted yet. The
            // zero timer puts the line off until control is back in the event loop.
            QTimer::singleShot(0, [] {
                std::printf("first frame\n");
                // Output to a pipe is buffered in blocks; without the flush the line would reach
                // the parent only at exit and the time would include shutdown.
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QMainWindow::eventFilter(watched, event);
    }

private:
    bool m_painted = false;
};

int minimalMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    MinimalWindow window;
    window.show();
    return app.exec();
}

// Milliseconds until the program printed its first-frame line; -1 on failure.
double timeToFirstFrame(const QString &program, const QStringList &args)
{
    // Deleted with its contents on return, so no run finds settings or caches left by an earlier
    // one.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        // Qt expects the runtime directory to be open to its owner alone; the other directories
        // simply get the same mode.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), dir);
    }
    env.insert(QStringLiteral("QUILLON_FIRST_FRAME_PROBE"), QStringLiteral("1"));
    // Without a display both sides draw offscreen, but a platform the caller has set is kept.
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("WAYLAND_DISPLAY"))
        && !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QStringList arguments = args;
    if (program.endsWith(QLatin1String("quillon"))) {
        QFile ini(home.filePath(QStringLiteral("quillon.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return -1;
        ini.write("[sync]\nbase_url=http://127.0.0.1:9\napp_key=0123456789abcdef012345\n"
                  "hmac_key=0123456789abcdef0123456789abcdef0123456789ab\n"
                  "[ids]\nid_salt=bench-id-salt-21-char\ndevice_salt=bench-device-salt-20\n");
        // Closing writes out the buffered settings before the child starts and reads them.
        ini.close();
        arguments << QStringLiteral("--config") << ini.fileName();
    }

    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    // Started before the process, so that the cost of creating it counts too.
    timer.start();
    p.start(program, arguments);
    // Goes on after the child has exited while output is still buffered, or a line printed just
    // before the exit would be lost.
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        if (p.canReadLine()) {
            if (p.readLine().trimmed() == "first frame") {
                const double ms = double(timer.nsecsElapsed()) / 1e6;
                // The time is already taken, so shutdown is not measured. The child gets 5 seconds
                // to leave by itself before it is killed.
                p.waitForFinished(5000);
                if (p.state() != QProcess::NotRunning)
                    p.kill();
                p.waitForFinished();
                return ms;
            }
            // Uses up the complete lines at hand first, because waitForReadyRead() waits for new
            // data only.
            continue;
        }
        // A wait begun just before the 30 second limit may itself last 30 seconds, so a silent
        // child can take nearly 60.
        if (timer.elapsed() > 30000 || !p.waitForReadyRead(30000))
            break;
    }
    p.kill();
    p.waitForFinished();
    return -1;
}

// Sorts its own copy. An even count gives the upper middle value: 10, 20, 30, 40 yields 30.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before the QCoreApplication below, since minimalMain() creates its own application
    // object and a process may hold only one.
    if (argc > 1 && qstrcmp(argv[1], "--minimal") == 0)
        return minimalMain(argc, argv);

    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 1, as are negative counts.
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    const QString self = QCoreApplication::applicationFilePath();
    QList<double> ours, minimal;
    for (int i = 0; i < runs; ++i) {
        // Taking turns spreads a slow change in machine load over both sides.
        const double m = timeToFirstFrame(self, {QStringLiteral("--minimal")});
        const double q = timeToFirstFrame(QStringLiteral(QUILLON_BINARY), {});
        if (m < 0 || q < 0) {
            std::fprintf(stderr, "bench_first_frame: a program did not show its first frame\n");
            return 1;
        }
        minimal << m;
        ours << q;
    }
    const double q = median(ours), m = median(minimal);
    std::printf("first frame, median of %d: quillon %.0f ms, minimal window %.0f ms, ratio %.2f\n", runs, q, m, q / m);
    return 0;
}
