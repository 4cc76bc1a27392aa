// The uploaded files read back without HTTP, from a real folder: the whole
// file, one range, a range past the end, and names the server never gives.

#include "FileServer.h"

#include <QtTest>

using qserver::FileServer;
using qserver::Reply;

namespace {

// A name of the shape the server gives: 32 lower-case hexadecimal digits and an extension.
const QString storedName = QStringLiteral("0123456789abcdef0123456789abcdef.txt");
// Each digit equals its own offset, so a returned body shows at once which bytes were read.
const QByteArray content = "0123456789";

// Gives the first header whose name matches exactly, case included. An absent header gives an
// empty value, which equals the empty contentRange column of rows that expect none.
QByteArray headerOf(const Reply &reply, const QByteArray &name)
{
    for (const auto &[key, value] : reply.headers) {
        if (key == name)
            return value;
    }
    return {};
}

} // namespace

// Calls FileServer directly with a name and an optional range. Each row gets a new folder holding
// one servable file and two decoys, so a wrong answer shows up as a status or as the wrong body.
class TestFileServer : public QObject
{
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("range"); // empty: no Range header
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentRange");

        QTest::newRow("whole file") << storedName << QByteArray() << 200 << content << QByteArray();
        QTest::newRow("one range") << storedName << QByteArray("bytes=2-5") << 206 << QByteArray("2345")
                                   << QByteArray("bytes 2-5/10");
        // A suffix range counts from the end: 10 - 3 = 7, so offsets 7 to 9 are returned.
        QTest::newRow("the last bytes") << storedName << QByteArray("bytes=-3") << 206 << QByteArray("789")
                                        << QByteArray("bytes 7-9/10");
        // The last offset is 9, so a start at 10 has nothing to give. The refusal still names the
        // full length after the slash.
        QTest::newRow("past the end") << storedName << QByteArray("bytes=10-") << 416
                                      << QByteArray("Range not satisfiable") << QByteArray("bytes */10");
        // Present in the folder, but not a name the server gives an upload.
        QTest::newRow("other name") << QStringLiteral("notes.txt") << QByteArray() << 404 << QByteArray("Not found")
                                    << QByteArray();
        // This path leads to a file that answers() does create, so the 404 comes from refusing the
        // name and not from a missing file.
        QTest::newRow("outside the folder") << QStringLiteral("../") + storedName << QByteArray() << 404
                                            << QByteArray("Not found") << QByteArray();
        // The shape is right but nothing is stored under it, which must look the same as a refused
        // name.
        QTest::newRow("not stored") << QStringLiteral("fedcba9876543210fedcba9876543210.txt") << QByteArray() << 404
                                    << QByteArray("Not found") << QByteArray();
    }

    void answers()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentRange);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("files")));
        const QDir folder(root.filePath(QStringLiteral("files")));
        // Both files have the same content, so giving out notes.txt by mistake would appear as
        // status 200 with a full body.
        for (const QString &file : {storedName, QStringLiteral("notes.txt")}) {
            QFile out(folder.filePath(file));
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(content), content.size());
        }
        // Beside the folder, where only a name that climbs out would reach.
        QFile outside(root.filePath(storedName));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        // The text differs from the stored content, so a body read from here could not pass for
        // the right one.
        QVERIFY(outside.write("outside") > 0);
        outside.close();

        const FileServer files(folder.path());
        // An empty column becomes no range at all, which is a different request from an empty
        // Range header.
        const Reply reply = files.file(name, range.isEmpty() ? std::nullopt : std::optional<QByteArray>(range));
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, body);
        QCOMPARE(headerOf(reply, "Content-Range"), contentRange);
        // Only successful answers carry the file's own type and offer ranges; the error rows are
        // checked by status, text and Content-Range.
        if (status < 300) {
            QCOMPARE(reply.mimeType, QByteArray("text/plain; charset=utf-8"));
            QCOMPARE(headerOf(reply, "Accept-Ranges"), QByteArray("bytes"));
        }
    }
};

QTEST_GUILESS_MAIN(TestFileServer)
#include "tst_file_server.moc"
