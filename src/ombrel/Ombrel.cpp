/*
 * Runs the library from one process-wide State: class registry, record store, preferences, secrets
 * and synchronisation. initDefaults fills the State, registers the classes and drops synchronised
 * records when the model has changed. logIn remembers accepted credentials; update then fetches
 * changes and hands them to processUpdate, which merges them and moves the stored database version
 * on last. postUpdate sends what getUpdated collects and has markCarriedSynced settle the records
 * that were really carried. Deletions travel as tombstones, objects of the class "Deleted", which
 * getUpdated turns back into placeholders of the deleted record's class.
 */
#include "Ombrel.h"

#include "Config.h"
#include "Deleted.h"
#include "FilePreferenceStore.h"
#include "HashIds.h"
#include "HashPopulator.h"
#include "Json.h"
#include "JsonObjectSerializer.h"
#include "KeychainSecretProtector.h"
#include "SecretCache.h"
#include "NetworkUpdate.h"
#include "ObjectStore.h"
#include "SimpleNetworkUpdate.h"
#include "StackTrace.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSet>
#include <QHash>
#include <QRandomGenerator>
#include <QUuid>
#include <cstdio>

namespace ombrel {

namespace {

// The parts here are null until initDefaults or a setter puts them in, which is why the methods
// below test them before use. reset() replaces the whole struct and carries over just the sink.
struct State
{
    QList<SchemaPtr> schemas; // registration order
    // Keyed by exact name, whereas getSchema() ignores case.
    QHash<QString, ObjectFactory> genrators;
    QStringList registeredTypes;
    LogLevel current = LogLevel::DEBUG;
    std::function<void(const QString &)> sink;

    std::shared_ptr<ObjectStore> store;
    std::shared_ptr<ObjectSerializer> serializer;
    std::shared_ptr<PreferenceStore> prefs;
    std::shared_ptr<SecretProtector> protector;
    std::shared_ptr<NetworkUpdate> updater;
    QString baseUrl;
    QString appKey;
    QString hmacKey;
};

State &st()
{
    // Built on the first call, so code that runs during static initialisation elsewhere can use it
    // whatever the order of the source files.
    static State s;
    return s;
}

} // namespace

// ---- console -------------------------------------------------------------

void Ombrel::print(const QString &message)
{
    // A sink takes the place of stdout; a message never goes to both.
    if (st().sink) {
        st().sink(message);
        return;
    }
    const QByteArray bytes = message.toUtf8();
    // Written by length rather than as a format or C string, so percent signs and zero bytes in a
    // message come out unchanged.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Ombrel::log(const QString &message, LogLevel level)
{
    if (isLogged(level))
        print(message);
}

void Ombrel::error(const QString &message)
{
    log(message, LogLevel::ERROR);
}

void Ombrel::error(const std::exception &e)
{
    log(QString::fromUtf8(e.what()), LogLevel::ERROR);
    // The level is tested before the trace is taken, so that a silenced error does not pay for
    // building one.
    if (isLogged(LogLevel::ERROR))
        log(currentStackTrace(2), LogLevel::ERROR);
}

void Ombrel::warning(const QString &message)
{
    // Logged as VERBOSE, so a warning appears only when the threshold lets that level through.
    log(message, LogLevel::VERBOSE);
}

bool Ombrel::isLogged(LogLevel level)
{
    // Compares the enumerators' numbers: the order in which LogLevel lists its levels decides what
    // is shown.
    return int(level) >= int(st().current);
}

LogLevel Ombrel::logLevel()
{
    return st().current;
}

void Ombrel::setLogLevel(LogLevel level)
{
    st().current = level;
}

void Ombrel::setConsoleSink(std::function<void(const QString &)> sink)
{
    st().sink = std::move(sink);
}

// ---- wiring and registry -------------------------------------------------

void Ombrel::initDefaults(const QString &folder, const FactoryList &factories, std::shared_ptr<ObjectStore> store)
{
    State &s = st();
    s.current = LogLevel::ERROR;
    s.serializer = std::make_shared<JsonObjectSerializer>();
    s.store = std::move(store);
    s.updater = std::make_shared<SimpleNetworkUpdate>();
    // The folder is joined as it stands and has to end in a separator: "data/" gives
    // "data/prefs.dat". loadSecrets() builds the same path and needs the same folder.
    s.prefs = std::make_shared<FilePreferenceStore>(folder + QStringLiteral("prefs.dat"));
    // A protector that is already there stays, be it from setSecretProtector() or from
    // loadSecrets(), so later secret changes go to the one the secrets were read from.
    if (!s.protector)
        s.protector = std::make_shared<KeychainSecretProtector>();

    const Config &config = Config::global();
    s.baseUrl = config.value(QStringLiteral("sync/base_url"));
    s.appKey = config.value(QStringLiteral("sync/app_key"));
    s.hmacKey = config.value(QStringLiteral("sync/hmac_key"));
    HashPopulator::setSalt(config.value(QStringLiteral("ids/id_salt")));

    for (const auto &[name, factory] : factories)
        registerObject(name, factory);

    // Needs the store, the preferences and the registered classes from above. The hashes are saved
    // last: if the process dies while records are being removed, the old hashes still differ at
    // the next start and the removal runs again. A class without a saved hash counts as changed,
    // so the first start takes this path too.
    if (checkForDataModelChanges()) {
        clearSynchronisedRecords();
        updateSchemaHashes();
    }
}

void Ombrel::registerObject(const QString &name, const ObjectFactory &factory)
{
    log(QStringLiteral("Object registerd: ") + name, LogLevel::DEBUG);
    // Registering a name again replaces its factory and schema, but keeps its place in the
    // registration order.
    State &s = st();
    if (!s.registeredTypes.contains(name))
        s.registeredTypes << name;
    s.genrators.insert(name, factory);

    // Starts out with ID and State. addField skips a name that is already present, so a blueprint
    // that lists these two adds no second copy.
    auto schema = std::make_shared<ObjectSchema>();
    // The factory is called once here just to ask an instance for its fields.
    const DataObjectPtr sample = factory();
    for (const DataField &f : sample->getBlueprint())
        schema->addField(f);
    schema->name = name;
    schema->log();
    updateSchema(schema);
}

void Ombrel::updateSchema(const SchemaPtr &schema)
{
    QList<SchemaPtr> &schemas = st().schemas;
    for (SchemaPtr &existing : schemas) {
        if (existing->name == schema->name) {
            // Swaps the pointer and leaves the old schema object as it was: objects that still
            // hold it go on with the fields they were made with.
            existing = schema;
            return;
        }
    }
    schemas.append(schema);
}

SchemaPtr Ombrel::getSchema(const QString &name)
{
    // A string comparison takes null and empty as equal, so without this test a null name could
    // match a schema that has no name.
    if (name.isNull())
        return nullptr;
    for (const SchemaPtr &s : std::as_const(st().schemas)) {
        if (s->name.compare(name, Qt::CaseInsensitive) == 0)
            return s;
    }
    return nullptr;
}

QList<SchemaPtr> Ombrel::getSchemas()
{
    return st().schemas;
}

DataObjectPtr Ombrel::getObjectInstance(const QString &name)
{
    // Exact match on the name. A name in another case, such as "deleted" for "Deleted", misses the
    // factory and gets a plain DataObject below, though with the right schema, since getSchema()
    // ignores case.
    const auto it = st().genrators.constFind(name);
    if (it != st().genrators.cend())
        return (*it)();
    auto object = std::make_shared<DataObject>();
    SchemaPtr schema = getSchema(name);
    // For an unknown class the object gets a nameless schema with ID and State, so its schema is
    // not null.
    object->setSchema(schema ? schema : std::make_shared<ObjectSchema>());
    return object;
}

bool Ombrel::objectRegistered()
{
    // Asks about the tombstone class alone. The deletion methods use it to decide whether
    // tombstones can be queried or the class must be registered first.
    return st().registeredTypes.contains(QStringLiteral("Deleted"));
}

QString Ombrel::schemaHashKey(const ObjectSchema &schema)
{
    // Schemas without a name share the key that ends in "-".
    return schemaHashPrefix + (schema.hasName() ? schema.name : QStringLiteral("-"));
}

bool Ombrel::checkForDataModelChanges()
{
    bool changed = false;
    // Goes through the classes registered now, so registration has to be finished. A new, renamed,
    // moved or retyped field changes consistentHash() and with it the answer.
    for (const SchemaPtr &schema : getSchemas()) {
        const QString stored = getMeta(schemaHashKey(*schema));
        if (stored.isNull() || stored != schema->consistentHash())
            changed = true;
    }
    return changed;
}

void Ombrel::updateSchemaHashes()
{
    for (const SchemaPtr &schema : getSchemas())
        setMeta(schemaHashKey(*schema), schema->consistentHash());
}

void Ombrel::clearSynchronisedRecords()
{
    if (st().store) {
        for (const SchemaPtr &schema : getSchemas()) {
            if (!schema->hasName())
                continue;
            // Caught class by class, so that a class whose records cannot be read or removed does
            // not keep the others from being cleared.
            try {
                // Records in state CREATED or UPDATED do not match and stay, because the server
                // may not have them yet.
                const DataSet synced = readInternal(Query(schema->name).where(QStringLiteral("State")).equalTo(QStringLiteral("SYNCED")));
                st().store->remove(synced);
            } catch (const std::exception &e) {
                error(e);
            }
        }
    }
    // With the version gone the next update asks for the full set, which brings back the records
    // removed here.
    setDatabaseVersion(std::nullopt);
}

std::shared_ptr<ObjectStore> Ombrel::store() { return st().store; }
void Ombrel::setPreferenceStore(std::shared_ptr<PreferenceStore> prefs) { st().prefs = std::move(prefs); }
std::shared_ptr<PreferenceStore> Ombrel::preferenceStore() { return st().prefs; }
void Ombrel::setSecretProtector(std::shared_ptr<SecretProtector> p) { st().protector = std::move(p); }
void Ombrel::setNetworkUpdater(std::shared_ptr<NetworkUpdate> u) { st().updater = std::move(u); }
std::shared_ptr<NetworkUpdate> Ombrel::networkUpdater() { return st().updater; }
QString Ombrel::baseUrl() { return st().baseUrl; }
QString Ombrel::appKey() { return st().appKey; }
QString Ombrel::hmacKey() { return st().hmacKey; }

void Ombrel::reset()
{
    State &s = st();
    // Kept over the reset so that console output goes on reaching the same place.
    auto sink = s.sink;
    s = State();
    s.sink = sink;
    SecretCache::instance().forgetAll(); // changes still on their way are kept
    SimpleNetworkUpdate::resetProcessState();
}

// ---- store access --------------------------------------------------------

bool Ombrel::write(const DataObjectPtr &object)
{
    // Runs even when there is no store; a missing store then counts as success.
    object->checkFields();
    if (!st().store)
        return true;
    // The registered schemas go along because the store skips a record whose class has no schema
    // in the set.
    return st().store->append(DataSet({object}, getSchemas()));
}

bool Ombrel::writeAll(const DataObjectList &objects)
{
    // A separate pass over the objects before anything is stored: should a check throw, none of
    // them has been written.
    for (const DataObjectPtr &object : objects)
        object->checkFields();
    if (!st().store || objects.isEmpty())
        return true;
    return st().store->append(DataSet(objects, getSchemas()));
}

DataSet Ombrel::readInternal(const Query &query)
{
    if (!st().store) {
        error(QStringLiteral("can't read datastore not set"));
        return DataSet();
    }
    return st().store->read(query);
}

void Ombrel::writeInternal(const DataSet &dataSet)
{
    if (!st().store) {
        error(QStringLiteral("can't write datastore not set"));
        return;
    }
    st().store->append(dataSet);
}

qint64 Ombrel::count(const Query &query)
{
    if (!st().store) {
        error(QStringLiteral("can't read datastore not set"));
        return 0;
    }
    return st().store->count(query);
}

DataObjectList Ombrel::getAllByIDs(const QString &className, const ValueList &ids)
{
    return Query(className).where(QStringLiteral("ID")).isIn(ids).all();
}

DataObjectPtr Ombrel::getByID(const QString &className, const QString &id)
{
    const DataObjectList found = getAllByIDs(className, {Value(id)});
    return found.isEmpty() ? nullptr : found.first();
}

// ---- data sets -----------------------------------------------------------

QByteArray Ombrel::serilize(const DataSet &dataSet)
{
    if (!st().serializer) {
        error(QStringLiteral("Serializer not set cant serilize"));
        return QByteArray(1, '\0');
    }
    return st().serializer->serializeDataSet(dataSet);
}

DataSet Ombrel::deserilize(const QByteArray &bytes, bool useBundledSchemas)
{
    if (!st().serializer) {
        error(QStringLiteral("Serializer not set cant deserilize"));
        return DataSet();
    }
    return st().serializer->deserializeDataSet(bytes, useBundledSchemas);
}

// ---- meta values ---------------------------------------------------------

bool Ombrel::isProtectedKey(const QString &key)
{
    // These two values live in the secret store and the preference file holds a reference to them.
    // clearMeta() and loadSecrets() name the same two keys themselves, so a further protected key
    // has to be added there as well.
    return key == loginPasswordKey || key == authTokenKey;
}

QString Ombrel::getMeta(const QString &key, const QString &defaultValue)
{
    if (!st().prefs) {
        error(QStringLiteral("Tried to load prefence ") + key + QStringLiteral(" but there is no preference store"));
        return defaultValue;
    }
    const QString stored = st().prefs->load(key);
    // For a plain key the default stands in for a missing value only; a stored empty string is
    // returned as it is.
    if (!isProtectedKey(key))
        return stored.isNull() ? defaultValue : stored;
    // Secrets stand in the file only as a reference; their values were read
    // before the store opened (loadSecrets) or set in this run.
    const std::optional<QString> secret = SecretCache::instance().value(key);
    if (!secret && stored.isEmpty()) // never kept, or refused by the secret store
        return defaultValue;
    // The file holds a reference but the value was not loaded, so a secret that was saved once is
    // out of reach. That is worth an error line, unlike a secret that was never saved.
    if (!secret) {
        error(QStringLiteral("The saved value of ") + key + QStringLiteral(" could not be read from the secret store"));
        return defaultValue;
    }
    // The value in memory counts even when the file has an empty entry, as after setMeta() without
    // a protector: such a secret lasts for this run.
    return *secret;
}

void Ombrel::setMeta(const QString &key, const QString &value)
{
    if (!st().prefs) {
        error(QStringLiteral("Tried to save prefence ") + key + QStringLiteral(" but there is no preference store"));
        return;
    }
    if (!isProtectedKey(key)) {
        st().prefs->save(key, value);
        return;
    }
    SecretCache &cache = SecretCache::instance();
    // Built before any save below, because it takes the old reference out of the file as an entry
    // to discard. Once the file is overwritten, nothing would name the old secret any more.
    SecretCache::Change change{st().protector, st().prefs, key, QString(), QString(), {st().prefs->load(key)}};
    // Null means remove: the value leaves memory and the file, and the queued change carries just
    // the old reference to discard.
    if (value.isNull()) {
        cache.forget(key);
        st().prefs->save(key, QString());
    } else if (!st().protector) {
        error(QStringLiteral("No secret store available: ") + key + QStringLiteral(" is not saved"));
        // Still usable in this run through getMeta(), while the file gets an empty entry rather
        // than the secret in plain text.
        cache.set(key, value);
        cache.reportFailure();
        st().prefs->save(key, QString());
    } else {
        cache.set(key, value);
        // Each saved value gets a name of its own, so storing a new secret does not overwrite the
        // entry of the old one, which is discarded separately.
        change.stored = QString::fromLatin1(SecretCache::prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
        change.secret = value;
        st().prefs->save(key, change.stored);
    }
    // The secret store is reached asynchronously, so setMeta() returns before the secret is
    // written; secretsSaved() is what waits for the queue.
    cache.enqueue(std::move(change));
}

void Ombrel::clearMeta()
{
    if (!st().prefs) {
        error(QStringLiteral("Tried to clear but there is no preference store"));
        return;
    }
    SecretCache &cache = SecretCache::instance();
    SecretCache::Change change{st().protector, st().prefs, QString(), QString(), QString(), {}};
    // The references are collected before clear() below empties the file, since they are what the
    // secret store's entries are found by.
    for (const QString &key : {loginPasswordKey, authTokenKey})
        change.discard << st().prefs->load(key);
    cache.forgetAll();
    st().prefs->clear();
    cache.enqueue(std::move(change));
}

QCoro::Task<void> Ombrel::loadSecrets(QString folder)
{
    // Stored in the State so that initDefaults() finds it and keeps it.
    if (!st().protector)
        st().protector = std::make_shared<KeychainSecretProtector>();
    // A preference store of its own, because this runs before initDefaults() has set one.
    auto prefs = std::make_shared<FilePreferenceStore>(folder + QStringLiteral("prefs.dat"));
    const QStringList keys{loginPasswordKey, authTokenKey};
    co_await SecretCache::instance().load(st().protector, prefs, keys);
}

QCoro::Task<bool> Ombrel::secretsSaved()
{
    co_return co_await SecretCache::instance().settled();
}

qint64 Ombrel::getDataBaseVersion()
{
    bool ok = false;
    // A value that is not a number reads as 0. That covers "null", which setDatabaseVersion()
    // writes for no version, as well as a damaged entry.
    const qint64 v = getMeta(databaseVersionKey, QStringLiteral("0")).trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

void Ombrel::setDatabaseVersion(std::optional<qint64> version)
{
    // For example 42 is saved as "42" and nullopt as "null".
    setMeta(databaseVersionKey, version ? QString::number(*version) : QStringLiteral("null"));
}

QString Ombrel::getDeviceID()
{
    QString id = getMeta(deviceIdKey);
    // Made on first need and saved, so that later requests and runs send the same ID.
    if (id.isNull()) {
        id = generateDeviceID();
        setMeta(deviceIdKey, id);
    }
    return id;
}

QString Ombrel::generateDeviceID()
{
    const HashIds hashIds(Config::global().value(QStringLiteral("ids/device_salt")));
    // Encodes two numbers, the time in milliseconds and a random one from 0 to 6543209, so that
    // two devices that make an ID in the same millisecond still differ.
    return hashIds.encodeList({QDateTime::currentMSecsSinceEpoch(), qint64(QRandomGenerator::global()->bounded(6543210))});
}

QString Ombrel::memberID()
{
    if (!st().updater) {
        error(QStringLiteral("no network updater, can't update"));
        return QString();
    }
    return st().updater->memberID();
}

void Ombrel::setMemberID()
{
    if (!st().updater) {
        log(QStringLiteral("can't save memeberID with no network updator"), LogLevel::ERROR);
        return;
    }
    const QString id = st().updater->memberID();
    // Null means nobody logged in during this run. Saving it would erase the account that the
    // stored records belong to, which update() compares with.
    if (!id.isNull())
        setMeta(memberIdKey, id);
}

QString Ombrel::getMemberID()
{
    // The saved ID, which outlives the process; memberID() asks the updater about this run's
    // login.
    return getMeta(memberIdKey, QString());
}

// ---- local synchronisation bookkeeping -----------------------------------

bool Ombrel::deleteObjects(const DataObjectList &objects)
{
    // Registered on first need, since the tombstones below are made from its factory and stored by
    // its schema.
    if (!objectRegistered())
        registerObject(QStringLiteral("Deleted"), [] { return std::make_shared<Deleted>(); });

    DataObjectList tombstones;
    for (const DataObjectPtr &object : objects) {
        // A tombstone is removed without leaving one of its own. clearDeleted() and
        // markCarriedSynced() rely on this to get rid of tombstones.
        if (dynamic_cast<Deleted *>(object.get()))
            continue;
        DataObjectPtr tombstone = getObjectInstance(QStringLiteral("Deleted"));
        // The tombstone takes over the record's ID and, below, its class name. Deleting record "7"
        // of class "Note" leaves a Deleted with ID "7" and ClassName "Note", enough for
        // getUpdated() to name the record again.
        tombstone->setValue(QStringLiteral("ID"), object->id(), false);
        const SchemaPtr schema = object->schema();
        tombstone->setValue(QStringLiteral("ClassName"), schema && schema->hasName() ? Value(schema->name) : Value(), false);
        tombstone->setState(ObjectState::DELETED);
        tombstones << tombstone;
    }
    if (!st().store)
        return true;
    // One change: a crash between the two would lose the deletion for good.
    DataSet added;
    // When only tombstones were passed in, the added set stays empty and the change is a plain
    // removal.
    if (!tombstones.isEmpty())
        added = DataSet(tombstones, {getSchema(QStringLiteral("Deleted"))});
    return st().store->replace(DataSet(objects), added);
}

namespace {

// The states of objects that the server has not received yet.
const ValueList &pendingStates()
{
    static const ValueList states{Value("CREATED"), Value("UPDATED"), Value("DELETED")};
    return states;
}

} // namespace

qint64 Ombrel::countUpdated()
{
    const ValueList &pending = pendingStates();
    qint64 n = 0;
    for (const SchemaPtr &schema : getSchemas()) {
        if (!schema->hasName())
            continue;
        // Tombstones count whatever their state. getUpdated() chooses in the same way, but leaves
        // out a tombstone whose class is unknown, so this number can be higher than the objects it
        // returns.
        if (schema->name == QLatin1String("Deleted"))
            n += count(Query(schema->name));
        else
            n += count(Query(schema->name).where(QStringLiteral("State")).isIn(pending));
    }
    return n;
}

DataSet Ombrel::getUpdated()
{
    const ValueList &pending = pendingStates();
    DataSet result;
    for (const SchemaPtr &schema : getSchemas()) {
        if (!schema->hasName())
            continue;
        if (schema->name == QLatin1String("Deleted")) {
            for (const DataObjectPtr &tombstone : Query(schema->name).all()) {
                const QString className = tombstone->getValue(QStringLiteral("ClassName"), true).toText();
                const SchemaPtr target = getSchema(className);
                if (!target) {
                    error(QStringLiteral("data type not found! ") + className);
                    continue;
                }
                // Made from the schema's own name, because the factory lookup is exact while the
                // tombstone's ClassName may differ in case. The placeholder gets just the ID and
                // the state DELETED: the deleted values are gone, and these two tell which record
                // to drop.
                DataObjectPtr placeholder = getObjectInstance(target->name);
                placeholder->setValue(QStringLiteral("ID"), tombstone->id(), false);
                placeholder->setState(ObjectState::DELETED);
                result.objects << placeholder;
                result.addSchema(placeholder->schema());
            }
            continue;
        }
        const DataObjectList changed = Query(schema->name).where(QStringLiteral("State")).isIn(pending).all();
        if (changed.isEmpty())
            continue;
        result.objects << changed;
        result.addSchema(schema);
    }
    return result;
}

void Ombrel::clearDeleted()
{
    if (!objectRegistered())
        return;
    // Nothing new is written here, since deleteObjects() makes no tombstones for tombstones.
    deleteObjects(Query(QStringLiteral("Deleted")).all());
}

void Ombrel::clearUpdateStates()
{
    // Declares pending records synchronised without sending them. Tombstones and records in state
    // DELETED stay as they are.
    for (const SchemaPtr &schema : getSchemas())
        resetStatus(schema, {QStringLiteral("CREATED"), QStringLiteral("UPDATED")});
}

void Ombrel::resetStatus(const SchemaPtr &schema, const QStringList &states)
{
    if (!schema->hasName())
        return;
    ValueList values;
    for (const QString &s : states)
        values << Value(s);
    const DataObjectList records = Query(schema->name).where(QStringLiteral("State")).isIn(values).all();
    for (const DataObjectPtr &record : records) {
        record->setValue(QStringLiteral("State"), QStringLiteral("SYNCED"));
        record->checkFields();
    }
    // One transaction for the lot rather than one per record.
    if (st().store && !records.isEmpty())
        st().store->append(DataSet(records, getSchemas()));
}

void Ombrel::clearData(bool onlyObjects)
{
    // The version goes before the records: killed in between, the next
    // update then fetches everything again, whereas an emptied store with its
    // old version would ask only for later changes and never get them back.
    setDatabaseVersion(std::nullopt);
    if (st().store)
        st().store->clear();
    // On this path the preferences stay, and the schema hashes with them, so there is nothing to
    // write again.
    if (onlyObjects)
        return;
    clearMeta();
    // The emptied store holds the model registered now. Without its hashes the
    // next start would take every record synchronised after this (a sign-in
    // after a log-out) for data of an older model and remove it.
    updateSchemaHashes();
}

// ---- synchronisation ------------------------------------------------------

namespace {

const QString noUpdater = QStringLiteral("No network updater");

QString bodyOf(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

void Ombrel::setAppKeys()
{
    // Callers test the updater first and answer with a failed result, so this guards against a
    // call without that test.
    if (!st().updater)
        throw std::runtime_error("no network updater, can't set the request keys");
    AppKeys keys;
    keys.appKey = st().appKey;
    keys.hmacKey = st().hmacKey;
    // May create the ID and save it, if this is the first request from the device.
    keys.deviceId = getDeviceID();
    // Never null: the header goes out even when the version is unknown.
    keys.version = QCoreApplication::applicationVersion();
    if (keys.version.isNull())
        keys.version = QLatin1String("");
    st().updater->setAppKeys(keys);
}

QCoro::Task<NetworkResult> Ombrel::logIn(QString username, QString password)
{
    // Held in a local variable across the await, since reset() or setNetworkUpdater() may replace
    // the one in the State while the request is running. The arguments are taken by value for a
    // similar reason: they are used after the await.
    const std::shared_ptr<NetworkUpdate> updater = st().updater;
    if (!updater) {
        error(QStringLiteral("no network updater, can't update"));
        co_return NetworkResult::failed(noUpdater);
    }
    setAppKeys();
    const NetworkResult result = co_await updater->logIn(st().baseUrl + QStringLiteral("/ombrel/login/"), username, password);

    // Decided by the answer's text and not by result.status: it must be a JSON object whose
    // "status" is "ok". After a transport failure the text is empty, does not parse, and nothing
    // is saved.
    bool accepted = false;
    // Stays null when an accepted answer brings no token; setMeta() then removes the token saved
    // earlier.
    QString token;
    try {
        const OrderedJson answer = Json::parse(result.text().toUtf8());
        if (answer.is_object() && answer.contains("status") && answer["status"] == "ok") {
            accepted = true;
            const auto t = answer.find("AuthToken");
            if (t != answer.end() && t->is_string())
                token = Json::toQt(t->get<std::string>());
        }
    } catch (const std::exception &) {
        // Not a login answer: nothing to remember.
    }
    if (accepted) {
        if (!st().prefs) {
            error(QStringLiteral("Pref store not set"));
        } else {
            setMeta(authTokenKey, token);
            // Saved as a pair and only after the server accepted them, so a mistyped password does
            // not replace the one autoLogin() uses.
            if (!username.isNull() && !password.isNull()) {
                setMeta(loginUsernameKey, username);
                setMeta(loginPasswordKey, password);
            }
        }
    }
    co_return result;
}

QCoro::Task<NetworkResult> Ombrel::autoLogin()
{
    if (!st().prefs) {
        error(QStringLiteral("Pref store not set"));
        co_return NetworkResult::failed(QString(QLatin1String("")));
    }
    // The password comes out of SecretCache, so in a new run loadSecrets() has to finish before
    // this can work.
    co_return co_await logIn(getMeta(loginUsernameKey), getMeta(loginPasswordKey));
}

QCoro::Task<NetworkResult> Ombrel::update()
{
    const std::shared_ptr<NetworkUpdate> updater = st().updater;
    if (!updater) {
        error(QStringLiteral("no network updater, can't update"));
        co_return NetworkResult::failed(noUpdater);
    }
    if (st().baseUrl.isEmpty()) {
        error(QStringLiteral("server url not set, can't update"));
        co_return NetworkResult::failed(QStringLiteral("No server url set"));
    }

    QString failure;
    try {
        // Both IDs must be known to tell a change of account. With no login in this run, or no
        // update merged yet, one of them is null and the data stays.
        const QString signedIn = updater->memberID();
        const QString stored = getMemberID();
        if (!signedIn.isNull() && !stored.isNull() && signedIn != stored)
            clearData(); // another account on this device

        QString address = st().baseUrl + QStringLiteral("/ombrel/sync/");
        // Read after the possible clearData(), so that another account starts from 0 and gets the
        // full set. Version 42 makes the address end in "/ombrel/sync/42/", while 0 leaves the
        // number out.
        const qint64 version = getDataBaseVersion();
        if (version > 0)
            address += QString::number(version) + u'/';
        log(QStringLiteral("Ombrel updating from:") + address, LogLevel::DEBUG);
        // Also after clearData(), which can clear the preferences that hold the device ID.
        setAppKeys();
        const NetworkResult result = co_await updater->getUpdate(address);
        if (result.status != Status::SUCCESS)
            co_return result;
        const QByteArray bytes = result.text().toUtf8();
        // Malformed bytes make deserilize() throw; the catch below turns that into a failed result
        // before any received record is written.
        co_return processUpdate(deserilize(bytes, true));
    } catch (const std::exception &e) {
        error(e);
        failure = bodyOf(e);
    }
    co_return NetworkResult::failed(failure);
}

NetworkResult Ombrel::processUpdate(const DataSet &dataSet)
{
    log(QStringLiteral("Update successful"), LogLevel::CRITICAL);
    // The order matters: names are checked, records written, deletions applied and the version set
    // last. A step that throws leaves the old version in place, and records already stored by then
    // are simply received and written again.
    try {
        // A class without a name has no table: nothing of the set can be kept for it.
        for (const SchemaPtr &schema : dataSet.schemas) {
            if (!schema->hasName())
                throw std::runtime_error("class type not found!");
        }
        // What getState() answers, without copying each record's value to read it.
        const auto stateOf = [](const DataObjectPtr &object) {
            const SchemaPtr schema = object->schema();
            const DataField *field = schema ? schema->getFieldByName(QStringLiteral("State")) : nullptr;
            const Value *raw = field && field->type == FieldType::Proprerty ? object->rawValue(QStringLiteral("State"))
                                                                            : nullptr;
            return raw && !raw->isNull() ? Enums::stateFromText(raw->toText()) : object->getState();
        };
        DataObjectList toWrite;
        DataObjectList toDelete;
        toWrite.reserve(dataSet.objects.size());
        for (const DataObjectPtr &object : dataSet.objects) {
            // Split up because a record marked DELETED must be removed from the store, not written
            // to it with that state.
            if (stateOf(object) == ObjectState::DELETED)
                toDelete << object;
            else
                toWrite << object;
        }
        log(QStringLiteral("Writing ") + QString::number(toWrite.size()) + QStringLiteral(" objects"), LogLevel::DEBUG);
        // Not through writeInternal, which cannot tell: a record left unwritten
        // must keep the version, so that the next update asks for it again.
        if (!st().store)
            error(QStringLiteral("can't write datastore not set"));
        else if (!st().store->append(DataSet(toWrite, dataSet.schemas)))
            throw std::runtime_error("not every received record could be stored");
        log(QStringLiteral("deleting ") + QString::number(toDelete.size()) + QStringLiteral(" objects"), LogLevel::DEBUG);
        if (!deleteObjects(toDelete))
            throw std::runtime_error("the received deletions could not be stored");
        // Taken from the header of the received set; the next update asks for changes from this
        // version on.
        setDatabaseVersion(dataSet.metaData.databaseVersion);
        log(QStringLiteral("DB version set"), LogLevel::VERBOSE);
        // Ties the stored records to the account they came from, for the comparison at the start
        // of the next update().
        setMemberID();
    } catch (const std::exception &e) {
        log(bodyOf(e), LogLevel::ERROR);
        return NetworkResult::failed(QStringLiteral("There was an error merging the update: ") + bodyOf(e));
    }
    return {Status::SUCCESS, QStringLiteral("Ombrel updated")};
}

QCoro::Task<NetworkResult> Ombrel::postUpdate()
{
    const std::shared_ptr<NetworkUpdate> updater = st().updater;
    if (!updater) {
        error(QStringLiteral("no network updater, can't post update"));
        co_return NetworkResult::failed(noUpdater);
    }
    const QString address = st().baseUrl + QStringLiteral("/ombrel/update");
    log(QStringLiteral("Ombrel sending update to:") + address, LogLevel::DEBUG);
    setAppKeys();

    // Fixed before the await. Records may be edited or deleted while the upload runs, so
    // markCarriedSynced() compares the store with this set instead of querying for pending records
    // again.
    const DataSet changes = getUpdated();
    if (logLevel() == LogLevel::VERBOSE)
        changes.log();
    const NetworkResult result = co_await updater->postUpdate(address, changes);
    // After any other result the states and tombstones stay as they are, and the next postUpdate()
    // collects the same changes again.
    if (result.status == Status::SUCCESS)
        markCarriedSynced(changes);
    co_return result;
}

void Ombrel::markCarriedSynced(const DataSet &carried)
{
    // Tombstones: only those whose placeholder went out. A record deleted
    // during the upload keeps its tombstone for the next one.
    QSet<QString> placeholders;
    QHash<QString, DataObjectList> byClass;
    for (const DataObjectPtr &object : carried.objects) {
        const SchemaPtr schema = object->schema();
        if (!schema || !schema->hasName())
            continue;
        // State DELETED marks a placeholder. It is noted under its lower-case class name, a
        // separator and the ID, as "note", U+001F, "7". The separator keeps class "a" with ID "bc"
        // apart from class "ab" with ID "c", and lower case matches getSchema(), which ignores
        // case too.
        const Value *state = object->rawValue(QStringLiteral("State"));
        if (state && state->toText() == QLatin1String("DELETED"))
            placeholders.insert(schema->name.toLower() + u'\x1f' + object->id());
        else
            byClass[schema->name] << object;
    }
    if (objectRegistered() && !placeholders.isEmpty()) {
        DataObjectList sent;
        for (const DataObjectPtr &tombstone : Query(QStringLiteral("Deleted")).all()) {
            const QString className = tombstone->getValue(QStringLiteral("ClassName"), true).toText();
            if (placeholders.contains(className.toLower() + u'\x1f' + tombstone->id()))
                sent << tombstone;
        }
        deleteObjects(sent);
    }

    // Records: only those still exactly as they were sent.
    constexpr qsizetype batch = 500;
    for (auto it = byClass.cbegin(); it != byClass.cend(); ++it) {
        const SchemaPtr schema = getSchema(it.key());
        if (!schema)
            continue;
        // Lets each stored record find its sent counterpart by ID, whatever order the query
        // answers in.
        QHash<QString, DataObjectPtr> sentById;
        for (const DataObjectPtr &object : it.value())
            sentById.insert(object->id(), object);
        DataObjectList synced;
        const DataObjectList &objects = it.value();
        // Limits how many IDs one query carries: 1200 records are looked up as 0 to 499, 500 to
        // 999 and 1000 to 1199.
        for (qsizetype from = 0; from < objects.size(); from += batch) {
            ValueList ids;
            for (qsizetype i = from; i < std::min(objects.size(), from + batch); ++i)
                ids << Value(objects[i]->id());
            for (const DataObjectPtr &current : getAllByIDs(schema->name, ids)) {
                const DataObjectPtr sent = sentById.value(current->id());
                // A record edited during the upload differs from the sent one and stays pending,
                // so its newer values go out next time. One deleted meanwhile is not found at all
                // and is not written back.
                if (!sent || !current->equals(*sent))
                    continue;
                const ObjectState state = current->getState();
                // A record that is no longer pending needs no new state.
                if (state != ObjectState::CREATED && state != ObjectState::UPDATED)
                    continue;
                current->setValue(QStringLiteral("State"), QStringLiteral("SYNCED"));
                synced << current;
            }
        }
        // One write per class, with its schema, without which the store would skip the records.
        if (st().store && !synced.isEmpty())
            st().store->append(DataSet(synced, {schema}));
    }
}

QCoro::Task<NetworkResult> Ombrel::remoteProcedureCall(QString method, ValueMap data)
{
    const std::shared_ptr<NetworkUpdate> updater = st().updater;
    if (!updater) {
        error(QStringLiteral("no network updater, can't call RPC"));
        co_return NetworkResult::failed(noUpdater);
    }
    const QString address = st().baseUrl + QStringLiteral("/ombrel/remoteProcedureCall");
    log(QStringLiteral("Ombrel RPC to:") + address, LogLevel::DEBUG);
    setAppKeys();
    // The server gets the method's name and its arguments side by side, as {"method": ..., "data":
    // {...}}, at one address for every call.
    ValueMap message;
    message.insert(QStringLiteral("method"), Value(method));
    message.insert(QStringLiteral("data"), Value(data));
    co_return co_await updater->remoteProcedureCall(address, message);
}

} // namespace ombrel
