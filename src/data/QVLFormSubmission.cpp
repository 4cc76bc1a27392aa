/*
 * Keeps one submission's values in step between the JSON text of its "Data" field and a decoded
 * map. decoded() parses the text on first need, data() and rawData() hand out the resulting map,
 * and setData() and merge() replace it. Edits to the map reach the field only in prepareWrite(),
 * which write() runs before storing. m_data is the working map, shared with plain copies, while
 * m_decoded holds a parse result that clones share to avoid parsing again.
 */
#include "QVLFormSubmission.h"

#include "Json.h"
#include "Ombrel.h"
#include "StackTrace.h"
#include "log_manager.h"

using namespace ombrel;

QVLFormSubmission::QVLFormSubmission(const std::optional<QString> &type, bool readOnly) : readOnly(readOnly)
{
    if (type)
        setValue(QStringLiteral("FormType"), *type);
}

namespace {

// Every list reads the records of one form type, and first only what it
// orders and marks them by: the index holds that much.
DataField lookedUpBy(DataField field)
{
    field.indexed = true;
    field.indexedWith = QStringList{QStringLiteral("Created"), QStringLiteral("State"), QStringLiteral("ID")};
    return field;
}

} // namespace

QList<DataField> QVLFormSubmission::getBlueprint() const
{
    static const QList<DataField> blueprint{
        DataField("Data", DataType::String),           DataField("Lat", DataType::Double),
        DataField("Lng", DataType::Double),            DataField("Created", DataType::Date),
        DataField("LastEdited", DataType::Date),       lookedUpBy(DataField("FormType", DataType::String)),
        DataField("Details", DataType::String),        DataField("FranchiseGroup", DataType::String),
        DataField("FranchiseManager", DataType::String), DataField("FranchiseNumber", DataType::String),
        DataField("ContactName", DataType::String),    DataField("CustomerName", DataType::String),
        DataField("LegacyID", DataType::Int),          DataField("Processed", DataType::Bool)};
    return blueprint;
}

SubmissionPtr QVLFormSubmission::fromData(const FieldCodecList &fields, const ValueMap &rawData, int depth)
{
    auto s = std::make_shared<QVLFormSubmission>();
    // Only the values are carried over; the new submission gets no form type from its source.
    s->setData(fromResult(fields, rawData, depth));
    return s;
}

SubmissionPtr QVLFormSubmission::fromData(const FieldCodecList &fields, QVLFormSubmission &other, int depth)
{
    return fromData(fields, other.rawData(), depth);
}

ValueMap &QVLFormSubmission::decoded()
{
    // Once a working map exists the "Data" text is no longer consulted, so edits made through the
    // returned reference persist.
    if (m_data)
        return *m_data;
    const Value *stored = rawValue(QStringLiteral("Data"));
    // Missing or null "Data" reads as an empty object, which is not an error.
    const QString text = stored && !stored->isNull() ? stored->toText() : QStringLiteral("{}");
    // A cell decoded from other text belongs to twins whose "Data" this one no longer has.
    if (!m_decoded || (m_decoded->ready && m_decoded->source != text))
        m_decoded = std::make_shared<Decoded>();
    // The cell may have been filled by a twin already, or may be one that clone() made before
    // anything was parsed; in the second case the first twin to get here fills it for both.
    Decoded &cell = *m_decoded;
    if (!cell.ready) {
        // Source and ready are set before parsing, so a text that fails is parsed and logged once
        // per cell and not by every twin.
        cell.source = text;
        cell.ready = true;
        try {
            const Value parsed = Json::parseValue(text.toUtf8());
            if (!parsed.isMap())
                throw JsonError("Data is not a JSON object");
            cell.map = parsed.toMap();
        } catch (const std::exception &e) {
            log_manager::logError(QStringLiteral("Unable to decode data: "));
            log_manager::logError(QString::fromUtf8(e.what()), currentStackTrace(1));
            log_manager::logError(stored && !stored->isNull() ? stored->toText() : QString(QLatin1String("")));
            cell.unreadable = true;
        }
    }
    // Shares the cell's storage until either side writes.
    m_data = std::make_shared<ValueMap>(cell.map);
    // Copied out of the cell so that setData() on one twin clears the flag for that twin alone.
    m_unreadable = cell.unreadable;
    return *m_data;
}

bool QVLFormSubmission::unreadable()
{
    // Called for its side effect: the flag means nothing until decoding has been tried.
    decoded();
    return m_unreadable;
}

ValueMap &QVLFormSubmission::data()
{
    // Converts in place, so after this call rawData() shows ISO text as well.
    return convertDateInMap(decoded());
}

ValueMap &QVLFormSubmission::rawData()
{
    return decoded();
}

void QVLFormSubmission::setData(const ValueMap &map)
{
    // A new map replaces the pointer instead of the contents, so copies that share the old map
    // keep their values.
    m_data = std::make_shared<ValueMap>(map);
    m_unreadable = false;
}

std::optional<DateTime> QVLFormSubmission::created()
{
    const Value v = getValue(QStringLiteral("Created"));
    if (v.isDateTime())
        return v.toDateTime();
    return std::nullopt;
}

void QVLFormSubmission::setCreated(const DateTime &when)
{
    setValue(QStringLiteral("Created"), when);
}

void QVLFormSubmission::setFormID(const QString &formType)
{
    setValue(QStringLiteral("FormType"), formType);
}

QString QVLFormSubmission::formType()
{
    const Value v = getValue(QStringLiteral("FormType"));
    return v.isNull() ? QString() : v.toText();
}

ValueMap QVLFormSubmission::fromResult(const FieldCodecList &fields, const ValueMap &map, int depth)
{
    // Starts from the whole map, so keys without a codec pass through unchanged.
    ValueMap out = map;
    for (const FieldCodecPtr &f : fields) {
        if (const Value *v = map.find(f->id()))
            out.insert(f->id(), f->fromResult(*v, depth));
    }
    return out;
}

ValueMap QVLFormSubmission::produceData(const FieldCodecList &fields)
{
    // Works on a copy whose dates are already ISO text; the codecs' results do not touch the
    // record's own map.
    ValueMap out = data();
    for (const FieldCodecPtr &f : fields) {
        if (f->noResult())
            continue;
        if (const Value *v = out.find(f->id()))
            out.insert(f->id(), f->getResult(*v));
    }
    return out;
}

void QVLFormSubmission::packFields(const FieldCodecList &fields)
{
    // The map now holds stored values, so a second call would run getResult() on values already
    // packed.
    setData(produceData(fields));
}

bool QVLFormSubmission::holdsDates(const ValueMap &map)
{
    // Must look in the same places as convertDateInMap(): direct values, nested maps, and maps
    // that are items of a list. A date that is itself a list item does not count.
    for (const auto &[key, v] : map) {
        if (v.isDateTime() || (v.isMap() && holdsDates(v.toMap())))
            return true;
        if (v.isList()) {
            for (const Value &item : v.toList())
                if (item.isMap() && holdsDates(item.toMap()))
                    return true;
        }
    }
    return false;
}

ValueMap &QVLFormSubmission::convertDateInMap(ValueMap &map)
{
    // Looked for first: walking for writing would unshare every nested map.
    if (!holdsDates(map))
        return map;
    // Walks a separate list of keys while the values are being rewritten. For {"rows": [{"when":
    // date}]}, the list branch recurses into the inner map and only "when" changes.
    for (const QString &key : map.keys()) {
        Value &v = map[key];
        if (v.isDateTime()) {
            v = Value(v.toDateTime().toIso8601());
        } else if (v.isMap()) {
            convertDateInMap(v.mapRef());
        } else if (v.isList()) {
            bool hasMap = false;
            for (const Value &item : v.toList())
                hasMap = hasMap || item.isMap();
            if (!hasMap)
                continue; // leave shared lists alone
            ValueList &items = v.listRef();
            for (Value &item : items) {
                if (item.isMap())
                    convertDateInMap(item.mapRef());
            }
        }
    }
    return map;
}

bool QVLFormSubmission::prepareWrite()
{
    if (readOnly)
        return false;
    // If nothing has decoded or set the map, the existing "Data" text is left as it is.
    if (m_data) {
        convertDateInMap(*m_data);
        setValue(QStringLiteral("Data"), QString::fromUtf8(Json::dumpValue(Value(*m_data))));
    }
    // A record still in state CREATED keeps it; every other state becomes UPDATED.
    if (getState() != ObjectState::CREATED)
        setState(ObjectState::UPDATED);
    return true;
}

bool QVLFormSubmission::write()
{
    // shared_from_this() requires the submission to be owned by a shared_ptr.
    return !prepareWrite() || Ombrel::write(shared_from_this());
}

SubmissionPtr QVLFormSubmission::copy(bool newRecord, bool tempCopy)
{
    auto out = std::make_shared<QVLFormSubmission>();
    for (const DataField &f : schema()->fields()) {
        const Value *v = rawValue(f.name);
        out->setValue(f.name, v ? *v : Value(), false);
    }
    // Tested first, so when both flags are given the ID is not cleared and the state is not set to
    // CREATED.
    if (tempCopy) {
        out->setData(deepCopyMap(data()));
    } else if (newRecord) {
        out->setValue(QStringLiteral("ID"), Value(), false);
        out->setState(ObjectState::CREATED);
        out->setData(deepCopyMap(data()));
    } else {
        // Decoding first ensures there is a map to share. From here on both objects use the same
        // one, and an edit through either shows in the other until setData() or merge() replaces
        // it.
        decoded();
        out->m_data = m_data;
        out->m_decoded = m_decoded;
        out->m_unreadable = m_unreadable;
    }
    out->readOnly = readOnly;
    return out;
}

void QVLFormSubmission::merge(const DataObject &other)
{
    DataObject::merge(other);
    // The const is cast away because data() decodes lazily and converts dates, so merging can fill
    // in the other submission's map.
    auto *submission = const_cast<QVLFormSubmission *>(dynamic_cast<const QVLFormSubmission *>(&other));
    if (!submission)
        return;
    // Without this call m_data could still be null in the other submission; afterwards both share
    // one map, as after a plain copy().
    submission->data();
    m_data = submission->m_data;
    m_decoded = submission->m_decoded;
    m_unreadable = submission->m_unreadable;
}

SubmissionPtr QVLFormSubmission::clone() const
{
    // An empty cell is made before copying so that both twins hold the same one, and whichever
    // decodes first spares the other the parsing.
    if (!m_data && !m_decoded)
        m_decoded = std::make_shared<Decoded>();
    auto twin = std::make_shared<QVLFormSubmission>(*this);
    // The copy constructor copied only the pointer; this gives the twin a map of its own.
    if (m_data)
        twin->m_data = std::make_shared<ValueMap>(*m_data);
    return twin;
}

ValueMap QVLFormSubmission::deepCopyMap(const ValueMap &map)
{
    // Containers are copy-on-write: a copy is independent as soon as either side changes.
    return map;
}

ValueList QVLFormSubmission::deepCopyList(const ValueList &list)
{
    return list;
}
