// The form editor with the catalogue's largest page: building and showing
// the page's editors from an empty and from a filled submission (what Next,
// Prev and a new form cost), the redraw after one changed value, and one
// keystroke in a text box (which must not rebuild the other editors).
//
//   build/bench/bench_editor [--benchmark_filter=...]

#include "BenchForms.h"
#include "Config.h"
#include "EditForm.h"
#include "FormDisplay.h"
#include "FormFieldWidget.h"
#include "Ombrel.h"
#include "ProcessSetup.h"
#include "RecordFactories.h"
#include "SQLStorage.h"
#include "all_forms.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ombrel;

namespace {

struct Env
{
    QTemporaryDir dir;
    std::shared_ptr<SQLStorage> store;
    QList<all_forms::Page> pages;
    std::shared_ptr<const FormDefinition> largest;
    int largestPage = 0;
    int largestCount = 0;

    Env()
    {
        Ombrel::setConsoleSink([](const QString &) {});
        Config::setGlobal(Config::fromValues({{"ids/id_salt", "bench-id-salt-21chars"},
                                              {"ids/device_salt", "bench-device-salt-20"},
                                              {"links/regulator", "https://regulator.example.com/notifications"}}));
        store = std::make_shared<SQLStorage>(dir.filePath("qvl_data.db"));
        Ombrel::initDefaults(dir.path() + '/', appRecordFactories(), store);
        pages = all_forms::pages();
        // The employee pickers and suggestion lists read these.
        benchforms::storeEmployees();
        for (const auto &d : all_forms::definitions(pages)) {
            const FormDefinition::Pages formPages = d->pages();
            for (int p = 0; p < formPages.size(); ++p) {
                if (formPages[p].size() > largestCount) {
                    largest = d;
                    largestPage = p;
                    largestCount = formPages[p].size();
                }
            }
        }
    }
};

Env &env()
{
    static Env e;
    return e;
}

// A value a user could have typed or picked, for every text-like field.
SubmissionPtr filled(const FormDefinition &d)
{
    auto s = std::make_shared<QVLFormSubmission>(d.id);
    ValueMap data;
    for (const FieldDefPtr &f : d.allFields()) {
        const QString kind = f->className();
        if (kind == QLatin1String("TextFieldDef") || kind == QLatin1String("AutoCompleteDef") ||
            kind == QLatin1String("AddressFieldDef"))
            data.insert(f->id(), QStringLiteral("%1 at the Harbour Street depot").arg(f->id()));
        else if (kind == QLatin1String("DateFieldDef"))
            data.insert(f->id(), QStringLiteral("2024-03-05T09:30:00.000"));
        else if (kind == QLatin1String("CheckboxFieldDef"))
            data.insert(f->id(), true);
    }
    s->setData(data);
    return s;
}

// An editor on the largest page, shown.
struct Shown
{
    QWidget window;
    EditForm *editor;

    explicit Shown(SubmissionPtr submission)
    {
        window.resize(1024, 700);
        auto controller = std::make_shared<FormEditingController>(
            FormEditingController{std::move(submission), env().largest, [] {}});
        editor = new EditForm(controller, &window);
        editor->resize(window.size());
        for (int p = 0; p < env().largestPage; ++p)
            editor->next();
        window.show();
        QApplication::processEvents();
    }
};

// range(0): 0 an empty new form, 1 a filled one.
void BM_BuildAndShowPage(benchmark::State &state)
{
    const FormDefinition &d = *env().largest;
    for (auto _ : state) {
        state.PauseTiming();
        SubmissionPtr submission = state.range(0) ? filled(d) : std::make_shared<QVLFormSubmission>(d.id);
        state.ResumeTiming();
        QWidget window;
        window.resize(1024, 700);
        FormDisplay display(d.pages().at(env().largestPage), submission, 10, {}, false, {}, &window);
        display.resize(1024, 700);
        window.show();
        // Layout and the first paint.
        benchmark::DoNotOptimize(window.grab().width());
    }
    state.counters["fields"] = env().largestCount;
}

// Every page of one form in turn, filled, as Next would show them.
void BM_BuildEveryPage(benchmark::State &state, std::shared_ptr<const FormDefinition> d)
{
    const FormDefinition::Pages pages = d->pages();
    for (auto _ : state) {
        state.PauseTiming();
        SubmissionPtr submission = filled(*d);
        state.ResumeTiming();
        for (const FieldList &page : pages) {
            QWidget window;
            window.resize(1024, 700);
            FormDisplay display(page, submission, 10, {}, false, {}, &window);
            display.resize(1024, 700);
            window.show();
            benchmark::DoNotOptimize(window.grab().width());
        }
    }
    state.counters["pages"] = pages.size();
}

void registerForms()
{
    for (const auto &d : all_forms::definitions(env().pages))
        benchmark::RegisterBenchmark(("BM_BuildEveryPage/" + d->id).toStdString().c_str(), BM_BuildEveryPage, d)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
}

// The redraw after a changed value: hazards, hooks, fields to show, editors told.
void BM_RedrawAfterChange(benchmark::State &state)
{
    Shown shown(filled(*env().largest));
    const SubmissionPtr submission = shown.editor->controller()->submission;
    QString id;
    for (const FieldDefPtr &f : env().largest->pages().at(env().largestPage))
        if (id.isEmpty() && f->className() == QLatin1String("TextFieldDef"))
            id = f->id();
    int i = 0;
    for (auto _ : state) {
        const Value value(QStringLiteral("Depot %1").arg(++i));
        submission->data().insert(id, value);
        shown.editor->update(submission, id, value);
    }
}

// One keystroke in a one-line box, from the key event to the redraw.
void BM_Keystroke(benchmark::State &state)
{
    Shown shown(filled(*env().largest));
    QLineEdit *box = nullptr;
    for (FormFieldWidget *editor : shown.editor->display()->editors()) {
        if ((box = editor->findChild<QLineEdit *>(QStringLiteral("textBox"))))
            break;
    }
    if (!box) {
        state.SkipWithError("no text box on the page");
        return;
    }
    box->setFocus();
    const QList<FormFieldWidget *> before = shown.editor->display()->editors();
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(box, &press);
        if (box->text().size() > 200) {
            state.PauseTiming();
            box->clear();
            state.ResumeTiming();
        }
    }
    if (shown.editor->display()->editors() != before)
        state.SkipWithError("typing rebuilt the editors");
}

BENCHMARK(BM_BuildAndShowPage)->Unit(benchmark::kMillisecond)->ArgName("filled")->Arg(0)->Arg(1)->Iterations(20);
BENCHMARK(BM_RedrawAfterChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    platform::setUpProcess(); // as the application does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    env();
    registerForms();
    std::printf("largest page: %s, page %d, %d fields\n", qPrintable(env().largest->title), env().largestPage + 1,
                env().largestCount);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Ombrel::reset();
    return 0;
}
