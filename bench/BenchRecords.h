/*
 * Makes in-memory records for filling a store. makeSubmissions() counts an index up from 0, and
 * formData() turns that same index into the JSON answers kept in the record's Data column. The
 * contents follow from the index and the prefix, with no clock or random source, so runs can be
 * compared. Nothing here writes to a store; that is left to the caller.
 */
#pragma once

// Records shaped like the application's filled-in forms, for the benchmarks.

#include "DataObject.h"
#include "Json.h"

namespace benchrecords {

using namespace ombrel;

// Shaped like a filled-in form: a few columns and a JSON document of answers.
class Submission : public DataObject
{
public:
    QString getClassName() const override { return QStringLiteral("QVLFormSubmission"); }
    // ID and State, which makeSubmissions() also sets, are not in this list.
    QList<DataField> getBlueprint() const override
    {
        return {DataField("FormType", DataType::String), DataField("Data", DataType::String),
                DataField("Created", DataType::Date), DataField("Submitted", DataType::Bool),
                DataField("Latitude", DataType::Double), DataField("Longitude", DataType::Double)};
    }
};

inline QString formData(int i)
{
    ValueMap data;
    data.insert("MeetingDate", QStringLiteral("2024-03-05T09:00:00.000"));
    // Record 57 gets Site 7 and, below, Employee 27. BM_GetField in bench_data.cpp expects exactly
    // 50 distinct locations, so this modulus and that check must change together.
    data.insert("Location", QStringLiteral("Site %1, 12 Harbour Road").arg(i % 50));
    data.insert("Chairperson", QStringLiteral("Employee %1").arg(i % 30));
    data.insert("Attendees", QStringLiteral("Ana`Ben`Chloe`Dev`Eli`Fay"));
    data.insert("Topics", QStringLiteral("Working at height; ladders inspected; harness tags checked; "
                                         "new starter induction; near miss at loading bay discussed."));
    ValueList tasks;
    // Due runs from 2024-03-10 to 2024-03-13; starting at 10 keeps the day at two digits without
    // padding.
    for (int t = 0; t < 4; ++t)
        tasks << Value(ValueMap{{"Task", QStringLiteral("Follow-up action %1 for meeting %2").arg(t).arg(i)},
                                {"Person", QStringLiteral("Employee %1").arg(t)},
                                {"Due", QStringLiteral("2024-03-%1").arg(10 + t)},
                                {"Done", t % 2 == 0}});
    data.insert("Tasks", tasks);
    data.insert("Notes", QString(600, QLatin1Char('x')));
    return QString::fromUtf8(Json::dumpValue(data));
}

// `count` new records in state CREATED, IDs "<prefix><n>".
inline DataObjectList makeSubmissions(int count, const QString &prefix = QStringLiteral("sub"))
{
    DataObjectList list;
    list.reserve(count);
    const DateTime created = DateTime::local(2024, 3, 5, 9, 30);
    for (int i = 0; i < count; ++i) {
        auto s = std::make_shared<Submission>();
        // Numbering restarts at 0 on each call, so two batches meant for one store need different
        // prefixes.
        s->setValue("ID", prefix + QString::number(i), false);
        s->setValue("State", QStringLiteral("CREATED"), false);
        s->setValue("FormType", QStringLiteral("HealthAndSafetyMeetingRecord"), false);
        s->setValue("Data", formData(i), false);
        s->setValue("Created", created, false);
        s->setValue("Submitted", true, false);
        s->setValue("Latitude", -41.28 + i * 1e-6, false);
        s->setValue("Longitude", 174.77, false);
        list << s;
    }
    return list;
}

} // namespace benchrecords
