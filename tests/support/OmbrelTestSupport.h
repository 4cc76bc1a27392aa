#pragma once

// Shared pieces for the object store's tests: record classes of every field
// kind, console capture and a fresh store in a temporary folder.

#include "Config.h"
#include "DataObject.h"
#include "Ombrel.h"
#include "SQLStorage.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

namespace testsupport {

using namespace ombrel;

// A record with one field of each property type.
class Sample : public DataObject
{
public:
    QString getClassName() const override { return QStringLiteral("Sample"); }
    QList<DataField> getBlueprint() const override
    {
        return {DataField("Title", DataType::String), DataField("Count", DataType::Int),
                DataField("Big", DataType::Long),     DataField("Ratio", DataType::Double),
                DataField("Done", DataType::Bool),    DataField("When", DataType::Date)};
    }
};

class Note : public DataObject
{
public:
    QString getClassName() const override { return QStringLiteral("Note"); }
    QList<DataField> getBlueprint() const override { return {DataField("Text", DataType::String)}; }
};

// References of every kind: one Note, many Notes, and a reciprocal many-to-many link.
class Linked : public DataObject
{
public:
    QString getClassName() const override { return QStringLiteral("Linked"); }
    QList<DataField> getBlueprint() const override
    {
        return {DataField("Main", QStringLiteral("Note"), FieldType::HasOne),
                DataField("Notes", QStringLiteral("Note"), FieldType::HasMany),
                DataField("Peers", QStringLiteral("Peer"), FieldType::ManyMany, QStringLiteral("Owners"))};
    }
};

class Peer : public DataObject
{
public:
    QString getClassName() const override { return QStringLiteral("Peer"); }
    QList<DataField> getBlueprint() const override
    {
        return {DataField("Owners", QStringLiteral("Linked"), FieldType::ManyMany, QStringLiteral("Peers"))};
    }
};

inline FactoryList sampleFactories()
{
    return {{"Sample", [] { return std::make_shared<Sample>(); }},
            {"Note", [] { return std::make_shared<Note>(); }},
            {"Linked", [] { return std::make_shared<Linked>(); }},
            {"Peer", [] { return std::make_shared<Peer>(); }}};
}

// Settings for a sync server at `baseUrl`; the keys default to the test keys.
inline Config syncConfig(const QString &baseUrl, const QString &appKey = QStringLiteral("0123456789abcdef012345"),
                         const QString &hmacKey = QStringLiteral("0123456789abcdef0123456789abcdef0123456789ab"),
                         const QString &caFile = QString())
{
    QHash<QString, QString> values{{"sync/base_url", baseUrl},
                                   {"sync/app_key", appKey},
                                   {"sync/hmac_key", hmacKey},
                                   {"ids/id_salt", "salt-of-21-characters"},
                                   {"ids/device_salt", "device-salt-20-chars"}};
    if (!caFile.isEmpty())
        values.insert("sync/ca_file", caFile);
    return Config::fromValues(values);
}

inline Config testConfig()
{
    return syncConfig(QStringLiteral("http://127.0.0.1:9"));
}

// Collects console lines while alive.
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        Ombrel::setConsoleSink([this](const QString &line) { lines << line; });
    }
    ~ConsoleCapture() { Ombrel::setConsoleSink(nullptr); }
    bool contains(const QString &text) const
    {
        for (const QString &l : lines)
            if (l.contains(text))
                return true;
        return false;
    }
    QStringList lines;
};

// A store on a fresh SQLite file with the sample classes registered.
struct Fixture
{
    QTemporaryDir dir;
    std::shared_ptr<SQLStorage> store;

    explicit Fixture(const FactoryList &factories = sampleFactories(), const Config &config = testConfig())
    {
        Ombrel::reset();
        Config::setGlobal(config);
        ConsoleCapture quiet;
        store = std::make_shared<SQLStorage>(dir.filePath("qvl_data.db"));
        Ombrel::initDefaults(folder(), factories, store);
    }
    ~Fixture() { Ombrel::reset(); }
    QString folder() const { return dir.path() + QLatin1Char('/'); }
    QString prefsPath() const { return dir.filePath("prefs.dat"); }
};

} // namespace testsupport
