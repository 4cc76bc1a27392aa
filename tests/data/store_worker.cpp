// A process for the kill tests: opens the store in the given folder and does
// one kind of work in a loop until it is killed, printing a line only once a
// step is committed, so that the killer knows what must survive.
//
//   store_worker save|delete|merge|post <folder>
//
//   save:   "saved <id> <topic>"           a submission stored (offline)
//   delete: "stored <id>", "deleting <id>" (before it starts), "deleted <id>"
//   merge:  "merged <version>"             a received data set merged
//   post:   "created <id>", "deleting <id>", "deleted <id>", "posting", "posted"
//   clear-all-before, clear-all-after, clear-records-before, clear-records-after:
//           "merged <version>", then clears the store (all, as at log-out, or
//           the records only, as for a new data model) and kills itself just
//           before or just after the store is emptied

#include "Config.h"
#include "FakePlatform.h"
#include "Ombrel.h"
#include "PlatformServices.h"
#include "RecordFactories.h"
#include "SQLStorage.h"
#include "ScriptedHttpServer.h"
#include "data_manager.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <csignal>
#include <cstdio>

using namespace ombrel;

namespace {

void say(const QString &line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout); // one write: whole lines only
    std::fflush(stdout);
}

SubmissionPtr meeting(const QString &topic)
{
    auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("HealthAndSafetyMeetingRecord"));
    s->setData(ValueMap{{"Topic", Value(topic)}});
    return s;
}

DataObjectPtr received(const QString &id, const QString &state)
{
    auto r = std::make_shared<QVLFormSubmission>();
    r->setValue(QStringLiteral("ID"), id, false);
    r->setValue(QStringLiteral("State"), state, false);
    r->setValue(QStringLiteral("FormType"), QStringLiteral("Hazard"), false);
    r->setValue(QStringLiteral("Data"), QStringLiteral("{\"Hazard\":\"%1\"}").arg(id), false);
    return r;
}

[[noreturn]] void saveLoop()
{
    for (int i = 0;; ++i) {
        const SubmissionPtr s = meeting(QStringLiteral("topic-%1-%2").arg(QCoreApplication::applicationPid()).arg(i));
        if (QCoro::waitFor(data_manager::submitToSever(s)) == AddSubmissionResult::offline)
            say(QStringLiteral("saved %1 %2").arg(s->id(), s->data().value("Topic").toText()));
    }
}

[[noreturn]] void deleteLoop()
{
    for (int i = 0;; ++i) {
        const SubmissionPtr s = meeting(QStringLiteral("doomed-%1").arg(i));
        if (!s->write())
            continue;
        say(QStringLiteral("stored ") + s->id());
        say(QStringLiteral("deleting ") + s->id());
        if (s->deleteObject())
            say(QStringLiteral("deleted ") + s->id());
    }
}

// Version v brings m<v>-0..9 and deletes m<v-1>-0..9.
[[noreturn]] void mergeLoop()
{
    for (qint64 version = Ombrel::getDataBaseVersion() + 1;; ++version) {
        DataObjectList objects;
        for (int k = 0; k < 10; ++k) {
            objects << received(QStringLiteral("m%1-%2").arg(version).arg(k), QStringLiteral("SYNCED"));
            if (version > 1)
                objects << received(QStringLiteral("m%1-%2").arg(version - 1).arg(k), QStringLiteral("DELETED"));
        }
        DataSet set(objects, {Ombrel::getSchema(QStringLiteral("QVLFormSubmission"))});
        set.metaData.databaseVersion = version;
        if (Ombrel::processUpdate(set).status != Status::SUCCESS)
            --version;
        else
            say(QStringLiteral("merged %1").arg(version));
    }
}

[[noreturn]] void postLoop()
{
    SubmissionPtr previous;
    for (int i = 0;; ++i) {
        SubmissionPtr first;
        for (int k = 0; k < 2; ++k) {
            const SubmissionPtr s = meeting(QStringLiteral("post-%1-%2").arg(i).arg(k));
            if (!s->write())
                continue;
            say(QStringLiteral("created ") + s->id());
            if (!first)
                first = s;
        }
        if (previous) {
            say(QStringLiteral("deleting ") + previous->id());
            if (previous->deleteObject())
                say(QStringLiteral("deleted ") + previous->id());
        }
        previous = first;
        say(QStringLiteral("posting"));
        if (QCoro::waitFor(Ombrel::postUpdate()).status == Status::SUCCESS)
            say(QStringLiteral("posted"));
    }
}

// Kills the process when the store is emptied: just before or just after.
class KillingStore : public SQLStorage
{
public:
    KillingStore(const QString &path, bool after)
        : SQLStorage(path)
        , m_after(after)
    {
    }
    void clear() override
    {
        if (!m_after)
            std::raise(SIGKILL);
        SQLStorage::clear();
        std::raise(SIGKILL);
    }

private:
    bool m_after;
};

[[noreturn]] void clearOnce(bool onlyObjects)
{
    DataObjectList objects;
    for (int k = 0; k < 10; ++k)
        objects << received(QStringLiteral("m1-%1").arg(k), QStringLiteral("SYNCED"));
    DataSet set(objects, {Ombrel::getSchema(QStringLiteral("QVLFormSubmission"))});
    set.metaData.databaseVersion = 1;
    if (Ombrel::processUpdate(set).status == Status::SUCCESS)
        say(QStringLiteral("merged 1"));
    Ombrel::clearData(onlyObjects);
    std::exit(3); // the store never killed it
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    const QString kind = args[1];
    const QString folder = args[2] + u'/';

    testsupport::ScriptedHttpServer server;
    server.script({testsupport::ScriptedReply::answer(200, "{\"status\":\"ok\"}")});
    Ombrel::setConsoleSink([](const QString &) {});
    Config::setGlobal(Config::fromValues({{"sync/base_url", server.baseUrl()},
                                          {"sync/app_key", "0123456789abcdef012345"},
                                          {"sync/hmac_key", "0123456789abcdef0123456789abcdef0123456789ab"},
                                          {"ids/id_salt", "salt-of-21-characters"},
                                          {"ids/device_salt", "device-salt-20-chars"}}));
    const bool clearing = kind.startsWith(QLatin1String("clear-"));
    std::shared_ptr<SQLStorage> store =
        clearing ? std::make_shared<KillingStore>(folder + "qvl_data.db", kind.endsWith(QLatin1String("-after")))
                 : std::make_shared<SQLStorage>(folder + "qvl_data.db");
    Ombrel::initDefaults(folder, appRecordFactories(), store);
    auto offline = std::make_shared<testsupport::SwitchableConnectivity>();
    offline->isOnline = false;
    platform::PlatformServices::setConnectivity(offline);
    say(QStringLiteral("ready"));

    if (kind == QLatin1String("save"))
        saveLoop();
    if (kind == QLatin1String("delete"))
        deleteLoop();
    if (kind == QLatin1String("merge"))
        mergeLoop();
    if (kind == QLatin1String("post"))
        postLoop();
    if (clearing)
        clearOnce(kind.startsWith(QLatin1String("clear-records")));
    return 2;
}
