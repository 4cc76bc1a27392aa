// Received input that nobody here wrote: nesting far beyond any record and
// dates whose years no calendar holds. The process survives; what cannot be
// read is refused or kept as text, and the rest goes on working.

#include "DataTestSupport.h"
#include "FilePreferenceStore.h"
#include "ScriptedHttpServer.h"
#include "all_forms.h"

#include <QtTest>

using namespace ombrel;
using namespace testsupport;

namespace {

constexpr int hostileDepth = 50000;

QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

const QByteArray metaData = "\"metaData\":{\"updateTime\":\"Tue Mar 5 2024 02:30:00 PM\",\"databaseVersion\":\"9\"}";

// Submissions in wire form, by hand: ID and "Created" text for each.
QByteArray submissions(const QList<QPair<QString, QString>> &records)
{
    QByteArray objects;
    for (const auto &[id, created] : records) {
        objects += (objects.isEmpty() ? "" : ",");
        objects += "{\"schema\":\"QVLFormSubmission\",\"data\":{\"0\":\"" + id.toUtf8()
                   + "\",\"1\":\"SYNCED\",\"2\":\"{}\",\"5\":\"" + created.toUtf8() + "\"}}";
    }
    return "{" + metaData
           + ",\"schemas\":[{\"name\":\"QVLFormSubmission\",\"fields\":["
             "{\"name\":\"ID\",\"dataType\":\"String\"},{\"name\":\"State\",\"dataType\":\"String\"},"
             "{\"name\":\"Data\",\"dataType\":\"String\"},{\"name\":\"Lat\",\"dataType\":\"Double\"},"
             "{\"name\":\"Lng\",\"dataType\":\"Double\"},{\"name\":\"Created\",\"dataType\":\"Date\"}]}],"
             "\"objects\":["
           + objects + "]}";
}

} // namespace

class TestHostileInput : public QObject
{
    Q_OBJECT

private slots:
    // A data set, a submission's Data and the prefs file, each nested 50,000
    // levels deep: refused with a reason, never a stack overflow.
    void deepNestingIsRefused()
    {
        ScriptedHttpServer server;
        AppFixture app(server.baseUrl());
        Ombrel::setDatabaseVersion(5);

        server.script({ScriptedReply::answer(200, "{" + metaData + ",\"schemas\":[],\"objects\":" + nested(hostileDepth) + "}")});
        const NetworkResult pulled = QCoro::waitFor(Ombrel::update());
        QCOMPARE(pulled.status, Status::FAILED);
        QVERIFY2(pulled.text().contains("nested more than 512 levels"), qPrintable(pulled.text()));
        QCOMPARE(Ombrel::getDataBaseVersion(), qint64(5));

        // As any device of the account could send it: kept as stored, listed as unreadable.
        const QString deepData = "{\"Name\":" + QString::fromLatin1(nested(hostileDepth)) + "}";
        auto sent = std::make_shared<QVLFormSubmission>(QStringLiteral("HealthAndSafetyMeetingRecord"));
        sent->setValue("ID", "deep", false);
        sent->setValue("State", "SYNCED", false);
        sent->setValue("Data", deepData, false);
        auto plain = std::make_shared<QVLFormSubmission>(QStringLiteral("HealthAndSafetyMeetingRecord"));
        plain->setValue("ID", "plain", false);
        plain->setValue("State", "SYNCED", false);
        plain->setValue("Data", "{\"Site\":\"Depot\"}", false);
        Ombrel::writeInternal(DataSet({sent, plain}, {Ombrel::getSchema("QVLFormSubmission")}));

        const auto form = all_forms::definitionFor(all_forms::pages(), "HealthAndSafetyMeetingRecord");
        QStringList titles;
        for (const SubmissionPtr &s : form->getSubmissions())
            titles << s->id() + ": " + form->getSubmissionTitle(s);
        titles.sort();
        QCOMPARE(titles, QStringList({"deep: Unreadable record", "plain: Depot"}));
        QCOMPARE(Ombrel::getByID("QVLFormSubmission", "deep")->getValue("Data").toText(), deepData);
        QVERIFY(app.logText().contains("nested more than 512 levels"));

        const QString prefsPath = app.dir.filePath("deep-prefs.dat");
        QFile file(prefsPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"k\":" + nested(hostileDepth) + "}");
        file.close();
        FilePreferenceStore prefs(prefsPath);
        QCOMPARE(prefs.load("k"), QString());
        prefs.save("k", "v");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{\"k\":\"v\"}"));
    }

    // Years no date can hold: the merge succeeds and "Created" stays the text that came.
    void longYearsMergeAsText()
    {
        AppFixture app;
        const QList<QPair<QString, QString>> records{{"pattern", "Tue Mar 5 300000000 02:30:00 PM"},
                                                     {"iso", "2011111112-03-05T14:30:00"},
                                                     {"day", "2011111112-03-05"},
                                                     {"control", "Tue Mar 5 2024 02:30:00 PM"}};
        const NetworkResult merged = Ombrel::processUpdate(Ombrel::deserilize(submissions(records), true));
        QCOMPARE(merged.status, Status::SUCCESS);
        QCOMPARE(Ombrel::getDataBaseVersion(), qint64(9));

        for (const auto &[id, created] : records) {
            const auto s = std::dynamic_pointer_cast<QVLFormSubmission>(Ombrel::getByID("QVLFormSubmission", id));
            QVERIFY2(s, qPrintable(id));
            const Value value = s->getValue("Created");
            if (id == "control") {
                QCOMPARE(value.toDateTime(), DateTime::local(2024, 3, 5, 14, 30));
            } else {
                QVERIFY2(value.isString(), qPrintable(id));
                QCOMPARE(value.toStringValue(), created);
                QVERIFY(!s->created());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestHostileInput)
#include "tst_hostile_input.moc"
