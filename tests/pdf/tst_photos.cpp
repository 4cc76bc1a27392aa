// uses-server
// Photos of a stored report in its PDF: a stored submission holds only the
// file ID of each photo, so the PDF prints the copy kept when the
// photo was uploaded, or fetches the file from the file server; a photo that
// cannot be had is printed as a short note and logged. Uploads go to the
// reference server as a real process.

#include "DataTestSupport.h"
#include "FileFieldDef.h"
#include "PdfTools.h"
#include "ServerProcess.h"
#include "ServerSignIn.h"
#include "TestImages.h"
#include "all_forms.h"
#include "pdf_export.h"

#include <QtTest>

using namespace ombrel;
using namespace testsupport;

namespace {

const QString email = QStringLiteral("site@harbour.example");
const QString password = QStringLiteral("bollard-rope-12");
const QString notAvailable = QStringLiteral("Photo not available");
// pngOf's size: no other picture of the PDF (the logo) has it.
const QSize photoSize(64, 48);

} // namespace

class PhotoTest : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    ServerProcess server;
    std::unique_ptr<AppFixture> app;
    QList<all_forms::Page> pages;

    // Uploads a photo as the attachment editor does; the file ID that a
    // stored submission keeps of it.
    QString upload()
    {
        const QString picked = app->dir.filePath(QStringLiteral("incident.png"));
        QFile file(picked);
        if (!file.open(QIODevice::WriteOnly) || file.write(pngOf(QColor(0x2E7D32), photoSize)) < 0)
            return {};
        file.close();
        const std::optional<ValueMap> answer = QCoro::waitFor(data_manager::sendFile(picked, true));
        if (!answer || answer->value("status").toText() != QLatin1String("success"))
            return {};
        // What saving the form keeps of the upload result.
        const Value stored = FileFieldDef("Image", "IncidentPhoto1").getResult(answer->value("result"));
        return stored.isString() ? stored.toStringValue() : QString();
    }

    QString exportReport(const Value &photo)
    {
        const SubmissionPtr report =
            AppFixture::stored("InjuryIncidentModel", {{"BusinessName", "Acme"}, {"IncidentPhoto1", photo}});
        return QCoro::waitFor(
            pdf_export::getPdfFile({report}, all_forms::definitionFor(pages, QStringLiteral("InjuryIncidentModel"))));
    }

    // Where the application keeps its copies of uploaded photos.
    QString localCopy(const QString &fileId) const
    {
        return home.filePath(QStringLiteral("data/quillon/attachments/") + fileId);
    }

    void verifyPrinted(const QString &pdf, const QString &fileId)
    {
        QVERIFY(pdftools::check(pdf));
        const QList<QSize> images = pdftools::images(pdf);
        QVERIFY2(images.contains(photoSize), qPrintable(pdftools::run("pdfimages", {"-list", pdf}).out));
        const QString text = pdftools::text(pdf);
        QVERIFY2(!text.contains(fileId), qPrintable(text));
        QVERIFY(!text.contains(notAvailable));
    }

    void verifyNotAvailable(const QString &pdf, const QString &fileId)
    {
        QVERIFY(pdftools::check(pdf));
        QVERIFY(!pdftools::images(pdf).contains(photoSize));
        const QStringList lines = pdftools::drawn(pdf);
        QVERIFY2(lines.contains(QStringLiteral("Image ") + notAvailable), qPrintable(lines.join(u'|')));
        QVERIFY(!lines.join(u' ').contains(fileId));
        QVERIFY2(app->logText().contains(QStringLiteral("Photo %1 not available").arg(fileId)), qPrintable(app->logText()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toLocal8Bit());
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        QVERIFY(!server.addAccount(email, password).isEmpty());
    }

    void init()
    {
        if (!server.isRunning())
            QVERIFY2(server.start(), qPrintable(server.lastError()));
        QVERIFY(signIn(app, server, email, password).success);
        pages = all_forms::pages();
    }

    void cleanup()
    {
        pages.clear();
        app.reset();
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    }

    void photoIsPrintedFromTheLocalCopy()
    {
        const QString id = upload();
        QVERIFY(!id.isEmpty());
        // Offline: only the copy kept at the upload can give the photo.
        server.stop();
        verifyPrinted(exportReport(Value(id)), id);
    }

    void photoWithoutALocalCopyIsFetchedFromTheFileServer_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("copy gone") << false;
        QTest::newRow("copy not a picture") << true;
    }
    void photoWithoutALocalCopyIsFetchedFromTheFileServer()
    {
        QFETCH(bool, damaged);
        const QString id = upload();
        QVERIFY(!id.isEmpty());
        QFile::remove(localCopy(id));
        if (damaged) {
            QFile copy(localCopy(id));
            QVERIFY(copy.open(QIODevice::WriteOnly));
            copy.write("cut short");
        }
        QFile log(server.logFile());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const qint64 before = log.size();
        verifyPrinted(exportReport(Value(id)), id);
        log.seek(before);
        QVERIFY(log.readAll().contains("GET /files/"));
    }

    void photoAttachedOnAnotherDeviceIsFetchedByItsID()
    {
        const QString id = upload();
        QVERIFY(!id.isEmpty());
        // Another device: a data folder of its own, signed in to the same
        // account, with neither a copy of the photo nor its address.
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("other-device")).toLocal8Bit());
        QVERIFY(signIn(app, server, email, password).success);
        const QString otherCopy = home.filePath(QStringLiteral("other-device/quillon/attachments/") + id);
        QVERIFY(!QFile::exists(otherCopy));
        QFile log(server.logFile());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const qint64 before = log.size();
        verifyPrinted(exportReport(Value(id)), id);
        log.seek(before);
        QVERIFY(log.readAll().contains("GET /files/"));
        // Kept on this device as well: the next PDF is made offline.
        QVERIFY(QFile::exists(otherCopy));
        server.stop();
        verifyPrinted(exportReport(Value(id)), id);
    }

    void photoThatCannotBeHadIsNotedAndLogged()
    {
        // Never uploaded: no copy, no address, and the server knows no such file.
        verifyNotAvailable(exportReport(Value("0123456789abcdef")), QStringLiteral("0123456789abcdef"));

        // Uploaded, but the copy is gone and the file server is down.
        const QString id = upload();
        QVERIFY(!id.isEmpty());
        QFile::remove(localCopy(id));
        server.stop();
        verifyNotAvailable(exportReport(Value(id)), id);
    }

    void plainHttpFileServerElsewhereIsNotAsked()
    {
        // The server hands out addresses on another host over plain http.
        QVERIFY(server.start({.extraArguments = {"--public-url", "http://files.example.invalid"}}));
        QVERIFY(signIn(app, server, email, password).success);
        const QString id = upload();
        QVERIFY(!id.isEmpty());
        QFile::remove(localCopy(id));
        verifyNotAvailable(exportReport(Value(id)), id);
        const QString log = app->logText();
        QVERIFY2(log.contains(QStringLiteral("not https")), qPrintable(log));
        // An address of a stored file is as good as a key to it: never logged.
        QVERIFY(!log.contains(QStringLiteral("files.example.invalid")));
        server.stop();
    }
};

QTEST_MAIN(PhotoTest)
#include "tst_photos.moc"
