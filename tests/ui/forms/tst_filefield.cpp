// uses-server
// The attachment editor against the reference server process: a real PNG is
// uploaded, its preview downloaded and shown, and cleared again; stored
// values, a failed upload, opening a document.

#include "DataTestSupport.h"
#include "FileField.h"
#include "FileFieldDef.h"
#include "QVLHTMLDisplay.h"
#include "ServerProcess.h"
#include "ServerSignIn.h"
#include "WidgetTestSupport.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

// Drives a FileField in a visible window by clicking its buttons, then checks which child widgets
// can be seen, what value it reports and what it opens. One server process and one account serve
// the whole run, while the signed-in app and the window are built anew for each test. The file
// picker and the URL launcher are replaced by hooks, so no system dialog or browser opens. The
// picker hook notes the extensions in offered and answers with picked, which a test therefore sets
// before it clicks; changes made in the editor land in reported.
Q_DECLARE_METATYPE(ombrel::Value)

using namespace ombrel;
using namespace testsupport;

namespace {

const QString email = QStringLiteral("yard@harbour.example");
const QString password = QStringLiteral("crane-hook-31");

// False both for a hidden child and for one that does not exist, so a test can ask for absence
// without knowing how the editor achieves it. isVisible() also needs the ancestors to be visible,
// hence the window shown in init().
bool shown(QWidget *parent, const char *name)
{
    auto *w = parent->findChild<QWidget *>(QLatin1String(name));
    return w && w->isVisible();
}

} // namespace

class TestFileField : public QObject
{
    Q_OBJECT

    ServerProcess server;
    // Declared before window, so that on destruction the window and its editors go first;
    // cleanup() keeps the same order.
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<QWidget> window;
    QList<Value> reported;
    QList<QStringList> offered;
    QString picked;

    // The window owns the editor through its layout, so the returned pointer is good until
    // cleanup() resets the window or a test deletes the editor itself.
    FileField *editor(FileType type, const Value &value, bool required = false)
    {
        auto def = std::make_shared<FileFieldDef>("Photo of the hazard", "Photo",
                                                  FileFieldDef::Settings{.required = required, .fileType = type});
        auto *e = new FileField(def, value, false, [this](const Value &v) { reported << v; }, window.get());
        window->layout()->addWidget(e);
        // The window is already on screen, and a child added to a visible parent is not visible at
        // once without this call.
        e->show();
        return e;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        QVERIFY(!server.addAccount(email, password).isEmpty());
    }

    // Runs before each data row too, so the rows of storedValue() each start signed in, with an
    // empty window and empty lists.
    void init()
    {
        QVERIFY(signIn(app, server, email, password).success);
        window = columnWindow({500, 500});
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        reported.clear();
        offered.clear();
        picked.clear();
        // Reads picked at the moment of the call, so a test may set it after init(). Left empty,
        // it stands for a cancelled dialog.
        FileField::setFilePickerForTesting([this](const QStringList &extensions) {
            offered << extensions;
            return picked;
        });
    }

    void cleanup()
    {
        // The hooks are static and outlive a test. This one captures the test object, and the
        // launcher set in storedValue() refers to a list local to that function, so both are
        // emptied here, which also happens after a failed check.
        FileField::setFilePickerForTesting({});
        QVLHTMLDisplay::setUrlLauncherForTesting({});
        window.reset();
        app.reset();
    }

    void photoIsUploadedShownAndCleared()
    {
        QImage image(40, 30, QImage::Format_RGB32);
        // One flat colour in a lossless format lets the pixel of the downloaded preview be
        // compared exactly.
        image.fill(QColor(0x12, 0x9a, 0x40));
        picked = app->dir.filePath("hazard.png");
        QVERIFY(image.save(picked, "PNG"));

        FileField *e = editor(FileType::PHOTO, Value());
        QVERIFY(shown(e, "attach"));
        QVERIFY(!shown(e, "clear") && !shown(e, "preview"));
        // The click only starts the upload. Its end needs the event loop, so the checks up to the
        // first QTRY see the state in between.
        e->findChild<QPushButton *>("attach")->click();
        // value(0) yields an empty list if the picker was not called, so the comparison fails
        // instead of reading out of range.
        QCOMPARE(offered.value(0), (QStringList{"JPG", "JPEG", "BMP", "PNG", "GIF", "jpg", "jpeg", "bmp", "png", "gif"}));
        // The upload is under way.
        QVERIFY(shown(e, "uploadingText"));
        QCOMPARE(e->findChild<QLabel *>("uploadingText")->text(), QStringLiteral("uploading..."));
        QVERIFY(!shown(e, "attach"));

        QTRY_COMPARE_WITH_TIMEOUT(reported.size(), 1, 20000);
        const ValueMap result = reported.first().toMap();
        QVERIFY(!result.value("ID").toText().isEmpty());
        QVERIFY2(result.value("image_url").toText().startsWith(server.baseUrl()), qPrintable(result.value("image_url").toText()));
        QVERIFY(e->uploadResult());

        // The value is reported before the preview has been fetched, so the picture needs a wait
        // of its own.
        auto *preview = e->findChild<QLabel *>("preview");
        QTRY_VERIFY_WITH_TIMEOUT(preview->isVisible(), 20000);
        const QImage shownImage = preview->pixmap().toImage();
        QCOMPARE(shownImage.size(), QSize(40, 30));
        QCOMPARE(shownImage.pixelColor(20, 15), QColor(0x12, 0x9a, 0x40));
        QVERIFY(!shown(e, "uploadingText") && !shown(e, "previewSpinner"));
        QVERIFY(shown(e, "clear") && shown(e, "change") && !shown(e, "attach"));
        QVERIFY(e->validate());

        e->findChild<QPushButton *>("clear")->click();
        // Clearing reports at once, without a wait: the upload was the first report, the null
        // value is the second.
        QCOMPARE(reported.size(), 2);
        QVERIFY(reported.last().isNull());
        QVERIFY(shown(e, "attach"));
        QVERIFY(!shown(e, "clear") && !shown(e, "change") && !shown(e, "preview"));
        QVERIFY(!e->uploadResult());
    }

    void storedValue_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<Value>("value");
        QTest::addColumn<bool>("openShown");
        QTest::addColumn<QString>("opened"); // the address given to the URL launcher
        QTest::addColumn<QString>("message");

        const Value answer(ValueMap{{"ID", Value("7f3a")}, {"file_url", Value("https://files.example/7f3a.pdf")}});
        // A bare ID carries no address, so even a document gets no open button; the map rows below
        // do get one.
        QTest::newRow("photo, stored file ID") << int(FileType::PHOTO) << Value("7f3a") << false << "" << "";
        QTest::newRow("document, stored file ID") << int(FileType::DOCUMENT) << Value("7f3a") << false << "" << "";
        QTest::newRow("document, stored answer") << int(FileType::DOCUMENT) << answer << true
                                                 << "https://files.example/7f3a.pdf" << "";
        QTest::newRow("document, address under result")
            << int(FileType::DOCUMENT)
            << Value(ValueMap{{"status", Value("success")},
                              {"result", Value(ValueMap{{"file_url", Value("https://files.example/a.doc")}})}})
            << true << "https://files.example/a.doc" << "";
        // The button depends on the value being a map, not on an address in it; the missing
        // address shows only as a message after the click.
        QTest::newRow("document, no address") << int(FileType::DOCUMENT) << Value(ValueMap{{"ID", Value("7f3a")}})
                                              << true << "" << "File url not found!";
    }

    void storedValue()
    {
        QFETCH(int, type);
        QFETCH(Value, value);
        QFETCH(bool, openShown);
        QFETCH(QString, opened);
        QFETCH(QString, message);
        QStringList launched;
        QVLHTMLDisplay::setUrlLauncherForTesting([&launched](const QUrl &url) {
            launched << url.toString();
            return true;
        });
        FileField *e = editor(FileType(type), value);
        QVERIFY(shown(e, "clear") && shown(e, "change"));
        QVERIFY(!shown(e, "attach") && !shown(e, "preview") && !shown(e, "previewSpinner"));
        QCOMPARE(shown(e, "openAttachment"), openShown);
        // Only a stored map counts as an upload result; a plain ID leaves it unset.
        QCOMPARE(bool(e->uploadResult()), value.isMap());
        if (openShown) {
            e->findChild<QPushButton *>("openAttachment")->click();
            // With no address expected this passes immediately, and the message checked next tells
            // the outcome.
            QTRY_COMPARE(launched, opened.isEmpty() ? QStringList() : QStringList{opened});
            QCOMPARE(snackText(window.get()), message);
        }
        QVERIFY(reported.isEmpty());
    }

    void documentPickerOffersDocuments()
    {
        FileField *e = editor(FileType::DOCUMENT, Value());
        e->findChild<QPushButton *>("attach")->click(); // cancelled: the picker gives no path
        QCOMPARE(offered.value(0), (QStringList{"PDF", "DOC", "DOCX", "pdf", "doc", "docx"}));
        QVERIFY(reported.isEmpty());
        QVERIFY(shown(e, "attach") && !shown(e, "uploadingText"));
    }

    void failedUploadKeepsTheValue()
    {
        // No file is ever written at this path, so the picker answers normally and the failure
        // comes from the upload.
        picked = app->dir.filePath("gone.png"); // removed before it could be read
        FileField *e = editor(FileType::PHOTO, Value("7f3a"));
        e->findChild<QPushButton *>("change")->click();
        QTRY_COMPARE(snackText(window.get()), QStringLiteral("Error uploading file"));
        QVERIFY(reported.isEmpty());
        QCOMPARE(e->data(), Value("7f3a"));
        QVERIFY(shown(e, "clear") && shown(e, "change") && !shown(e, "uploadingText"));
    }

    void requiredWithoutUpload()
    {
        FileField *e = editor(FileType::DOCUMENT, Value(), true);
        QVERIFY(!e->validate());
        QCOMPARE(e->shownError(), std::optional<QString>("Please attach an image"));
    }

    // The form may drop the editor while its preview downloads.
    void editorGoneBeforeThePreviewArrives()
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        picked = app->dir.filePath("small.png");
        QVERIFY(image.save(picked, "PNG"));
        // QPointer turns null when the editor is deleted, which the check after the delete relies
        // on.
        QPointer<FileField> e = editor(FileType::PHOTO, Value());
        e->findChild<QPushButton *>("attach")->click();
        QTRY_COMPARE_WITH_TIMEOUT(reported.size(), 1, 20000);
        delete e.data(); // the download has been asked for by now
        QVERIFY(!e);
        // Opens the log afresh on each call, because the QTRY below polls it until the request for
        // the file appears.
        const auto downloaded = [this] {
            QFile log(server.logFile());
            return log.open(QIODevice::ReadOnly) && log.readAll().contains("/files/");
        };
        QTRY_VERIFY_WITH_TIMEOUT(downloaded(), 20000);
        // Delivers what is still queued, so a reply that reached for the deleted editor would do
        // so inside this test.
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestFileField)
#include "tst_filefield.moc"
