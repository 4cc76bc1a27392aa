#include "targets.h"

#include "ByteRange.h"
#include "DataSet.h"
#include "DateFieldDef.h"
#include "DatePattern.h"
#include "FilePreferenceStore.h"
#include "Json.h"
#include "JsonObjectSerializer.h"
#include "Multipart.h"
#include "Ombrel.h"
#include "RecordFactories.h"
#include "StorageFormat.h"
#include "all_forms.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

using namespace ombrel;

namespace fuzz {

namespace {

// A property of our own code broke: stop, so the fuzzer keeps the input.
void require(bool holds)
{
    if (!holds)
        std::abort();
}

QByteArray bytesOf(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

const FieldCodecList &allFields()
{
    static const FieldCodecList fields = [] {
        FieldCodecList out;
        for (const auto &form : all_forms::definitions(all_forms::pages())) {
            for (const FieldDefPtr &f : form->allFields())
                out << f;
        }
        return out;
    }();
    return fields;
}

const QStringList &appPatterns()
{
    static const QStringList patterns{StorageFormat::datePattern(),
                                      DateFieldDef::pattern(InputType::date),
                                      DateFieldDef::pattern(InputType::time),
                                      DateFieldDef::pattern(InputType::both),
                                      QStringLiteral("dd/MM/yy"),
                                      QStringLiteral("dd/MM/yy h:mma"),
                                      QStringLiteral("h:mma"),
                                      QStringLiteral("EEEE, MMMM d, yyyy"),
                                      QStringLiteral("dd/MM/yyyy"),
                                      QStringLiteral("yyyy-MM-dd_HH-mm-ss")};
    return patterns;
}

QString &prefsPath()
{
    static QString path;
    return path;
}

void formatEveryWay(const DateTime &when)
{
    for (const QString &p : appPatterns())
        DatePattern::format(when, p);
    when.toIso8601();
    when.toString();
    when.toLocal().toUtc().toIso8601();
}

} // namespace

void setUp()
{
    Ombrel::setConsoleSink([](const QString &) {});
    for (const auto &[name, factory] : appRecordFactories())
        Ombrel::registerObject(name, factory);
    static QTemporaryDir dir;
    prefsPath() = dir.filePath(QStringLiteral("prefs.dat"));
    allFields();
}

const QList<Target> &targets()
{
    static const QList<Target> all{{"dataset", dataSet},
                                   {"json", json},
                                   {"datepattern", datePatterns},
                                   {"encodings", encodings},
                                   {"prefs", prefs},
                                   {"multipart", multipart},
                                   {"range", byteRange}};
    return all;
}

// A received data set, read both ways; whatever is read is written, and what
// the writer gives must read again.
int dataSet(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = bytesOf(data, size);
    JsonObjectSerializer serializer;
    for (const bool bundled : {true, false}) {
        DataSet set;
        try {
            set = serializer.deserializeDataSet(bytes, bundled);
        } catch (const std::exception &) {
            continue;
        }
        set.log();
        DataSet merged;
        merged.mergeSchemas(set);
        merged.mergeObjects(set);
        const QByteArray written = serializer.serializeDataSet(set);
        try {
            serializer.deserializeDataSet(written, true);
        } catch (const std::exception &) {
            require(false);
        }
    }
    return 0;
}

// Every JSON text the client reads, and a submission's "Data" on its way in and out.
int json(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = bytesOf(data, size);
    try {
        const Value value = Json::parseValue(bytes);
        value.toText();
        require(value == value);
        const QByteArray dumped = Json::dumpValue(value);
        require(Json::dumpValue(Json::parseValue(dumped)) == dumped);
    } catch (const JsonError &) {
    }

    auto submission = std::make_shared<QVLFormSubmission>(QStringLiteral("Fuzz"));
    submission->setValue(QStringLiteral("Data"), QString::fromUtf8(bytes), false);
    submission->data();
    submission->prepareWrite();
    const QString packed = submission->getValue(QStringLiteral("Data"), true).toText();
    auto again = std::make_shared<QVLFormSubmission>(QStringLiteral("Fuzz"));
    again->setValue(QStringLiteral("Data"), packed, false);
    require(!again->unreadable());
    return 0;
}

// Text read with every pattern the application uses and written back; the
// text as a pattern of its own; ISO text.
int datePatterns(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(bytesOf(data, size));
    for (const QString &p : appPatterns()) {
        if (const auto when = DatePattern::parse(text, p)) {
            formatEveryWay(*when);
            // What the store writes it must read again.
            if (p == StorageFormat::datePattern())
                require(StorageFormat::parseDate(StorageFormat::formatDate(*when)).has_value());
        }
    }
    if (const auto when = DateTime::parseIso(text)) {
        formatEveryWay(*when);
        require(DateTime::parseIso(when->toIso8601()).has_value());
    }
    if (text.size() <= 256) {
        DatePattern::format(DateTime::local(2024, 3, 5, 14, 30, 7, 250), text);
        DatePattern::format(DateTime::local(0, 1, 1, 9, 5), text);
        DatePattern::parse(QStringLiteral("Tue Mar 5 2024 02:30:00 PM"), text);
        DatePattern::parse(QStringLiteral("2024-03-05T14:30:00.123456Z"), text);
    }
    return 0;
}

// Stored values through every field of the catalogue, each way, and whole
// submissions packed and unpacked.
int encodings(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = bytesOf(data, size);
    QList<Value> values{Value(QString::fromUtf8(bytes))};
    try {
        values << Json::parseValue(bytes);
    } catch (const JsonError &) {
    }
    for (const Value &value : std::as_const(values)) {
        for (const FieldCodecPtr &f : allFields()) {
            const Value shown = f->fromResult(value);
            f->getResult(shown);
            f->getResult(value);
        }
        if (value.isMap()) {
            SubmissionPtr s = QVLFormSubmission::fromData(allFields(), value.toMap());
            s->produceData(allFields());
        }
    }
    return 0;
}

// A prefs file as found on disk: every key read, one saved; the file written
// must give the same values again.
int prefs(const std::uint8_t *data, std::size_t size)
{
    {
        QFile file(prefsPath());
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytesOf(data, size));
    }
    FilePreferenceStore store(prefsPath());
    QStringList values;
    const QStringList keys = store.keys();
    for (const QString &key : keys)
        values << store.load(key);
    store.save(QStringLiteral("Ombrel2DeviceID"), QStringLiteral("fuzz"));

    FilePreferenceStore reread(prefsPath());
    require(reread.load(QStringLiteral("Ombrel2DeviceID")) == QLatin1String("fuzz"));
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i] != QLatin1String("Ombrel2DeviceID"))
            require(reread.load(keys[i]) == values[i]);
    }
    return 0;
}

// A conversion request's body: the first line is the Content-Type, the rest
// the body. Every part read is a piece of the body, never more than it.
int multipart(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = bytesOf(data, size);
    const qsizetype lineEnd = bytes.indexOf('\n');
    const QByteArray contentType = lineEnd < 0 ? bytes : bytes.left(lineEnd);
    const QByteArray body = lineEnd < 0 ? QByteArray() : bytes.mid(lineEnd + 1);
    const auto boundary = qserver::Multipart::boundary(contentType);
    if (!boundary)
        return 0;
    require(!boundary->isEmpty() && boundary->size() <= 70);
    const auto parts = qserver::Multipart::parse(body, *boundary);
    if (!parts)
        return 0;
    require(parts->size() <= 64);
    qint64 total = 0;
    for (const auto &part : *parts) {
        require(body.contains(part.body));
        total += part.body.size();
    }
    require(total <= body.size());
    return 0;
}

// A Range header for a file: the first eight bytes are the file's size, the
// rest the header. A part served lies inside the file.
int byteRange(const std::uint8_t *data, std::size_t size)
{
    if (size < 8)
        return 0;
    quint64 raw = 0;
    for (int i = 0; i < 8; ++i)
        raw = (raw << 8) | data[i];
    const qint64 fileSize = qint64(raw % (quint64(1) << 50));
    const QByteArray header = bytesOf(data + 8, size - 8);
    const qserver::ByteRange range = qserver::byteRange(header, fileSize);
    if (range.kind == qserver::ByteRange::Kind::Part)
        require(range.first >= 0 && range.first <= range.last && range.last < fileSize);
    if (fileSize == 0)
        require(range.kind != qserver::ByteRange::Kind::Part);
    return 0;
}

} // namespace fuzz
