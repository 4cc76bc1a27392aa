// The form editor on small forms made for each rule: pages, validation, the
// skip-to-end rule, page actions and the submit sequence.

#include "AutoCompleteDef.h"
#include "CheckboxFieldDef.h"
#include "CheckboxSetDef.h"
#include "DataTestSupport.h"
#include "DialogHooks.h"
#include "EditForm.h"
#include "FaultyVfs.h"
#include "FormDisplay.h"
#include "FormFieldWidget.h"
#include "HazardFieldDef.h"
#include "SnackBar.h"
#include "TextFieldDef.h"
#include "ValuePrinting.h"
#include "all_forms.h"

#include <QAbstractButton>
#include <QCoroTimer>
#include <QLabel>
#include <QDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

using namespace ombrel;
using namespace testsupport;

namespace {

QCoro::Task<AddSubmissionResult> later(AddSubmissionResult result, int ms = 20)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    co_return result;
}

QCoro::Task<int> pageLater(int page)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(10);
    co_await timer;
    co_return page;
}

// Three pages: a name with a "not applicable" box that ends the page, a
// hazard rated from the chance, and notes.
// Stores an employee, then lets the disk refuse the submission itself.
QCoro::Task<AddSubmissionResult> storeAnotherThenThis(FaultyVfs &disk, SubmissionPtr s)
{
    auto employee = std::make_shared<QVLFormSubmission>(QStringLiteral("Employee"));
    employee->setData(ValueMap{{"Name", Value("Ben")}});
    co_await data_manager::addSubmission(employee);
    disk.failFrom(1);
    co_return co_await data_manager::addSubmission(s);
}

struct Fixture
{
    QList<SubmissionPtr> submitted;
    // What Submit hands the submitted form to; a delayed "offline" when unset.
    std::function<QCoro::Task<AddSubmissionResult>(SubmissionPtr)> hook;
    int onSubmittedCalls = 0;
    std::shared_ptr<FormDefinition> definition;
    std::shared_ptr<FormEditingController> controller;
    QWidget window;
    EditForm *editor = nullptr;

    explicit Fixture(FormOptions options = {}, bool multipage = true)
    {
        const FieldList first = {std::make_shared<TextFieldDef>("Name", "Name", TextFieldDefSettings{.required = true}),
                                 std::make_shared<CheckboxFieldDef>("Not applicable", "NA"),
                                 std::make_shared<TextFieldDef>("Reason", "Reason", TextFieldDefSettings{.required = true})};
        const FieldList second = {
            std::make_shared<TextFieldDef>("Chance", "Chance", TextFieldDefSettings{.required = true}),
            std::make_shared<HazardFieldDef>([](const ValueMap &d) {
                return d.value("Chance").toStringValue() == "often" ? QString("High") : QString("Low");
            })};
        const FieldList third = {std::make_shared<TextFieldDef>("Notes", "Notes")};
        if (!options.skipToEndConditions)
            options.skipToEndConditions = QList<SkipDefinition>{SkipDefinition("NA", true)};
        const auto kinds = std::make_shared<CheckboxSetDef>("Kinds", "Kinds", QStringList{"Cuts", "Burns"});
        FormDefinition::Fields fields = multipage ? FormDefinition::Fields(FormDefinition::Pages{first, second, third})
                                                  : FormDefinition::Fields(first + FieldList{kinds});
        definition = std::make_shared<FormDefinition>(
            "Check", "Check", fields,
            [this](SubmissionPtr s) -> QCoro::Task<AddSubmissionResult> {
                submitted.append(s);
                return hook ? hook(s) : later(AddSubmissionResult::offline);
            },
            [] { return SubmissionList(); }, [](SubmissionPtr) { return QString(); }, multipage, std::move(options));
        controller = std::make_shared<FormEditingController>(FormEditingController{
            std::make_shared<QVLFormSubmission>(QStringLiteral("Check")), definition, [this] { ++onSubmittedCalls; }});
        window.resize(1024, 700);
        editor = new EditForm(controller, &window);
        editor->resize(window.size());
        window.show();
        QApplication::setActiveWindow(&window);
    }

    QPushButton *button(const QString &label) const
    {
        // Buttons of an earlier page linger, hidden, until deleted.
        for (auto *b : editor->findChildren<QPushButton *>("roundedButton_" + label))
            if (b->isVisible())
                return b;
        return nullptr;
    }
    QStringList buttons() const
    {
        QStringList labels;
        for (auto *b : editor->findChild<QWidget *>("actionRow")->findChildren<QPushButton *>())
            if (b->isVisible())
                labels << b->text();
        return labels;
    }
    QStringList shownIds() const
    {
        QStringList ids;
        for (const FieldDefPtr &f : editor->fieldsToShow())
            ids << f->id();
        return ids;
    }
    void type(const QString &fieldId, const QString &text)
    {
        auto *box = editor->display()->editorFor(fieldId)->findChild<QLineEdit *>("textBox");
        box->setFocus();
        QTest::keyClicks(box, text);
    }
    void tick(const QString &fieldId)
    {
        QTest::mouseClick(editor->display()->editorFor(fieldId)->findChild<QAbstractButton *>("checkbox"),
                          Qt::LeftButton);
    }
    QString snack() const
    {
        for (SnackBar *bar : window.findChildren<SnackBar *>())
            if (bar->isVisible())
                return bar->text();
        return QString();
    }
    void submitWith(QPushButton *b)
    {
        QSignalSpy finished(editor, &EditForm::submitFinished);
        b->click();
        QVERIFY(finished.count() > 0 || finished.wait(5000));
    }
};

// A control by object names: the fields and rows that hold it, then its own
// ("Issues/row_1/Issue/textBox").
QString pathOf(const QWidget *control, const QWidget *display)
{
    if (!control)
        return QStringLiteral("nothing");
    QStringList path{control->objectName()};
    for (const QWidget *w = control->parentWidget(); w && w != display; w = w->parentWidget()) {
        if (w->objectName().startsWith("field_"))
            path.prepend(w->objectName().mid(6));
        else if (w->objectName().startsWith("row_"))
            path.prepend(w->objectName());
    }
    return path.join(u'/');
}

// A stored value as text; "Field.key" reads that key of every row.
QString storedText(const ValueMap &data, const QString &name)
{
    const QString field = name.section(u'.', 0, 0);
    const QString key = name.section(u'.', 1);
    if (key.isEmpty())
        return data.value(field).toText();
    QStringList rows;
    for (const Value &row : data.value(field).toList())
        rows << row.toMap().value(key).toText();
    return rows.join(QStringLiteral("; "));
}

} // namespace

class TestEditForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> app;

private slots:
    void initTestCase() { FaultyVfs::install(); } // before any store opens
    void init()
    {
        app = std::make_unique<AppFixture>();
        data_manager::setMessageContext(nullptr);
    }
    void cleanup()
    {
        DialogHooks::clear();
        app.reset();
    }

    void pagesAndValidation()
    {
        Fixture f;
        QCOMPARE(f.buttons(), QStringList{"Next"});
        QCOMPARE(f.editor->findChild<QProgressBar *>("progressBar")->value(), 0);
        f.button("Next")->click();
        QCOMPARE(f.editor->pageIndex(), 0);
        QCOMPARE(f.editor->display()->editorFor("Name")->shownError(), std::optional<QString>("Name is required"));
        // The failing box takes the keyboard.
        QCOMPARE(QApplication::focusWidget(), f.editor->display()->editorFor("Name")->findChild<QLineEdit *>());

        f.type("Name", "Ana");
        f.type("Reason", "None");
        f.button("Next")->click();
        QCOMPARE(f.editor->pageIndex(), 1);
        QCOMPARE(f.buttons(), (QStringList{"Prev", "Next"}));
        QCOMPARE(f.editor->findChild<QProgressBar *>("progressBar")->value(), 1);
        // Prev never validates; Chance is required and empty.
        f.button("Prev")->click();
        QCOMPARE(f.editor->pageIndex(), 0);
        // The values live in the submission, so the page comes back filled.
        QCOMPARE(f.editor->display()->editorFor("Name")->findChild<QLineEdit *>()->text(), QString("Ana"));
        f.button("Next")->click();
        // A page built after its buttons still puts them last in the Tab order.
        auto *chance = f.editor->display()->editorFor("Chance")->findChild<QLineEdit *>();
        chance->setFocus();
        QTest::keyClick(chance, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.button("Prev"));
        f.type("Chance", "rare");
        // Ctrl+Enter moves on like the button.
        QTest::keyClick(f.editor->display()->editorFor("Chance")->findChild<QLineEdit *>(), Qt::Key_Return,
                        Qt::ControlModifier);
        QCOMPARE(f.editor->pageIndex(), 2);
        QCOMPARE(f.buttons(), (QStringList{"Prev", "Submit"}));
    }

    // Moving between pages, or failing to, leaves the keyboard in the box the
    // user types into next, so text typed straight away is kept.
    void keyboardFollowsThePage_data()
    {
        QTest::addColumn<QString>("move");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value"); // of the field after typing "Wharf"
        QTest::newRow("Next") << "next" << "Chance" << "Wharf";
        QTest::newRow("Ctrl+Enter") << "ctrl+enter" << "Chance" << "Wharf";
        QTest::newRow("Prev") << "prev" << "Name" << "AnaWharf";
        QTest::newRow("Next with an empty required box") << "failed next" << "Reason" << "Wharf";
    }
    void keyboardFollowsThePage()
    {
        QFETCH(QString, move);
        QFETCH(QString, field);
        QFETCH(QString, value);
        Fixture f;
        f.type("Name", "Ana");
        if (move != "failed next")
            f.type("Reason", "None");
        auto *reason = f.editor->display()->editorFor("Reason")->findChild<QLineEdit *>();
        if (move == "ctrl+enter") {
            QTest::keyClick(reason, Qt::Key_Return, Qt::ControlModifier);
        } else if (move == "prev") {
            f.button("Next")->click();
            f.button("Prev")->click();
        } else {
            f.button("Next")->click();
        }
        QWidget *focused = QApplication::focusWidget();
        QString owner = focused ? QString(focused->metaObject()->className()) : QString("nothing");
        for (FormFieldWidget *editor : f.editor->display()->editors())
            if (focused && editor->isAncestorOf(focused))
                owner = editor->definition()->id();
        QCOMPARE(owner, field);
        QTest::keyClicks(focused, "Wharf");
        QCOMPARE(f.controller->submission->data().value(field), Value(value));
    }

    void skipToEnd_data()
    {
        QTest::addColumn<bool>("hideTheBox");
        QTest::newRow("box shown") << false;
        QTest::newRow("box hidden by includeFormField") << true;
    }
    void skipToEnd()
    {
        QFETCH(bool, hideTheBox);
        FormOptions options;
        if (hideTheBox)
            options.includeFormField = [](const QString &id, const ValueMap &) { return id != "NA"; };
        Fixture f(std::move(options));
        QCOMPARE(f.shownIds(), hideTheBox ? QStringList({"Name", "Reason"}) : QStringList({"Name", "NA", "Reason"}));
        f.type("Name", "Ana");
        if (hideTheBox)
            f.controller->submission->data().insert("NA", true), f.editor->update(f.controller->submission);
        else
            f.tick("NA");
        // The required reason is gone and cannot block the page.
        QCOMPARE(f.shownIds(), hideTheBox ? QStringList({"Name"}) : QStringList({"Name", "NA"}));
        QVERIFY(!f.editor->display()->editorFor("Reason"));
        f.button("Next")->click();
        QCOMPARE(f.editor->pageIndex(), 1);
        f.button("Prev")->click();
        if (!hideTheBox) {
            f.tick("NA");
            QCOMPARE(f.shownIds(), QStringList({"Name", "NA", "Reason"}));
            // The field shown again takes its place in the Tab order too.
            auto *box = f.editor->display()->editorFor("NA")->findChild<QAbstractButton *>("checkbox");
            box->setFocus();
            QTest::keyClick(box, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), f.editor->display()->editorFor("Reason")->findChild<QLineEdit *>());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), f.button("Next"));
        }
    }

    // Tab goes down the form as drawn, rows included: each row's boxes, its
    // bin, the next row, the blank row, then the fields under the rows; rows
    // made and rebuilt while the user types take their places, and the list
    // of a drop-down (a window of its own) never joins the Tab order.
    void tabFollowsTheScreen_data()
    {
        QTest::addColumn<QString>("formType");
        QTest::addColumn<QString>("start");     // the box typed into first
        QTest::addColumn<QStringList>("keys");  // "<Key>" pressed, anything else typed
        QTest::addColumn<QStringList>("stops"); // where each Tab and Shift+Tab lands
        QTest::addColumn<QStringList>("stored"); // "Field=text" or "Field.key=row; row" afterwards
        const QString tab = "<Tab>", back = "<Backtab>";
        // Up again straight after a row was rebuilt (the focus left it), with nothing typed since.
        QTest::newRow("toolbox meeting issues")
            << "HealthAndSafetyMeetingRecord" << "Issues/row_0/Issue/textBox"
            << QStringList{"Issue one", tab, tab, "Issue two", tab, tab, back, back, back, back, back,
                           tab, tab, tab, tab, tab, tab, tab, "Ben"}
            << QStringList{"Issues/row_0/deleteRow_0", "Issues/row_1/Issue/textBox", "Issues/row_1/deleteRow_1",
                           "Issues/row_2/Issue/textBox", "Issues/row_1/deleteRow_1", "Issues/row_1/Issue/textBox",
                           "Issues/row_0/deleteRow_0", "Issues/row_0/Issue/textBox", "Issues/reorder",
                           "Issues/row_0/Issue/textBox", "Issues/row_0/deleteRow_0", "Issues/row_1/Issue/textBox",
                           "Issues/row_1/deleteRow_1", "Issues/row_2/Issue/textBox", "NA/checkbox",
                           "EquipmentReminderWho/textBox"}
            << QStringList{"Issues.Issue=Issue one; Issue two", "EquipmentReminderWho=Ben"};
        QTest::newRow("work method plant, its drop-down opened")
            << "SafeWorkProcess" << "PlantEquipmentText/row_0/Item/textBox"
            << QStringList{"Ladder", tab, "<F4>", "<Escape>", tab, tab, "Scaffold", tab, tab, tab, tab, tab,
                           "Call first", back, back, back}
            << QStringList{"PlantEquipmentText/row_0/SafetyCertified/dropdown", "PlantEquipmentText/row_0/deleteRow_0",
                           "PlantEquipmentText/row_1/Item/textBox", "PlantEquipmentText/row_1/SafetyCertified/dropdown",
                           "PlantEquipmentText/row_1/deleteRow_1", "PlantEquipmentText/row_2/Item/textBox",
                           "PlantEquipmentText/row_2/SafetyCertified/dropdown",
                           "HazardNotificationsText/row_0/notification/textBox",
                           "PlantEquipmentText/row_2/SafetyCertified/dropdown", "PlantEquipmentText/row_2/Item/textBox",
                           "PlantEquipmentText/row_1/deleteRow_1"}
            << QStringList{"PlantEquipmentText.Item=Ladder; Scaffold", "HazardNotificationsText.notification=Call first"};
    }
    void tabFollowsTheScreen()
    {
        QFETCH(QString, formType);
        QFETCH(QString, start);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, stops);
        QFETCH(QStringList, stored);
        QTest::failOnWarning(QRegularExpression("setTabOrder"));
        QWidget window;
        window.resize(1024, 700);
        auto controller = std::make_shared<FormEditingController>(
            FormEditingController{std::make_shared<QVLFormSubmission>(formType),
                                  all_forms::definitionFor(all_forms::pages(), formType), [] {}});
        auto *editor = new EditForm(controller, &window);
        editor->resize(window.size());
        window.show();
        QApplication::setActiveWindow(&window);
        QWidget *display = editor->display();
        for (QLineEdit *box : display->findChildren<QLineEdit *>("textBox")) {
            if (pathOf(box, display) == start)
                box->setFocus();
        }
        QCOMPARE(pathOf(QApplication::focusWidget(), display), start);

        // Key by key with the events in between, as they come from the keyboard:
        // what the first pass posts (a row rebuilt once the focus left it, and
        // shown) is handled in the second, well before a user's next key.
        const auto settle = [] {
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        };
        const auto press = [&settle](QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(target, key, modifiers);
            settle();
        };
        QStringList seen;
        for (const QString &key : std::as_const(keys)) {
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(focused);
            if (key == "<Tab>" || key == "<Backtab>") {
                press(focused, key == "<Tab>" ? Qt::Key_Tab : Qt::Key_Backtab,
                      key == "<Tab>" ? Qt::NoModifier : Qt::ShiftModifier);
                seen << pathOf(QApplication::focusWidget(), display);
            } else if (key == "<F4>") {
                press(focused, Qt::Key_F4);
                QVERIFY(QApplication::activePopupWidget());
            } else if (key == "<Escape>") {
                press(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : focused, Qt::Key_Escape);
                QVERIFY(!QApplication::activePopupWidget());
            } else {
                for (const QChar c : key) {
                    QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
                    settle();
                }
            }
        }
        QCOMPARE(seen, stops);
        // What was typed went where the keyboard was, and no further row came of it.
        editor->display()->commitPendingInput();
        QStringList found;
        for (const QString &check : std::as_const(stored)) {
            const QString name = check.section(u'=', 0, 0);
            found << name + u'=' + storedText(controller->submission->data(), name);
        }
        QCOMPARE(found, stored);
    }

    void hazardRecomputedOnEveryChange()
    {
        Fixture f;
        f.type("Name", "A");
        // The hazard field sits on page 2, and is worked out all the same.
        QCOMPARE(f.controller->submission->data().value("HazardAssessment"), Value("Low"));
        f.controller->submission->data().insert("Chance", "often");
        f.type("Name", "n");
        QCOMPARE(f.controller->submission->data().value("HazardAssessment"), Value("High"));
    }

    void typingKeepsTheEditors()
    {
        Fixture f;
        FormFieldWidget *name = f.editor->display()->editorFor("Name");
        QPushButton *next = f.button("Next");
        f.type("Name", "Ana");
        QCOMPARE(f.editor->display()->editorFor("Name"), name);
        QCOMPARE(f.button("Next"), next);
        QCOMPARE(QApplication::focusWidget(), name->findChild<QLineEdit *>());
    }

    void specialPageActions_data()
    {
        QTest::addColumn<int>("chosenPage");   // -1: the action saves; otherwise the page it chooses
        QTest::addColumn<bool>("dynamicNone"); // the dynamic action gives none
        QTest::addColumn<int>("expectedPage");
        QTest::addColumn<int>("expectedOnSubmitted");
        QTest::newRow("dynamic none falls back to Next") << -1 << true << 0 << 0;
        QTest::newRow("saves and moves on") << -1 << false << 1 << 0;
        // Ending the form leaves the page where it is; the owner starts afresh.
        QTest::newRow("page at the last ends the form") << 2 << false << 0 << 1;
        QTest::newRow("page past the last ends the form") << 7 << false << 0 << 1;
        QTest::newRow("page before the last moves there") << 1 << false << 1 << 0;
    }
    void specialPageActions()
    {
        QFETCH(int, chosenPage);
        QFETCH(bool, dynamicNone);
        QFETCH(int, expectedPage);
        QFETCH(int, expectedOnSubmitted);
        int actionCalls = 0;
        PageAction special;
        special.name = "Save and continue";
        const FormAction action = [&actionCalls, chosenPage](SubmissionPtr) -> ActionResult {
            ++actionCalls;
            if (chosenPage < 0)
                return later(AddSubmissionResult::success);
            return pageLater(chosenPage);
        };
        special.dynamicAction = [action, dynamicNone](const ValueMap &) { return dynamicNone ? FormAction() : action; };
        Fixture f({.specialPageActions = QMap<int, PageAction>{{0, special}}});
        f.type("Name", "Ana");
        f.type("Reason", "r");
        if (dynamicNone) {
            QCOMPARE(f.buttons(), QStringList{"Next"});
            return;
        }
        QCOMPARE(f.buttons(), QStringList{"Save and continue"});
        f.submitWith(f.button("Save and continue"));
        QCOMPARE(actionCalls, 1);
        QCOMPARE(f.editor->pageIndex(), expectedPage);
        QCOMPARE(f.onSubmittedCalls, expectedOnSubmitted);
        QCOMPARE(f.snack(), chosenPage < 0 ? QString("Form Saved.\nUploading ...") : QString("Saving data..."));
    }

    void pageActionMessage_data()
    {
        QTest::addColumn<bool>("filled");
        QTest::newRow("valid page") << true;
        QTest::newRow("invalid page") << false;
    }
    void pageActionMessage()
    {
        QFETCH(bool, filled);
        int actionCalls = 0;
        PageAction special;
        special.name = "Add";
        special.message = "Added to the register";
        special.action = [&actionCalls](SubmissionPtr) -> ActionResult {
            ++actionCalls;
            return later(AddSubmissionResult::success);
        };
        Fixture f({.specialPageActions = QMap<int, PageAction>{{0, special}}});
        f.type("Name", "Ana");
        if (filled)
            f.type("Reason", "r");
        QString dialogText;
        // Read while the dialog is open, whatever has the focus (a window
        // manager may not have given it to the dialog yet).
        DialogHooks::beforeNextAnswer([&dialogText](QDialog *d) {
            if (d->objectName() == "submissionMessage")
                dialogText = d->findChild<QLabel *>("message")->text();
        });
        DialogHooks::answerNext("DONE");
        f.submitWith(f.button("Add"));
        if (!filled) {
            QCOMPARE(actionCalls, 0);
            QCOMPARE(f.snack(), QString("Required data missing"));
            QCOMPARE(f.editor->pageIndex(), 0);
            return;
        }
        QCOMPARE(actionCalls, 1);
        QCOMPARE(f.editor->pageIndex(), 1);
        QCOMPARE(f.onSubmittedCalls, 0);
        QCOMPARE(dialogText, QString("Added to the register"));
    }

    void submitSequence()
    {
        QStringList messages;
        data_manager::setMessageContext([&](const QString &text, std::chrono::milliseconds) { messages << text; });
        bool postRan = false;
        FormOptions options;
        options.submissionMessge = "Thank you";
        options.postSubmission = [&postRan](QWidget *context, SubmissionPtr s) -> QCoro::Task<void> {
            // Runs on the packed submission, while the editor shows its spinner.
            postRan = s->data().value("Kinds") == Value("Cuts`Burns") && context->findChild<EditForm *>()->loading();
            co_return;
        };
        Fixture f(std::move(options), false);
        f.type("Name", "Ana");
        f.type("Reason", "r");
        // A value in its editing form, packed on submit.
        f.controller->submission->data().insert("Kinds", ValueList{"Cuts", "Burns"});
        DialogHooks::answerNext("DONE");
        QSignalSpy finished(f.editor, &EditForm::submitFinished);
        f.button("Submit")->click();
        QVERIFY(finished.count() || finished.wait(5000));
        QVERIFY(!f.editor->loading());
        QCOMPARE(f.submitted.size(), 1);
        QVERIFY(postRan);
        QCOMPARE(f.onSubmittedCalls, 1);
        QCOMPARE(f.snack(), QString("Form Saved.\nUploading ..."));
        // The upload's own result arrives later and is reported by the manager.
        QTRY_VERIFY(messages.contains("Network offline.\nForm saved locally"));
    }

    // A form the store refused stays open with what was typed, the manager
    // reports the failure, and Submit works again once the disk has room.
    void storeRefusalKeepsTheFormOpen()
    {
        QStringList messages;
        data_manager::setMessageContext([&](const QString &text, std::chrono::milliseconds) { messages << text; });
        app->connectivity->isOnline = false;
        Fixture f({}, false);
        f.hook = [](SubmissionPtr s) { return data_manager::addSubmission(s); };
        f.type("Name", "Ana");
        f.type("Reason", "r");
        FaultyVfs &disk = FaultyVfs::install();
        disk.failFrom(1);
        f.submitWith(f.button("Submit"));
        disk.disarm();
        QVERIFY(disk.tripped());
        QVERIFY(!f.editor->loading());
        QCOMPARE(f.onSubmittedCalls, 0);
        QCOMPARE(messages, QStringList({"Something went wrong.\nPlease try again later"}));
        QVERIFY(f.snack() != "Form Saved.\nUploading ...");
        QCOMPARE(f.editor->display()->editorFor("Name")->findChild<QLineEdit *>("textBox")->text(), QString("Ana"));
        QCOMPARE(Ombrel::count(Query("QVLFormSubmission")), 0);

        f.submitWith(f.button("Submit"));
        QCOMPARE(f.onSubmittedCalls, 1);
        QCOMPARE(Ombrel::count(Query("QVLFormSubmission")), 1);
        QTRY_COMPARE(messages.last(), QString("Network offline.\nForm saved locally"));
    }

    // Another submission stored by the same action (a new employee) does not
    // speak for the form: its own refused store keeps it open.
    void onlyItsOwnStoreReportCounts()
    {
        app->connectivity->isOnline = false;
        Fixture f({}, false);
        FaultyVfs &disk = FaultyVfs::install();
        f.hook = [&disk](SubmissionPtr s) { return storeAnotherThenThis(disk, s); };
        f.type("Name", "Ana");
        f.type("Reason", "r");
        f.submitWith(f.button("Submit"));
        disk.disarm();
        QVERIFY(disk.tripped());
        QCOMPARE(f.onSubmittedCalls, 0);
        QVERIFY(f.snack() != "Form Saved.\nUploading ...");
        QCOMPARE(f.editor->display()->editorFor("Name")->findChild<QLineEdit *>("textBox")->text(), QString("Ana"));
        QCOMPARE(Ombrel::count(Query("QVLFormSubmission")), 1);
    }

    void textKeptUntilLeavingIsSubmitted()
    {
        // A suggestion box keeps its text until the user leaves it; Submit takes it even
        // when no focus change tells the box (a window without the activation has none to give).
        Fixture f({}, false);
        f.type("Name", "Ana");
        f.type("Reason", "r");
        const auto where = std::make_shared<AutoCompleteDef>("Where", "Where");
        FormDisplay *display = f.editor->display();
        display->setFields(display->fields() + FieldList{where});
        auto *box = display->editorFor("Where")->findChild<QLineEdit *>("textBox");
        box->setFocus();
        QTest::keyClicks(box, "Quay");
        QVERIFY(f.controller->submission->data().value("Where").isNull());
        f.editor->display()->commitPendingInput();
        QCOMPARE(f.controller->submission->data().value("Where"), Value("Quay"));
    }

    void failingFollowUpStepIsReported()
    {
        FormOptions options;
        options.postSubmission = [](QWidget *, SubmissionPtr) -> QCoro::Task<void> {
            throw std::runtime_error("calendar refused");
            co_return;
        };
        Fixture f(std::move(options), false);
        f.type("Name", "Ana");
        f.type("Reason", "r");
        f.submitWith(f.button("Submit"));
        QVERIFY(!f.editor->loading());
        QCOMPARE(f.submitted.size(), 1);
        QCOMPARE(f.onSubmittedCalls, 1);
        QVERIFY(app->logText().contains("calendar refused"));
        QCOMPARE(f.snack(), QString("Form saved, but a follow-up step failed: calendar refused"));
    }
};

QTEST_MAIN(TestEditForm)
#include "tst_editform.moc"
