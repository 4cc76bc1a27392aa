#pragma once

#include "DataObject.h"
#include "DataSet.h"
#include "Enums.h"
#include "NetworkResult.h"
#include "ObjectSchema.h"
#include "Query.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class NetworkUpdate;
class ObjectSerializer;
class ObjectStore;
class PreferenceStore;
class SecretProtector;

using ObjectFactory = std::function<DataObjectPtr()>;
using FactoryList = QList<QPair<QString, ObjectFactory>>;

// The object store and sync library's process-wide façade: registry, store
// access, meta values and synchronisation. Static only.
class Ombrel
{
public:
    Ombrel() = delete;

    // Meta keys.
    static inline const QString databaseVersionKey = QStringLiteral("Ombrel2CurrentDatabaseVersion");
    static inline const QString deviceIdKey = QStringLiteral("Ombrel2DeviceID");
    static inline const QString memberIdKey = QStringLiteral("Ombrel2CurrentMemberID");
    static inline const QString loginUsernameKey = QStringLiteral("ombrel_login_username");
    static inline const QString loginPasswordKey = QStringLiteral("ombrel_login_password");
    static inline const QString authTokenKey = QStringLiteral("ombrel_auth_token");
    static inline const QString schemaHashPrefix = QStringLiteral("SCHEMA_HASH_");

    // Console logging.
    static void log(const QString &message, LogLevel level);
    static void print(const QString &message); // whatever the threshold
    static void error(const QString &message);
    static void error(const std::exception &e); // its text, then the stack
    static void warning(const QString &message);
    static bool isLogged(LogLevel level);
    static LogLevel logLevel();
    static void setLogLevel(LogLevel level);
    // Where console lines go (standard output when unset).
    static void setConsoleSink(std::function<void(const QString &)> sink);

    // Wiring and registry.
    // `folder` ends with the path separator; settings come from Config::global().
    static void initDefaults(const QString &folder, const FactoryList &factories,
                             std::shared_ptr<ObjectStore> store);
    static void registerObject(const QString &name, const ObjectFactory &factory);
    static void updateSchema(const SchemaPtr &schema);
    static SchemaPtr getSchema(const QString &name);
    static QList<SchemaPtr> getSchemas();
    static DataObjectPtr getObjectInstance(const QString &name);
    static bool objectRegistered();
    static bool checkForDataModelChanges();
    static void updateSchemaHashes();

    static std::shared_ptr<ObjectStore> store();
    static void setPreferenceStore(std::shared_ptr<PreferenceStore> prefs);
    static std::shared_ptr<PreferenceStore> preferenceStore();
    static void setSecretProtector(std::shared_ptr<SecretProtector> protector);
    // Reads the remembered secrets of the prefs file in `folder` (ending with the
    // separator) into memory; awaited before initDefaults, so that no
    // preference access waits for the secret store.
    static QCoro::Task<void> loadSecrets(QString folder);
    // Waits until the secrets set so far are in the secret store; false when
    // one could not be kept (it stays in memory for this run only).
    static QCoro::Task<bool> secretsSaved();
    static void setNetworkUpdater(std::shared_ptr<NetworkUpdate> updater);
    static std::shared_ptr<NetworkUpdate> networkUpdater();
    static QString baseUrl();
    static QString appKey();
    static QString hmacKey();

    // Store access.
    // False when the store failed to keep the record (the failure is logged).
    static bool write(const DataObjectPtr &object);
    // Like write() for each, in one transaction.
    static bool writeAll(const DataObjectList &objects);
    static DataSet readInternal(const Query &query);
    static void writeInternal(const DataSet &dataSet);
    static qint64 count(const Query &query);
    static DataObjectList getAllByIDs(const QString &className, const ValueList &ids);
    static DataObjectPtr getByID(const QString &className, const QString &id);

    // Data sets.
    static QByteArray serilize(const DataSet &dataSet);
    static DataSet deserilize(const QByteArray &bytes, bool useBundledSchemas = false);

    // Meta values. A null QString is an absent value.
    static QString getMeta(const QString &key, const QString &defaultValue = QString());
    static void setMeta(const QString &key, const QString &value);
    static void clearMeta();
    static qint64 getDataBaseVersion();
    static void setDatabaseVersion(std::optional<qint64> version);
    static QString getDeviceID();
    static QString generateDeviceID();
    static QString memberID();

    // Local synchronisation bookkeeping.
    // The records go and their tombstones arrive in one change; false, with
    // nothing changed, when the store fails.
    static bool deleteObjects(const DataObjectList &objects);
    static DataSet getUpdated();
    // How many objects getUpdated() would give, counted by the store alone.
    static qint64 countUpdated();
    static void clearDeleted();
    static void clearUpdateStates();
    static void resetStatus(const SchemaPtr &schema, const QStringList &states);
    static void clearData(bool onlyObjects = false);

    // Synchronisation with the account's server. Failures come back as
    // results, never as exceptions, except where a method says otherwise.
    static QCoro::Task<NetworkResult> logIn(QString username, QString password);
    static QCoro::Task<NetworkResult> autoLogin();
    static QCoro::Task<NetworkResult> update();
    static NetworkResult processUpdate(const DataSet &dataSet);
    // Errors while collecting or serialising the changes are raised.
    static QCoro::Task<NetworkResult> postUpdate();
    static QCoro::Task<NetworkResult> remoteProcedureCall(QString method, ValueMap data);

    // Forgets every registration, collaborator and setting (tests and shutdown).
    static void reset();

private:
    friend struct OmbrelTestAccess;

    // Refreshes the updater's header values; raises when there is no updater.
    // The version text is the application's version ("2.3.1+45"), empty when unset.
    static void setAppKeys();
    // After an accepted upload: only what was carried, unchanged since, is synchronised.
    static void markCarriedSynced(const DataSet &carried);
    static void setMemberID();
    static QString getMemberID();
    static bool isProtectedKey(const QString &key);
    static QString schemaHashKey(const ObjectSchema &schema);
    // After a data-model change: synchronised records go, pending work stays.
    static void clearSynchronisedRecords();
};

} // namespace ombrel
