// The form catalogue with years of records: a form's list (getSorted) and its
// titles (getNiceItems) over 10,000 stored submissions, newest first and by a
// sort key, each cold (first read after the store changed) and warm; and the
// decode of one stored submission of every form.
//
//   build/bench/bench_forms [--benchmark_filter=...]

#include "AutoCompleteDef.h"
#include "CheckboxFieldDef.h"
#include "CheckboxSetDef.h"
#include "Config.h"
#include "DateFieldDef.h"
#include "FileFieldDef.h"
#include "Json.h"
#include "Ombrel.h"
#include "RecordFactories.h"
#include "RepeatingFormDef.h"
#include "SQLStorage.h"
#include "all_forms.h"
#include "data_manager.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ombrel;

namespace {

constexpr int kRecords = 10000;
constexpr int kEmployees = 50;

// An editing value of the field's kind, as a user would leave it.
Value sampleValue(const FieldDefPtr &f, int i);

ValueList sampleRows(const RepeatingFormDef &r, int i)
{
    ValueList rows;
    for (int row = 0; row < 3; ++row) {
        ValueMap m;
        for (const FieldDefPtr &sub : r.fields())
            m.insert(sub->id(), sampleValue(sub, i + row));
        rows << Value(m);
    }
    return rows;
}

Value sampleValue(const FieldDefPtr &f, int i)
{
    if (auto set = std::dynamic_pointer_cast<CheckboxSetDef>(f)) {
        set->refreshOptions();
        const QStringList options = set->options().value_or(QStringList{});
        if (options.isEmpty())
            return Value::fromStringList({QStringLiteral("Employee %1").arg(i % kEmployees)});
        return Value::fromStringList({options.at(i % options.size())});
    }
    if (auto date = std::dynamic_pointer_cast<DateFieldDef>(f)) {
        if (date->inputType() == InputType::time)
            return Value(DateTime::local(0, 1, 1, 8 + i % 9, i % 60));
        return Value(DateTime::local(2020 + i % 5, 1 + i % 12, 1 + i % 28));
    }
    if (std::dynamic_pointer_cast<CheckboxFieldDef>(f))
        return Value(i % 2 == 0);
    if (std::dynamic_pointer_cast<FileFieldDef>(f))
        return Value(ValueMap{{"ID", Value(QStringLiteral("file-%1").arg(i))}});
    if (auto rows = std::dynamic_pointer_cast<RepeatingFormDef>(f))
        return Value(sampleRows(*rows, i));
    return Value(QStringLiteral("%1 entry %2 at the Harbour Street depot").arg(f->id()).arg(i % 97));
}

// A submission as stored: every field filled in, then packed.
SubmissionPtr sample(const FormDefinition &d, int i)
{
    auto s = std::make_shared<QVLFormSubmission>(d.id);
    // IDs of our own: time-and-random IDs made this fast would collide.
    s->setValue("ID", QStringLiteral("%1-%2").arg(d.id).arg(i), false);
    ValueMap data;
    for (const FieldDefPtr &f : d.allFields()) {
        if (!f->noResult())
            data.insert(f->id(), sampleValue(f, i));
    }
    s->setData(data);
    s->packFields(fieldCodecs(d.allFields()));
    s->setCreated(DateTime::local(2020 + i % 5, 1 + i % 12, 1 + i % 28, 9, i % 60));
    s->prepareWrite();
    return s;
}

struct Env
{
    QTemporaryDir dir;
    std::shared_ptr<SQLStorage> store;
    QList<all_forms::Page> pages;

    Env()
    {
        Ombrel::setConsoleSink([](const QString &) {});
        Config::setGlobal(Config::fromValues({{"ids/id_salt", "bench-id-salt-21chars"},
                                              {"ids/device_salt", "bench-device-salt-20"},
                                              {"links/regulator", "https://regulator.example.com/notifications"}}));
        store = std::make_shared<SQLStorage>(dir.filePath("qvl_data.db"));
        Ombrel::initDefaults(dir.path() + '/', appRecordFactories(), store);
        pages = all_forms::pages();

        DataObjectList records;
        for (int e = 0; e < kEmployees; ++e) {
            auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("Employee"));
            s->setData(ValueMap{{"ID", Value(QStringLiteral("emp%1").arg(e))},
                                {"Name", Value(QStringLiteral("Employee %1").arg(e))}});
            s->prepareWrite();
            records << s;
        }
        Ombrel::writeAll(records); // the employee pickers look names up while packing
        records.clear();
        for (const char *type : {"HealthAndSafetyMeetingRecord", "HazardousProductRecord"}) {
            const auto d = form(type);
            for (int i = 0; i < kRecords; ++i)
                records << sample(*d, i);
        }
        Ombrel::writeAll(records);
    }

    std::shared_ptr<const FormDefinition> form(const QString &type) const
    {
        return all_forms::definitionFor(pages, type);
    }
};

Env &env()
{
    static Env e;
    return e;
}

// A change to the store: what the reads keep must be rebuilt.
void touchStore()
{
    auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("Unrelated"));
    s->write();
}

// range(0): 0 newest first (toolbox meetings), 1 by a sort key (hazardous products).
// range(1): 1 cold, 0 warm.
void BM_GetSorted(benchmark::State &state)
{
    const auto d = env().form(state.range(0) ? "HazardousProductRecord" : "HealthAndSafetyMeetingRecord");
    const bool cold = state.range(1);
    d->getSorted();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            touchStore();
            state.ResumeTiming();
        }
        if (d->getSorted().size() != kRecords)
            state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The titles of a whole list, as the list draws them.
void BM_GetNiceItems(benchmark::State &state)
{
    const auto d = env().form(state.range(0) ? "HazardousProductRecord" : "HealthAndSafetyMeetingRecord");
    const SubmissionList list = d->getSorted();
    for (auto _ : state) {
        qsizetype length = 0;
        for (const SubmissionPtr &s : list)
            length += d->getSubmissionTitle(s).size();
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// One stored submission of one form, from its Data text to the values a display reads.
void BM_Decode(benchmark::State &state, QString formType)
{
    const auto d = env().form(formType);
    std::shared_ptr<const FormDefinition> definition = d;
    if (!definition)
        definition = env().form("Hazard")->defaultEdit;
    const SubmissionPtr stored = sample(*definition, 7);
    const QString dataText = stored->getValue("Data").toText();
    const FieldCodecList codecs = fieldCodecs(definition->allFields());
    state.counters["bytes"] = double(dataText.toUtf8().size());
    for (auto _ : state) {
        auto read = std::make_shared<QVLFormSubmission>(definition->id);
        read->setValue("Data", dataText, false);
        const SubmissionPtr decoded = QVLFormSubmission::fromData(codecs, *read);
        benchmark::DoNotOptimize(decoded->data().size());
    }
}

void registerDecodes()
{
    const QList<all_forms::Page> pages = all_forms::pages();
    QStringList types;
    for (const auto &d : all_forms::definitions(pages)) {
        types << d->id;
        if (d->defaultEdit)
            types << d->defaultEdit->id;
    }
    for (const QString &type : types)
        benchmark::RegisterBenchmark(("BM_Decode/" + type).toStdString().c_str(), BM_Decode, type)
            ->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_GetSorted)
    ->Unit(benchmark::kMillisecond)
    ->ArgNames({"byKey", "cold"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Iterations(5);
BENCHMARK(BM_GetNiceItems)->Unit(benchmark::kMillisecond)->ArgName("byKey")->Arg(0)->Arg(1)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    env(); // the store and its records first, so every benchmark reads the same
    registerDecodes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Ombrel::reset();
    return 0;
}
