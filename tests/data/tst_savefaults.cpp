// Saving a submission on a disk that refuses writes (every write from the
// Nth on fails, N = 1, 2, ... until the save gets through), and the mode of
// the folder that holds the store.

#include "DataTestSupport.h"
#include "FaultyVfs.h"
#include "ScriptedHttpServer.h"
#include "data_folder.h"

#include <QtTest>
#include <sys/stat.h>

using namespace ombrel;
using namespace testsupport;

namespace {

SubmissionPtr meeting(const QString &topic)
{
    auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("HealthAndSafetyMeetingRecord"));
    s->setData(ValueMap{{"Topic", Value(topic)}});
    return s;
}

// The stored topic, "-" when the submission is not in the store.
QString storedTopic(const QString &id)
{
    const auto s = std::dynamic_pointer_cast<QVLFormSubmission>(Ombrel::getByID("QVLFormSubmission", id));
    return s ? s->data().value("Topic").toText() : QStringLiteral("-");
}

int mode(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TestSaveFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { FaultyVfs::install(); }

    // A save the store refused is a failure, never "saved, to upload later"
    // nor an upload; what was stored before stays whole; a retry saves it.
    void saveUnderFullDisk_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("online");
        QTest::newRow("new, offline") << false << false;
        QTest::newRow("new, online") << false << true;
        QTest::newRow("edited, offline") << true << false;
    }
    void saveUnderFullDisk()
    {
        QFETCH(bool, edit);
        QFETCH(bool, online);
        ScriptedHttpServer server;
        server.script({ScriptedReply::answer(200, "{\"status\":\"ok\"}")});
        AppFixture app(server.baseUrl());
        app.connectivity->isOnline = online;
        FaultyVfs &vfs = FaultyVfs::install();
        SubmissionPtr earlier;
        if (edit) {
            earlier = meeting("before");
            QVERIFY(earlier->write());
        }
        for (int nth = 1;; ++nth) {
            const QString where = QStringLiteral("write %1").arg(nth);
            const SubmissionPtr s = edit ? earlier->clone() : meeting(where);
            if (edit)
                s->setData(ValueMap{{"Topic", Value(where)}});
            const qsizetype requests = server.requests().size();
            const QString before = storedTopic(s->id());
            vfs.failFrom(nth);
            const AddSubmissionResult result = QCoro::waitFor(data_manager::submitToSever(s));
            const bool tripped = vfs.tripped();
            vfs.disarm();

            SqliteDatabase check(app.dir.filePath("qvl_data.db"));
            QCOMPARE(check.select("PRAGMA integrity_check").rows.value(0).value(0).toString(), QString("ok"));
            const bool stored = storedTopic(s->id()) == where;
            if (stored) {
                QCOMPARE(result, online ? AddSubmissionResult::success : AddSubmissionResult::offline);
            } else {
                QVERIFY2(result == AddSubmissionResult::failure, qPrintable(where));
                QCOMPARE(server.requests().size(), requests);
                QCOMPARE(storedTopic(s->id()), before);
                QVERIFY(app.logText().contains("The submission could not be stored"));
                QVERIFY(QCoro::waitFor(data_manager::submitToSever(s)) != AddSubmissionResult::failure);
                QCOMPARE(storedTopic(s->id()), where);
            }
            if (!tripped)
                break;
            QVERIFY2(nth < 200, "the save never got through");
        }
    }

    // The store's folder is its owner's only, also when it already existed
    // with the usual umask's modes; a link to a folder of the user's choosing
    // is left as it is.
    void dataFolderIsNarrowed()
    {
        const mode_t previous = ::umask(022);
        QTemporaryDir dir;
        const QString loose = dir.filePath("loose");
        QVERIFY(QDir().mkdir(loose));
        QCOMPARE(mode(loose), 0755);
        QCOMPARE(data_folder::settle(dir.filePath("none"), loose), loose);
        QCOMPARE(mode(loose), 0700);

        const QString fresh = dir.filePath("fresh/quillon");
        QCOMPARE(data_folder::settle(dir.filePath("none"), fresh), fresh);
        QCOMPARE(mode(fresh), 0700);

        const QString target = dir.filePath("elsewhere");
        QVERIFY(QDir().mkdir(target));
        QVERIFY(QFile::link(target, dir.filePath("linked")));
        data_folder::settle(dir.filePath("none"), dir.filePath("linked"));
        QCOMPARE(mode(target), 0755);
        ::umask(previous);
    }
};

QTEST_GUILESS_MAIN(TestSaveFaults)
#include "tst_savefaults.moc"
