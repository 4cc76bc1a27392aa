// The form display and the simple field editors: what each shows, what it
// reports when the user changes it, and what it refuses.

#include "CheckboxField.h"
#include "CheckboxFieldDef.h"
#include "ContentFieldDef.h"
#include "DateField.h"
#include "DateFieldDef.h"
#include "DialogHooks.h"
#include "DynamicFieldDef.h"
#include "FormDisplay.h"
#include "HazardField.h"
#include "HazardFieldDef.h"
#include "LinkFieldDef.h"
#include "TextEntryField.h"
#include "TextFieldDef.h"
#include "TitleFieldDef.h"
#include "ValuePrinting.h"
#include "WidgetTestSupport.h"
#include "form_fields.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace ombrel;

namespace {

// Collects what a field reports, in call order, as pairs of field ID and value. The callback from
// update() holds a pointer to this object, so it must stay in place and outlive the element it is
// given to. The tests declare it before the element, and locals are destroyed in reverse order.
struct Reported
{
    QList<std::pair<QString, Value>> changes;
    form_fields::FieldUpdate update()
    {
        return [this](const QString &id, const Value &v) { changes.append({id, v}); };
    }
};

// The cast gives null when the element's editor is of another type, so asking for the exact editor
// class also checks which editor the field built.
template <typename Editor>
Editor *editorIn(QWidget *element)
{
    return qobject_cast<Editor *>(editorOf(element));
}

// Only the fields and the options matter to these tests; the remaining constructor arguments are
// fixed or empty.
FormDefinition formOf(FieldList fields, FormOptions options = {})
{
    return FormDefinition(QStringLiteral("Test form"), QStringLiteral("TestForm"), fields, {}, std::function<SubmissionList()>{}, {}, false,
                          std::move(options));
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data supplies the rows for
// the slot it is named after, which then runs once per row.
class TestSimpleFields : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test and every data row, including one that stopped at a failed check.
    // Without it, an answer queued for a dialog that never opened would be used up by a later row.
    void cleanup() { DialogHooks::clear(); }

    void readOnlyElements()
    {
        const FieldList fields = {std::make_shared<TitleFieldDef>("Site", QString(), TitleFieldDefSettings{"Where"}),
                                  std::make_shared<TextFieldDef>("Name", "Name"),
                                  std::make_shared<TextFieldDef>("Notes", "Notes"),
                                  std::make_shared<TextFieldDef>("Internal", "Internal"),
                                  std::make_shared<TextFieldDef>("Secret", "Secret")};
        // The two ways to drop a field are set up side by side: Secret through a callback that is
        // asked by ID, Internal through a fixed list. The checks below show that they differ once
        // the form is editable.
        const FormDefinition definition = formOf(
            fields, {.excludeField = [](const QString &id, const ValueMap &) { return id == "Secret"; },
                     .ignoreFields = {"Internal"}});
        // Notes is left without a value on purpose. Internal and Secret do have values, so their
        // absence from the list cannot be put down to being empty.
        ValueMap data{{"Name", "Ana"}, {"Internal", "x"}, {"Secret", "y"}};
        // Of the five fields, Internal is ignored and Secret excluded, which leaves Site, Name and
        // Notes at indexes 0, 1 and 2.
        const QList<QWidget *> readOnly = form_fields::getFields(fields, data, {}, 10, true, &definition);
        // Excluded and ignored fields are left out; a field with no value keeps an empty slot; the title stays.
        QCOMPARE(readOnly.size(), 3);
        QVERIFY(editorIn<QWidget>(readOnly[0]));
        QCOMPARE(readOnly[0]->findChild<QLabel *>("title")->text(), QString("Site"));
        QCOMPARE(readOnly[1]->findChild<QLabel *>("fieldTitle")->text(), QString("Name"));
        QCOMPARE(readOnly[1]->findChild<QLabel *>("text")->text(), QString("Ana"));
        // The empty slot is named after the field's ID and takes no height, so positions in the
        // list still match the fields while nothing shows.
        QCOMPARE(readOnly[2]->objectName(), QString("emptyField_Notes"));
        QCOMPARE(readOnly[2]->height(), 0);

        // Editing keeps the ignored field; exclusion still applies.
        const QList<QWidget *> editing = form_fields::getFields(fields, data, {}, 10, false, &definition);
        // Site, Name, Notes and Internal remain, so Internal is found at index 3; only Secret is
        // gone.
        QCOMPARE(editing.size(), 4);
        QCOMPARE(editorOf(editing[3])->definition()->id(), QString("Internal"));
        qDeleteAll(readOnly);
        qDeleteAll(editing);
    }

    void noValidationMakesCopies()
    {
        // A required field with no data is the case that must fail validation, so a pass below can
        // only come from the switch that turns validation off.
        const auto name = std::make_shared<TextFieldDef>("Name", "Name", TextFieldDefSettings{.required = true});
        ValueMap data;
        std::unique_ptr<QWidget> blank(form_fields::getField(name, data, {}, 2, false, nullptr, true));
        FormFieldWidget *editor = editorOf(blank.get());
        QVERIFY(editor->validate());
        // Turning validation off works on a copy of the definition. Definitions are shared
        // pointers, so a change made in place would reach every other user of the same field.
        QVERIFY(editor->definition() != name);
        QVERIFY(name->required()); // the shared definition is untouched
        // The same definition used again without the switch still refuses an empty value, which
        // shows that the first call left nothing behind.
        std::unique_ptr<QWidget> checked(form_fields::getField(name, data, {}, 2, false));
        QVERIFY(!editorOf(checked.get())->validate());
    }

    void textEntry()
    {
        const auto name = std::make_shared<TextFieldDef>("Name", "Name",
                                                          TextFieldDefSettings{.required = true, .maxLength = 10});
        Reported reported;
        ValueMap data;
        std::unique_ptr<QWidget> element(form_fields::getField(name, data, reported.update(), 10, false));
        auto *editor = editorIn<TextEntryField>(element.get());
        auto *box = element->findChild<QLineEdit *>("textBox");
        // validate() returns the result and also sets the message that shownError() reads, so it
        // has to be called first.
        QVERIFY(!editor->validate());
        QCOMPARE(editor->shownError(), std::optional<QString>("Name is required"));
        QTest::keyClicks(box, "  ");
        QVERIFY(editor->validate()); // spaces are text
        // The two spaces already take up part of the limit of 10, so only the first 8 of these 15
        // characters fit, giving "  Ana Smit". The 7 refused keys report nothing: 2 + 8 makes the
        // 10 changes counted at the end.
        QTest::keyClicks(box, "Ana Smith Jones");
        QCOMPARE(box->text(), QString("  Ana Smit"));
        QCOMPARE(element->findChild<QLabel *>("counter")->text(), QString("10/10"));
        QCOMPARE(reported.changes.last(), std::make_pair(QString("Name"), Value("  Ana Smit")));
        // Every keystroke reports the whole text.
        QCOMPARE(reported.changes.size(), 10);
    }

    void textShownFromStoredForms_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("text") << Value("Harbour") << "Harbour";
        // The items of a list are joined with a carriage return and line feed between them.
        QTest::newRow("list") << Value(ValueList{"a", "b"}) << "a\r\nb";
        QTest::newRow("none") << Value() << "";
        // A number is not turned into text; it shows the same empty text as no value.
        QTest::newRow("number") << Value(3) << "";
    }
    void textShownFromStoredForms()
    {
        QFETCH(Value, value);
        QFETCH(QString, shown);
        QCOMPARE(TextEntryField::shownText(value), shown);
        // Three lines make the editor use a multi-line box, which is why the lookup below is for
        // QPlainTextEdit and not QLineEdit.
        const auto notes = std::make_shared<TextFieldDef>("Notes", "Notes", TextFieldDefSettings{.lines = 3});
        TextEntryField editor(notes, value, false, {});
        // QPlainTextEdit hands its text back with plain line feeds, so the expected text is
        // converted first. The conversion is done on a copy because replace() changes the string
        // it is called on.
        QCOMPARE(editor.findChild<QPlainTextEdit *>("textBox")->toPlainText(), QString(shown).replace("\r\n", "\n"));
    }

    void checkbox()
    {
        const auto box = std::make_shared<CheckboxFieldDef>("Trained", "Trained",
                                                            CheckboxFieldDefSettings{.message = QString("Keep card")});
        Reported reported;
        // A stored 1 counts as ticked, as does the text "yes" further down, while the editor
        // itself reports true or false.
        ValueMap data{{"Trained", 1}};
        std::unique_ptr<QWidget> element(form_fields::getField(box, data, reported.update(), 10, false));
        // isVisible() is false for any child of a window that has not been shown, so the message
        // checks below need this call.
        element->show();
        auto *editor = editorIn<CheckboxField>(element.get());
        QVERIFY(editor->ticked());
        QVERIFY(element->findChild<QLabel *>("message")->isVisible());
        QTest::mouseClick(editor->row(), Qt::LeftButton);
        // Comparing the whole list checks that one click gives exactly one report. The outer
        // brackets keep the commas in the braces from splitting the macro's arguments.
        QCOMPARE(reported.changes, (QList<std::pair<QString, Value>>{{"Trained", false}}));
        QVERIFY(!element->findChild<QLabel *>("message")->isVisible());
        QTest::keyClick(editor->row(), Qt::Key_Space);
        QCOMPARE(reported.changes.last().second, Value(true));

        // Read-only rows ignore taps.
        ValueMap stored{{"Trained", "yes"}};
        std::unique_ptr<QWidget> shown(form_fields::getField(box, stored, reported.update(), 10, true));
        auto *readOnly = editorIn<CheckboxField>(shown.get());
        QVERIFY(readOnly->ticked());
        // The count stays at the 2 changes made by the click and the space key above, although
        // this element was given the same callback.
        QTest::mouseClick(readOnly->row(), Qt::LeftButton);
        QCOMPARE(reported.changes.size(), 2);
    }

    void dateReadOnly_data()
    {
        // The input type travels through the table as an int and is cast back to InputType in the
        // test.
        QTest::addColumn<int>("type");
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << int(InputType::date) << Value() << "-";
        QTest::newRow("time text") << int(InputType::time) << Value("14:30") << "2:30PM";
        // With the date type the stored time of 14:30 is left out of the text; the "both" row
        // below shows the date and the time.
        QTest::newRow("stored date") << int(InputType::date) << Value("2024-03-05T14:30:00.000")
                                     << "Tuesday, March 5, 2024";
        QTest::newRow("both") << int(InputType::both) << Value(DateTime::local(2024, 3, 5, 9, 5))
                              << "Tuesday, March 5, 2024 at 9:05AM";
        // Text that cannot be read as a date is shown as it stands, so stored data stays visible.
        QTest::newRow("unreadable text kept") << int(InputType::date) << Value("soon") << "soon";
    }
    void dateReadOnly()
    {
        QFETCH(int, type);
        QFETCH(Value, value);
        QFETCH(QString, shown);
        const auto def = std::make_shared<DateFieldDef>("When", "When", DateFieldDefSettings{.inputType = InputType(type)});
        DateField editor(def, value, true, {});
        QCOMPARE(editor.findChild<QLabel *>("text")->text(), shown);
    }

    // The answers and typed lists run in step, one entry for each dialog the picker opens. A null
    // value in the reported column means that the pick must report nothing.
    void datePickers_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<Value>("reported");
        QTest::newRow("date") << int(InputType::date) << QStringList{"OK"} << QStringList{"2024-03-05"}
                              << Value(DateTime::local(2024, 3, 5));
        // A time has no day of its own, so it is stored on 1 January of year 0: 14:30 becomes
        // 0000-01-01 14:30.
        QTest::newRow("time on day one of year 0") << int(InputType::time) << QStringList{"OK"} << QStringList{"14:30"}
                                                   << Value(DateTime::local(0, 1, 1, 14, 30));
        QTest::newRow("both") << int(InputType::both) << QStringList{"OK", "OK"} << QStringList{"2023-12-31", "07:15"}
                              << Value(DateTime::local(2023, 12, 31, 7, 15));
        QTest::newRow("date cancelled") << int(InputType::date) << QStringList{"Cancel"} << QStringList{"2024-03-05"}
                                        << Value();
        // The date has already been accepted when the time dialog is dismissed, yet the whole pick
        // is dropped and no half-filled value is reported.
        QTest::newRow("time cancelled after the date") << int(InputType::both) << QStringList{"OK", "dismiss"}
                                                       << QStringList{"2024-03-05", "10:00"} << Value();
        // Outside 1900 to 2100 the typed date is refused and the picker keeps its start, today.
        const QDate today = QDate::currentDate();
        QTest::newRow("before 1900 refused") << int(InputType::date) << QStringList{"OK"} << QStringList{"1850-01-01"}
                                             << Value(DateTime::local(today.year(), today.month(), today.day()));
    }
    void datePickers()
    {
        QFETCH(int, type);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, typed);
        QFETCH(Value, reported);
        const auto def = std::make_shared<DateFieldDef>("When", "When",
                                                        DateFieldDefSettings{.required = true, .inputType = InputType(type)});
        // Declared before the window because the callback refers to it. The window owns the editor
        // and is destroyed first, so the callback cannot outlive the list.
        QList<Value> changes;
        QWidget window;
        auto *editor = new DateField(def, Value(), false, [&](const Value &v) { changes.append(v); }, &window);
        window.show();
        // Text and answers are queued before pick() is called, as its dialogs take them while it
        // runs. An input type of "both" needs two pairs, the date first and then the time.
        for (int i = 0; i < answers.size(); ++i) {
            DialogHooks::typeNext(typed.value(i));
            DialogHooks::answerNext(answers[i]);
        }
        bool done = false;
        // pick() is a coroutine that finishes only after its dialogs are answered. QTRY_VERIFY
        // keeps the event loop running until the flag is set, or fails when its time runs out.
        QCoro::connect(editor->pick(), &window, [&] { done = true; });
        QTRY_VERIFY(done);
        // After a cancelled pick the field still has no value, so the required check fails with
        // its message.
        if (reported.isNull()) {
            QVERIFY(changes.isEmpty());
            QVERIFY(!editor->validate());
            QCOMPARE(editor->shownError(), std::optional<QString>("Please enter some text"));
            return;
        }
        // One pick gives one report, even when the date and the time came from two dialogs.
        QCOMPARE(changes, QList<Value>{reported});
        QVERIFY(editor->validate());
        QVERIFY(!editor->box()->text().isEmpty());
    }

    // Tab leaves a date box for the next field: the picker button beside it
    // takes no keyboard focus, where typed text would be lost.
    void tabLeavesTheDateBoxForTheNextField()
    {
        const auto def = std::make_shared<DateFieldDef>("When", "When", DateFieldDefSettings{});
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *editor = new DateField(def, Value(), false, [](const Value &) {}, &window);
        column->addWidget(editor);
        // Created after the editor, since Qt's default tab order follows the order in which
        // widgets are made. The picker button, were it to take focus, would come before this box.
        auto *next = new QLineEdit(&window);
        next->setObjectName("next");
        column->addWidget(next);
        window.show();
        QApplication::setActiveWindow(&window);
        // Keyboard focus is only given to widgets in the active window, so the test waits for that
        // before it sets focus and sends Tab.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *box = editor->findChild<QLineEdit *>("dateBox");
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }

    void typedDates_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Value>("stored");
        QTest::addColumn<QString>("shown");
        const int date = int(InputType::date);
        const int time = int(InputType::time);
        QTest::newRow("date") << date << "2027-02-01" << Value(DateTime::local(2027, 2, 1)) << "yyyy-MM-dd";
        QTest::newRow("time") << time << "14:30" << Value(DateTime::local(0, 1, 1, 14, 30)) << "HH:mm";
        // A field with both parts is typed in the long form that it also displays: 9:05PM is
        // stored as 21:05.
        QTest::newRow("both") << int(InputType::both) << "Monday, February 1, 2027 at 9:05PM"
                              << Value(DateTime::local(2027, 2, 1, 21, 5)) << "Weekday, Month d, yyyy at h:mmAM";
        QTest::newRow("other order refused") << date << "01/02/2027" << Value()
                                             << "Please enter the date as yyyy-MM-dd";
        // This has the right shape, but February has no 30th day. It is refused and not rolled
        // over into March.
        QTest::newRow("no such day refused") << date << "2027-02-30" << Value()
                                             << "Please enter the date as yyyy-MM-dd";
        // The whole text has to match the format; a readable date at its start is not enough.
        QTest::newRow("trailing text refused") << date << "2027-02-01 noon" << Value()
                                               << "Please enter the date as yyyy-MM-dd";
        QTest::newRow("no such hour refused") << time << "25:00" << Value() << "Please enter the time as HH:mm";
    }
    // `shown` is the placeholder for a readable entry and the message under the field otherwise.
    void typedDates()
    {
        QFETCH(int, type);
        QFETCH(QString, typed);
        QFETCH(Value, stored);
        QFETCH(QString, shown);
        const auto def = std::make_shared<DateFieldDef>("When", "When",
                                                        DateFieldDefSettings{.required = true, .inputType = InputType(type)});
        QList<Value> changes;
        QWidget window;
        auto *editor = new DateField(def, Value(), false, [&](const Value &v) { changes.append(v); }, &window);
        window.show();
        auto *box = editor->findChild<QLineEdit *>("dateBox");
        QVERIFY(box);
        box->setFocus();
        QTest::keyClicks(box, typed);
        // Return is what commits the entry. The list compared below holds a single change, so the
        // keystrokes before it report nothing.
        QTest::keyClick(box, Qt::Key_Return);
        if (stored.isNull()) {
            QVERIFY(changes.isEmpty());
            // The message is read before validate() is called, so it comes from the refused entry
            // itself and not from the required check.
            QCOMPARE(editor->shownError(), std::optional<QString>(shown));
            QVERIFY(!editor->validate());
            return;
        }
        QCOMPARE(box->placeholderText(), shown);
        QCOMPARE(changes, QList<Value>{stored});
        // Accepted text is left in the box just as it was typed, so the format that is read is
        // also the format that is shown.
        QCOMPARE(box->text(), typed);
        QVERIFY(editor->validate());
    }

    void pickerTakesEveryTypedPart_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Value>("picked");
        QTest::newRow("later year") << "2027-02-01" << Value(DateTime::local(2027, 2, 1));
        QTest::newRow("earlier year") << "1999-12-31" << Value(DateTime::local(1999, 12, 31));
    }
    // Everything selected in the picker's box, then a whole date typed over it.
    void pickerTakesEveryTypedPart()
    {
        QFETCH(QString, typed);
        QFETCH(Value, picked);
        const auto def = std::make_shared<DateFieldDef>("When", "When");
        QList<Value> changes;
        QWidget window;
        // Starts from 17 May 2026, so the year, month and day all differ from both typed dates. A
        // part that failed to take the typing would show up in the picked value.
        auto *editor = new DateField(def, Value(DateTime::local(2026, 5, 17)), false,
                                     [&](const Value &v) { changes.append(v); }, &window);
        window.show();
        // The hook gets the open dialog before its answer is given. The box is looked up inside
        // that dialog because the field's own box has the same object name, "dateBox".
        DialogHooks::beforeNextAnswer([typed](QDialog *dialog) {
            auto *box = dialog->findChild<QWidget *>("dateBox");
            box->setFocus();
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, typed);
        });
        DialogHooks::answerNext("OK");
        bool done = false;
        QCoro::connect(editor->pick(), &window, [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(changes, QList<Value>{picked});
    }

    void titlesShowAmpersands_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link button") << "link";
        QTest::newRow("text box label") << "text";
        QTest::newRow("date box label") << "date";
    }
    void titlesShowAmpersands()
    {
        QFETCH(QString, kind);
        // Qt takes a single ampersand in a button or in a label with a buddy as a shortcut mark,
        // so an unescaped "H&S" would be drawn as "HS". The comparison therefore uses the text as
        // drawn and not what text() returns.
        const QString title = "H&S Manager";
        FieldDefPtr field;
        if (kind == "link")
            field = std::make_shared<LinkFieldDef>(title, "https://example.com/");
        else if (kind == "text")
            field = std::make_shared<TextFieldDef>(title, "Manager");
        else
            field = std::make_shared<DateFieldDef>(title, "Since");
        ValueMap data;
        const QList<QWidget *> elements = form_fields::getFields({field}, data, {}, 10, false);
        QStringList drawn;
        for (const QAbstractButton *b : elements[0]->findChildren<QAbstractButton *>()) {
            // Buttons without text are passed over, so they add no empty entry to the list.
            if (!b->text().isEmpty())
                drawn << testsupport::drawnText(b->text());
        }
        for (const QLabel *l : elements[0]->findChildren<QLabel *>()) {
            // A label treats the ampersand as a shortcut mark only when it has a buddy, so these
            // are the labels at risk.
            if (l->buddy())
                drawn << testsupport::drawnText(l->text());
        }
        // Exactly one entry is expected, so a title that is missing or drawn twice fails as well.
        QCOMPARE(drawn, QStringList{title});
        qDeleteAll(elements);
    }

    void hazardLevels_data()
    {
        QTest::addColumn<Value>("level");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("advice");
        const QString next = "Go to the next page to determine which controls are needed to manage this hazard.";
        QTest::newRow("low") << Value("Low") << QColor("#4CAF50")
                             << "No further action required. Please click submit to save a copy.";
        QTest::newRow("medium") << Value("Medium") << QColor("#FFC107") << next;
        // The mixed spellings, "HIGH" here and "extreme" below, show that levels are matched
        // without regard to case.
        QTest::newRow("high") << Value("HIGH") << QColor("#FF9800") << next;
        QTest::newRow("extreme") << Value("extreme") << QColor("#F44336") << next;
        QTest::newRow("none") << Value() << QColor(Qt::black) << "";
        // An unknown level gets the same black as no level, but it still gets the advice to go on;
        // only a missing level has none.
        QTest::newRow("other") << Value("Unknown") << QColor(Qt::black) << next;
    }
    void hazardLevels()
    {
        QFETCH(Value, level);
        QFETCH(QColor, colour);
        QFETCH(QString, advice);
        QCOMPARE(HazardField::colourFor(level), colour);
        HazardField editing(std::make_shared<HazardFieldDef>(nullptr), level, false, {});
        QCOMPARE(editing.findChild<QLabel *>("advice")->text(), advice);
        // The level is shown as stored, so "HIGH" stays in capitals although it is matched like
        // "High".
        QCOMPARE(editing.findChild<QLabel *>("level")->text(), level.isNull() ? QString() : level.toText());
        HazardField readOnly(std::make_shared<HazardFieldDef>(nullptr), level, true, {});
        // The read-only field has no advice label at all, not just an empty one.
        QVERIFY(!readOnly.findChild<QLabel *>("advice"));
    }

    void displayStoresChangesAndComputes()
    {
        const auto first = std::make_shared<TextFieldDef>("First", "First");
        const auto last = std::make_shared<TextFieldDef>("Last", "Last");
        // Works from the form's whole data map. A missing part counts as empty text but the space
        // is still added, which is why the first result below is "Ana " with a space at its end.
        const auto full = std::make_shared<DynamicFieldDef>("Full name", "FullName", [](const ValueMap &d) {
            return Value(d.value("First").toStringValue() + " " + d.value("Last").toStringValue());
        });
        // The display and the test share this submission, so edits made through the boxes can be
        // read straight from its data.
        auto submission = std::make_shared<QVLFormSubmission>(QStringLiteral("TestForm"));
        submission->setData(ValueMap{{"First", "Ana"}});
        FormDisplay display({first, last, full}, submission, 10, {}, false);
        // Built: the computed value is written into the data, to be stored with it.
        QCOMPARE(submission->data().value("FullName"), Value("Ana "));
        auto *lastBox = display.editorFor("Last")->findChild<QLineEdit *>("textBox");
        // The pointer is kept so that a later lookup can be compared with it; a different box
        // would mean that the editors had been rebuilt, losing focus and cursor position.
        QLineEdit *firstBox = display.editorFor("First")->findChild<QLineEdit *>("textBox");
        QTest::keyClicks(lastBox, "Smith");
        QCOMPARE(submission->data().value("Last"), Value("Smith"));
        QCOMPARE(submission->data().value("FullName"), Value("Ana Smith"));
        QCOMPARE(display.editorFor("FullName")->findChild<QLabel *>("value")->text(), QString("Ana Smith"));
        // Typing rebuilt nothing.
        QCOMPARE(display.editorFor("First")->findChild<QLineEdit *>("textBox"), firstBox);
        // A value set elsewhere reaches its editor on the next refresh.
        submission->data().insert("First", "Ben");
        display.refresh();
        QCOMPARE(firstBox->text(), QString("Ben"));
        QCOMPARE(submission->data().value("FullName"), Value("Ben Smith"));
    }

    void contentAndLinks()
    {
        ValueMap data;
        const FieldList fields = {std::make_shared<ContentFieldDef>("<p>Read <b>this</b></p>"),
                                  std::make_shared<LinkFieldDef>("Regulator", "https://regulator.example.com/")};
        const QList<QWidget *> editing = form_fields::getFields(fields, data, {}, 10, false);
        QCOMPARE(editing.size(), 2);
        QVERIFY(editing[0]->findChild<QWidget *>("content"));
        QCOMPARE(editing[1]->findChild<QPushButton *>("link")->text(), QString("Regulator"));
        qDeleteAll(editing);
        // Neither holds a value, so read-only lists give them empty slots.
        const QList<QWidget *> readOnly = form_fields::getFields(fields, data, {}, 10, true);
        // The slot's name is the prefix followed by the field's ID. The content field's ID is
        // empty, so nothing comes after the underscore.
        QCOMPARE(readOnly[0]->objectName(), QString("emptyField_"));
        qDeleteAll(readOnly);
    }
};

// Supplies main() with an application object, which widgets need before they can be created. The
// include after it brings in the generated meta-object code, needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_MAIN(TestSimpleFields)
#include "tst_simple_fields.moc"
