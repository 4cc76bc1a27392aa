/*
 * Building an AppFixture replaces the process-wide state of the data layer with known values, and
 * destroying it clears that state again. In between, stored() and storeSignedInMember() put
 * records in through the application's own classes, and logText() reads back what was logged. The
 * helpers need a living fixture, because they write to whatever store is registered at that
 * moment. Two fixtures must not overlap, since the second resets what the first set up.
 */
#pragma once

// A headless application data layer on a fresh folder: the four record
// classes on a real SQLite file, a real log in the folder, platform services
// that the test drives, and the remembered login in an INI file there.

#include "Config.h"
#include "DesktopLogger.h"
#include "FakePlatform.h"
#include "Member.h"
#include "Ombrel.h"
#include "PlatformServices.h"
#include "RecordFactories.h"
#include "SQLStorage.h"
#include "SettingsKeyValueStore.h"
#include "SimpleNetworkUpdate.h"
#include "data_manager.h"
#include "log_manager.h"
#include "network_controller.h"

#include <QCoroTask>
#include <QDirIterator>
#include <QTemporaryDir>

namespace testsupport {

struct AppFixture
{
    // Declared first and so destroyed last, after the store and logger pointers below have been
    // let go. The folder is deleted with it.
    QTemporaryDir dir;
    std::shared_ptr<ombrel::SQLStorage> store;
    // The fixture keeps its own pointers to the fakes it registers, so a test can switch them
    // after construction.
    std::shared_ptr<SwitchableConnectivity> connectivity = std::make_shared<SwitchableConnectivity>();
    std::shared_ptr<ChosenLocation> location = std::make_shared<ChosenLocation>();
    std::shared_ptr<DesktopLogger> logger = std::make_shared<DesktopLogger>();

    explicit AppFixture(const QString &baseUrl = QStringLiteral("http://127.0.0.1:9"),
                        const QString &appKey = QStringLiteral("0123456789abcdef012345"),
                        const QString &hmacKey = QStringLiteral("0123456789abcdef0123456789abcdef0123456789ab"))
    {
        ombrel::Ombrel::reset();
        ombrel::Ombrel::setConsoleSink([](const QString &) {});
        ombrel::Config::setGlobal(ombrel::Config::fromValues({{"sync/base_url", baseUrl},
                                                              {"sync/app_key", appKey},
                                                              {"sync/hmac_key", hmacKey},
                                                              {"ids/id_salt", "salt-of-21-characters"},
                                                              {"ids/device_salt", "device-salt-20-chars"}}));
        store = std::make_shared<ombrel::SQLStorage>(dir.filePath("qvl_data.db"));
        // The same store object stays in `store`, which gives a test direct access to the database
        // behind the records.
        ombrel::Ombrel::initDefaults(dir.path() + u'/', appRecordFactories(), store);

        platform::PlatformServices::reset();
        platform::PlatformServices::setConnectivity(connectivity);
        platform::PlatformServices::setLocation(location);
        platform::PlatformServices::setKeyValueStore(
            std::make_shared<platform::SettingsKeyValueStore>(dir.filePath("state.ini")));
        network_controller::reset();
        data_manager::setMessageContext(nullptr);

        logger->setBaseDirectory(dir.filePath("tmp"));
        // init() is a coroutine, so waitFor() runs an event loop until it ends. The logger is
        // ready before others can reach it through log_manager.
        QCoro::waitFor(logger->init());
        log_manager::setLogger(logger);
    }

    ~AppFixture()
    {
        // The logger is unhooked first, while its folder still exists. The console sink goes last,
        // so the resets before it stay silent.
        log_manager::setLogger(nullptr);
        network_controller::reset();
        platform::PlatformServices::reset();
        ombrel::SimpleNetworkUpdate::resetProcessState();
        ombrel::Ombrel::reset();
        ombrel::Ombrel::setConsoleSink(nullptr);
    }

    // Everything the application's log holds so far.
    QString logText() const
    {
        QString all;
        // Subfolders are not entered, and files that cannot be opened are skipped. Look for
        // contained text, not for an order between files.
        QDirIterator it(logger->logFolder(), QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll());
        }
        return all;
    }

    static SubmissionPtr stored(const QString &formType, const ombrel::ValueMap &data,
                                const ombrel::DateTime &created = ombrel::DateTime::local(2024, 3, 5, 9, 0))
    {
        // The creation time is set explicitly, so a test's result does not depend on the clock.
        auto s = std::make_shared<QVLFormSubmission>(formType);
        s->setData(data);
        s->setCreated(created);
        s->write();
        return s;
    }
};

// A session that counts as signed in to the member "member-7".
class SignedInAsMember7 : public ombrel::SimpleNetworkUpdate
{
public:
    QString memberID() const override { return QStringLiteral("member-7"); }
};

// Stores the member "member-7" with `fields` and signs the session in as that member.
inline void storeSignedInMember(const ombrel::ValueMap &fields)
{
    auto m = std::make_shared<Member>();
    // This must equal SignedInAsMember7::memberID(), as the id is what links the session to the
    // record.
    m->setValue("ID", "member-7", false);
    for (const auto &[key, value] : fields)
        m->setValue(key, value);
    ombrel::Ombrel::write(m);
    ombrel::Ombrel::setNetworkUpdater(std::make_shared<SignedInAsMember7>());
}

} // namespace testsupport
