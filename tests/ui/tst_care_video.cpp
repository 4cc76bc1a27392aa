// uses-server
// The care video page: no address (or one that may not be used) gives the
// message and no player; a WebM served by the reference server plays, pauses,
// seeks and is released when the page is popped; a missing file shows a
// failure whose log line keeps the address's query out; the care card's
// button opens the page of its variant. A screenshot of the playing page is
// left in the working folder.

#include "CareCard.h"
#include "CareVideoPage.h"
#include "DataTestSupport.h"
#include "MainWindow.h"
#include "Navigator.h"
#include "ServerProcess.h"
#include "Theme.h"
#include "TitleBar.h"
#include "WidgetTestSupport.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QVideoSink>
#include <QtTest>

using namespace testsupport;

namespace {

// The fixture's settings with the care video addresses added.
void setVideoAddresses(const QHash<QString, QString> &addresses)
{
    const ombrel::Config &now = ombrel::Config::global();
    QHash<QString, QString> values;
    for (const char *key : {"sync/base_url", "sync/app_key", "sync/hmac_key", "ids/id_salt", "ids/device_salt"})
        values.insert(QString::fromLatin1(key), now.value(QString::fromLatin1(key)));
    values.insert(addresses);
    ombrel::Config::setGlobal(ombrel::Config::fromValues(values));
}

// A served file's name: the server only hands out 32 hex digits and an extension.
QString servedName(const QByteArray &seed)
{
    return QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Md5).toHex()) + ".webm";
}

bool visible(QWidget *page, const char *name)
{
    auto *w = page->findChild<QWidget *>(QLatin1String(name));
    return w && w->isVisible();
}

} // namespace

class TestCareVideo : public QObject
{
    Q_OBJECT

    ServerProcess server;

private slots:
    void initTestCase()
    {
        Theme::apply(*qApp);
        QVERIFY2(server.start(), qPrintable(server.lastError()));
    }

    // No address, or a plain-http one to another machine: the message, no
    // player at all, and for the refused one a log line that says why.
    void noVideo_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("logged");
        QTest::newRow("none") << "kovel" << "" << "" << "";
        QTest::newRow("other variant's only") << "kovel" << "care/video_v" << "https://files.example.com/v.webm"
                                              << "";
        QTest::newRow("plain http elsewhere")
            << "lumo" << "care/video_l" << "http://files.example.com/care/l.webm?sig=plain-secret-7"
            << "Care video not played: http://files.example.com/care/l.webm is not https";
    }
    void noVideo()
    {
        QFETCH(QString, variant);
        QFETCH(QString, key);
        QFETCH(QString, address);
        QFETCH(QString, logged);
        AppFixture app;
        setVideoAddresses(key.isEmpty() ? QHash<QString, QString>() : QHash<QString, QString>{{key, address}});
        MainWindow window;
        auto *page = shownOnTop(window, {800, 600}, new CareVideoPage(variant));
        QVERIFY(page);
        QCOMPARE(page->findChild<TitleBar *>()->title(), QStringLiteral("Care Video"));
        QVERIFY(page->noVideo());
        auto *label = page->findChild<QLabel *>("noVideo");
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text(), QStringLiteral("No video found"));
        QVERIFY(label->alignment() & Qt::AlignCenter);
        QVERIFY(!page->player());
        QVERIFY(!page->findChild<QMediaPlayer *>());
        QVERIFY(!page->findChild<QWidget *>("videoSurface"));
        const QString log = app.logText();
        if (!logged.isEmpty())
            QVERIFY2(log.contains(logged), qPrintable(log));
        QVERIFY(!log.contains("plain-secret-7"));
    }

    // Loaded, then playing on its own; Space pauses and plays; a drag of the
    // position bar seeks; popping the page stops and deletes the player.
    void playsAndIsReleased()
    {
        const QString gst = QStandardPaths::findExecutable("gst-launch-1.0");
        if (gst.isEmpty())
            QSKIP("gst-launch-1.0 (gstreamer1.0-tools) is missing: no test video can be made");
        const QString name = servedName("care-video-test");
        QDir().mkpath(server.filesDir());
        QProcess encode;
        encode.start(gst, {"-q", "videotestsrc", "num-buffers=150", "!", "video/x-raw,width=320,height=240,framerate=30/1",
                           "!", "vp8enc", "deadline=1", "keyframe-max-dist=10", "!", "webmmux", "!", "filesink",
                           "location=" + QDir(server.filesDir()).filePath(name)});
        QVERIFY(encode.waitForFinished(60000));
        if (encode.exitCode() != 0)
            QSKIP(qPrintable("gst-launch-1.0 could not encode VP8/WebM here: "
                             + QString::fromUtf8(encode.readAllStandardError()).left(300)));

        {
            // Read from disk, with no byte ranges: only a failure here says that
            // this machine cannot play the video; from the server it must play.
            QMediaPlayer local;
            QVideoSink sink;
            local.setVideoSink(&sink);
            local.setSource(QUrl::fromLocalFile(QDir(server.filesDir()).filePath(name)));
            local.play();
            QTRY_VERIFY_WITH_TIMEOUT(local.position() > 0 || local.error() != QMediaPlayer::NoError, 20000);
            if (local.error() != QMediaPlayer::NoError)
                QSKIP(qPrintable("this machine cannot play the test video: " + local.errorString()));
        }

        AppFixture app;
        setVideoAddresses({{"care/video_d", server.baseUrl() + "/files/" + name}});
        MainWindow window;
        auto *page = shownOnTop(window, {800, 600}, new CareVideoPage("dask"));
        QVERIFY(page);
        QVERIFY(!page->noVideo());
        QPointer<QMediaPlayer> player = page->player();
        QVERIFY(player);
        QCOMPARE(player->source(), QUrl(server.baseUrl() + "/files/" + name));
        QTRY_VERIFY_WITH_TIMEOUT(player->playbackState() == QMediaPlayer::PlayingState || visible(page, "videoError"),
                                 20000);
        QVERIFY2(!visible(page, "videoError"), qPrintable("the player failed: " + player->errorString()));
        QVERIFY(visible(page, "videoSurface"));
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > 0, 10000);
        auto *bar = page->findChild<QSlider *>("videoPosition");
        QVERIFY(bar->isVisible());
        QTRY_COMPARE(bar->maximum(), int(player->duration()));
        QVERIFY(player->duration() >= 4500);
        QTRY_VERIFY(bar->value() > 0);
        QTRY_VERIFY(bar->isEnabled());
        QTest::qWait(300); // a few frames on the surface for the screenshot
        const QPixmap shot = window.screen()->grabWindow(window.winId());
        QVERIFY(!shot.isNull());
        shot.save(QDir::current().filePath("care-video-playing.png"));

        const int target = int(player->duration()) / 2;
        QVERIFY(player->position() < target - 500);
        bar->setSliderDown(true);
        bar->setSliderPosition(target);
        bar->setSliderDown(false);
        QTRY_VERIFY2(player->position() >= target - 200,
                     qPrintable(QStringLiteral("at %1 ms after a seek to %2").arg(player->position()).arg(target)));

        QTest::keyClick(page, Qt::Key_Space);
        QTRY_COMPARE(player->playbackState(), QMediaPlayer::PausedState);
        QCOMPARE(page->findChild<QWidget *>("playPauseButton")->accessibleName(), QStringLiteral("Play"));
        QTest::keyClick(page, Qt::Key_Space);
        QTRY_COMPARE(player->playbackState(), QMediaPlayer::PlayingState);
        QCOMPARE(page->findChild<QWidget *>("playPauseButton")->accessibleName(), QStringLiteral("Pause"));

        QPointer<CareVideoPage> alive(page);
        window.navigator()->back();
        QVERIFY(!player);
        QVERIFY(!page->player());
        QTRY_VERIFY(!alive);
    }

    // The server has no such file: a message in place of the picture, and a
    // log line naming the address without its query.
    void failureIsShown()
    {
        AppFixture app;
        const QString address = server.baseUrl() + "/files/" + servedName("never-uploaded");
        setVideoAddresses({{"care/video_v", address + "?token=query-secret-3"}});
        MainWindow window;
        auto *page = shownOnTop(window, {800, 600}, new CareVideoPage("vesh"));
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(visible(page, "videoError"), 20000);
        QVERIFY(!visible(page, "videoSurface"));
        QVERIFY(!page->findChild<QLabel *>("videoError")->text().isEmpty());
        QVERIFY(!page->findChild<QWidget *>("playPauseButton")->isEnabled());
        const QString log = app.logText();
        QVERIFY2(log.contains("Care video " + address + " not played"), qPrintable(log));
        QVERIFY(!log.contains("query-secret-3"));
        window.navigator()->back();
    }

    // The card's button opens the page of the same variant, which reads the
    // address under the variant's first letter.
    void careCardOpensItsVideo_data()
    {
        QTest::addColumn<QString>("variant");
        for (const char *v : {"vesh", "dask", "lumo", "kovel"})
            QTest::newRow(v) << QString::fromLatin1(v);
    }
    void careCardOpensItsVideo()
    {
        QFETCH(QString, variant);
        AppFixture app;
        // Plain http elsewhere: read, refused, so nothing is fetched.
        QHash<QString, QString> addresses;
        for (const char *k : {"v", "d", "l", "k"})
            addresses.insert(QStringLiteral("care/video_") + k, QStringLiteral("http://videos.example.com/") + k);
        setVideoAddresses(addresses);
        MainWindow window;
        auto *card = shownOnTop(window, {800, 600}, new CareCard(variant));
        QVERIFY(card);
        auto *play = card->findChild<QPushButton *>("playVideoButton");
        QVERIFY(play->isEnabled());
        QTest::mouseClick(play, Qt::LeftButton);
        auto *page = qobject_cast<CareVideoPage *>(window.navigator()->top());
        QVERIFY(page);
        QCOMPARE(page->variant(), variant);
        QCOMPARE(page->videoPath(), QStringLiteral("http://videos.example.com/") + variant.left(1));
        QVERIFY(page->noVideo());
        window.navigator()->back();
        QTRY_COMPARE(window.navigator()->top(), static_cast<QWidget *>(card));
    }
};

QTEST_MAIN(TestCareVideo)
#include "tst_care_video.moc"
