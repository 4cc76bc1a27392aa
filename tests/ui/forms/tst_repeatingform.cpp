// The repeating editor: stored rows cleaned, the blank row that starts the
// next one, typing without losing the focus, removal, re-ordering through the
// popup, sub-fields shown by the row's own values, validation of every row.

#include "CheckboxField.h"
#include "CheckboxFieldDef.h"
#include "DialogHooks.h"
#include "ReorderPopup.h"
#include "RepeatingForm.h"
#include "RepeatingFormDef.h"
#include "TextFieldDef.h"

#include <QAbstractButton>
#include <QApplication>
#include <QRegularExpression>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

// Types and clicks in a RepeatingForm and compares three views of it: the rows on screen, the
// value it holds and the values it reports. Tests write their input with rows() and read results
// back as short text through describe() for values and shownRows() for widgets. Widgets are found
// by object names that carry the row index or field name, so the helpers depend on those names.
// Focus decides when rows are rebuilt: a row being typed into is left alone, so tests move the
// focus to a second line edit and then poll for the change.
Q_DECLARE_METATYPE(ombrel::Value)

using namespace ombrel;

namespace {

// Builds the stored form of a value, a list with one map per row; a key left out of a map is a
// missing value, not an empty one.
Value rows(const QList<ValueMap> &maps)
{
    ValueList list;
    for (const ValueMap &m : maps)
        list << Value(m);
    return Value(list);
}

// "Name/Notes" per row, "-" for a missing value; rows joined by "; ".
QString describe(const Value &value)
{
    // A row holding only Name "Gloves" gives "Gloves/-", while a Notes key with empty text would
    // give "Gloves/". An empty list gives an empty string, which is how the tests recognise a
    // value without rows.
    QStringList out;
    for (const Value &row : value.toList()) {
        const ValueMap m = row.toMap();
        QStringList cells;
        for (const char *key : {"Name", "Notes"})
            cells << (m.contains(key) ? m.value(key).toText() : QStringLiteral("-"));
        // Written only if the key is there, so tests that never touch the tick can leave it out of
        // their expected text.
        if (m.contains("Done"))
            cells << QStringLiteral("done=") + m.value("Done").toText();
        out << cells.join(u'/');
    }
    return out.join(QStringLiteral("; "));
}

} // namespace

class TestRepeatingForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Owned by the window and set again in init(); giving it the focus is how a test makes the
    // focus leave a row.
    QLineEdit *elsewhere = nullptr;
    QList<Value> reported;

    RepeatingForm *editor(const Value &value, RepeatingFormDef::Settings settings = {.reorderable = true},
                          bool readOnly = false)
    {
        // Name is the only required field, which is what the validation test relies on. The order
        // of the fields also matters, since stored text is split into them by position.
        const FieldList fields{std::make_shared<TextFieldDef>("Name", "Name", TextFieldDef::Settings{.required = true}),
                               std::make_shared<TextFieldDef>("Notes", "Notes"),
                               std::make_shared<CheckboxFieldDef>("Done", "Done")};
        auto def = std::make_shared<RepeatingFormDef>("Equipment", "Equipment", fields, std::move(settings));
        auto *e = new RepeatingForm(def, value, readOnly, [this](const Value &v) { reported << v; }, window.get());
        window->layout()->addWidget(e);
        e->show();
        return e;
    }

    // Null for an index past the last row, which rowCount() uses as its stop.
    static QWidget *row(QWidget *e, int i) { return e->findChild<QWidget *>(QStringLiteral("row_%1").arg(i)); }

    // Counts up from 0 to the first missing index, so the names must run without a gap. The blank
    // row is included: two stored rows count as 3 when editable and as 2 when read-only.
    static int rowCount(QWidget *e)
    {
        int n = 0;
        while (row(e, n))
            ++n;
        return n;
    }

    // Null if the row is missing, if the field is not shown in it, or if its editor has no text
    // box, so tests can also use it to check that a field is absent.
    static QLineEdit *box(QWidget *e, int i, const QString &field)
    {
        QWidget *r = row(e, i);
        auto *editor = r ? r->findChild<QWidget *>("field_" + field) : nullptr;
        return editor ? editor->findChild<QLineEdit *>("textBox") : nullptr;
    }

    static bool deleteShown(QWidget *e, int i)
    {
        auto *b = e->findChild<QToolButton *>(QStringLiteral("deleteRow_%1").arg(i));
        return b && b->isVisible();
    }

    // What the rows show, as describe() writes a value.
    static QString shownRows(QWidget *e)
    {
        // A missing value and an empty one look the same here, unlike in describe(): the blank row
        // is "/" and a lone Name is "Gloves/". A "?" marks a field without a text box.
        QStringList out;
        for (int i = 0; i < rowCount(e); ++i) {
            QStringList cells;
            for (const char *field : {"Name", "Notes"}) {
                QLineEdit *b = box(e, i, field);
                cells << (b ? b->text() : QStringLiteral("?"));
            }
            out << cells.join(u'/');
        }
        return out.join(QStringLiteral("; "));
    }

private slots:
    void init()
    {
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        elsewhere = new QLineEdit(window.get());
        elsewhere->setObjectName("elsewhere");
        column->addWidget(elsewhere);
        window->resize(600, 800);
        window->show();
        // Qt gives keyboard focus only within an active window, so being merely visible would not
        // do for the focusWidget() checks.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        reported.clear();
    }

    void cleanup()
    {
        // An answer queued by reorder() must not reach a dialog in a later test.
        DialogHooks::clear();
        window.reset();
    }

    void storedRowsAreCleaned_data()
    {
        QTest::addColumn<Value>("stored");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown"); // the rows on screen, the blank row last

        QTest::newRow("empty text: only a blank row") << Value("") << "" << "/";
        QTest::newRow("none: only a blank row") << Value() << "" << "/";
        // Rows are split at "|" and cells at the backtick, in field order, so the third cell is
        // the tick. The word null stays as ordinary text in Notes.
        QTest::newRow("stored text") << Value("Gloves`size 9`false|Boots`null`true") << "Gloves/size 9; Boots/null"
                                     << "Gloves/size 9; Boots/null; /";
        // The second row has only a tick, and the third only an empty text and a null, so both go.
        // The first and last each have one filled text and stay.
        QTest::newRow("rows without a filled value are dropped")
            << rows({{{"Name", Value("Gloves")}},
                     {{"Done", Value(true)}},
                     {{"Name", Value("")}, {"Notes", Value()}},
                     {{"Notes", Value("spare")}}})
            << "Gloves/-; -/spare" << "Gloves/; /spare; /";
    }

    void storedRowsAreCleaned()
    {
        QFETCH(Value, stored);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        RepeatingForm *e = editor(stored);
        // Rows from stored text carry a tick as well, so its part is cut off: "Gloves/size
        // 9/done=..." becomes "Gloves/size 9".
        QCOMPARE(describe(e->data()).remove(QRegularExpression("/done=\\w+")), value);
        QCOMPARE(shownRows(e), shown);
        const int n = rowCount(e);
        for (int i = 0; i < n; ++i)
            QCOMPARE(deleteShown(e, i), i < n - 1); // none on the blank row
        auto *reorder = e->findChild<QPushButton *>("reorder");
        // n counts the blank row, so n - 1 is the number of filled rows. Re-ordering is offered
        // from two of them: Gloves and Boots make n 3 and show the button, a lone blank row makes
        // n 1 and hides it.
        QCOMPARE(reorder->isVisible(), n - 1 >= 2);
        QCOMPARE(reorder->text(), QStringLiteral("Re-Order"));
        // Cleaning stored rows while building the editor is not a change by the user and must not
        // be reported as one.
        QVERIFY(reported.isEmpty());
    }

    void typingIntoTheBlankRowKeepsTheFocus()
    {
        RepeatingForm *e = editor(Value());
        QLineEdit *name = box(e, 0, "Name");
        name->setFocus();
        // A single key first, because the first character is what turns the blank row into a
        // filled one and adds another below it.
        QTest::keyClicks(name, "L");
        QCOMPARE(describe(reported.last()), QStringLiteral("L/-"));
        QCOMPARE(QApplication::focusWidget(), name);
        QCOMPARE(rowCount(e), 2); // a new blank row below
        QTest::keyClicks(name, "adder");
        QCOMPARE(QApplication::focusWidget(), name);
        // Compares the pointer, not the text: the box must be the same widget, since a rebuilt row
        // would lose the focus and the cursor.
        QCOMPARE(box(e, 0, "Name"), name);
        QCOMPARE(describe(reported.last()), QStringLiteral("Ladder/-"));

        // Emptied again: the row stays while it has the focus, the value has no row.
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Backspace);
        QCOMPARE(describe(reported.last()), QString());
        QCOMPARE(QApplication::focusWidget(), name);

        // Goes into the emptied row that was kept, so the value gains its row again.
        QTest::keyClicks(name, "Rope");
        elsewhere->setFocus();
        QTRY_COMPARE(shownRows(e), QStringLiteral("Rope/; /"));
        QCOMPARE(describe(e->data()), QStringLiteral("Rope/-"));
        // Waited for separately, because the text above can already match before the focus change
        // has been dealt with.
        QTRY_VERIFY(deleteShown(e, 0));
        QVERIFY(!deleteShown(e, 1));
    }

    void emptiedRowGoesWhenTheFocusLeaves()
    {
        RepeatingForm *e = editor(rows({{{"Name", Value("Gloves")}}, {{"Name", Value("Boots")}}}));
        QLineEdit *name = box(e, 0, "Name");
        name->setFocus();
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Backspace);
        // The value loses the row at once, while the screen still shows it as "/" in first place;
        // only the focus leaving removes it there.
        QCOMPARE(describe(reported.last()), QStringLiteral("Boots/-"));
        QCOMPARE(shownRows(e), QStringLiteral("/; Boots/; /"));
        elsewhere->setFocus();
        QTRY_COMPARE(shownRows(e), QStringLiteral("Boots/; /"));
    }

    // A row whose only value is a tick counts as empty.
    void tickAloneIsNoRow()
    {
        RepeatingForm *e = editor(Value());
        auto *done = row(e, 0)->findChild<CheckboxField *>("field_Done");
        QVERIFY(done);
        done->row()->click();
        // A change is still reported, but with no rows in it. A row kept for its tick would read
        // "-/-/done=..." here.
        QCOMPARE(describe(reported.last()), QString());
        QTRY_COMPARE(rowCount(e), 1);
        QVERIFY(!deleteShown(e, 0));
    }

    void blankRowIsValidatedOnceFilled()
    {
        RepeatingForm *e = editor(rows({{{"Name", Value("Gloves")}}}));
        QVERIFY(e->validate()); // the blank row's required Name is not checked
        QLineEdit *notes = box(e, 1, "Notes");
        notes->setFocus();
        // Fills only Notes, so the row now counts while its required Name is still empty.
        QTest::keyClicks(notes, "spare pair");
        elsewhere->setFocus();
        QTRY_VERIFY(box(e, 1, "Notes") != notes); // built again with its checks
        QVERIFY(!e->validate());
        // The error must sit on the new row alone; the first row has its Name and stays without
        // one.
        auto *nameEditor = row(e, 1)->findChild<FormFieldWidget *>("field_Name");
        QCOMPARE(nameEditor->shownError(), std::optional<QString>("Name is required"));
        QVERIFY(!row(e, 0)->findChild<FormFieldWidget *>("field_Name")->shownError());
    }

    void deleteRow_data()
    {
        QTest::addColumn<Value>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the only row") << rows({{{"Name", Value("Gloves")}}}) << 0 << "" << "/";
        QTest::newRow("a middle row")
            << rows({{{"Name", Value("A")}}, {{"Name", Value("B")}}, {{"Name", Value("C")}}}) << 1 << "A/-; C/-"
            << "A/; C/; /";
    }

    void deleteRow()
    {
        QFETCH(Value, stored);
        QFETCH(int, index);
        QFETCH(QString, after);
        QFETCH(QString, shown);
        RepeatingForm *e = editor(stored);
        // QPointer turns null if the old box is destroyed, so a new box that happened to get the
        // same address could not be mistaken for it.
        QPointer<QLineEdit> before = box(e, 0, "Name");
        e->findChild<QToolButton *>(QStringLiteral("deleteRow_%1").arg(index))->click();
        QCOMPARE(reported.size(), 1);
        QCOMPARE(describe(reported.last()), after);
        QCOMPARE(describe(e->data()), after);
        QCOMPARE(shownRows(e), shown);
        QVERIFY(box(e, 0, "Name") != before.data()); // the rows are built afresh
        // The last row is the blank one again, also after the only filled row was deleted.
        QVERIFY(!deleteShown(e, rowCount(e) - 1));
    }

    void reorder_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("after"); // empty: nothing reported
        QTest::addColumn<QString>("shown");
        QTest::newRow("save") << "Save" << "B/-; C/-; A/-" << "B/; C/; A/; /";
        QTest::newRow("cancel") << "Cancel" << "" << "A/; B/; C/; /";
    }

    void reorder()
    {
        QFETCH(QString, answer);
        QFETCH(QString, after);
        QFETCH(QString, shown);
        RepeatingForm *e = editor(rows({{{"Name", Value("A")}}, {{"Name", Value("B")}}, {{"Name", Value("C")}}}));
        // Queued before the click, as the popup opens during the click. The answer is given later
        // from the event loop, which leaves time to find the popup and move a row in it.
        DialogHooks::answerNext(answer);
        e->findChild<QPushButton *>("reorder")->click();
        auto *popup = window->findChild<ReorderPopup *>("reorderPopup");
        QVERIFY(popup);
        // The rows are drawn as read-only sub-forms.
        const QList<FormFieldWidget *> drawn = popup->findChildren<FormFieldWidget *>("field_Name");
        QCOMPARE(drawn.size(), 3);
        QVERIFY(std::all_of(drawn.begin(), drawn.end(), [](FormFieldWidget *f) { return f->readOnly(); }));
        // The target is a position between rows, so 3 lies behind the last of three rows, and A,
        // B, C becomes B, C, A.
        popup->onReorder(0, 3); // A to the end, before the answer is given
        if (after.isEmpty()) {
            // The popup may be deleted or merely hidden once cancelled, and either counts as
            // closed. The move made in it must then leave no report and no change on screen.
            QTRY_VERIFY(!window->findChild<ReorderPopup *>("reorderPopup") ||
                        !window->findChild<ReorderPopup *>("reorderPopup")->isVisible());
            QVERIFY(reported.isEmpty());
        } else {
            QTRY_COMPARE(reported.size(), 1);
            QCOMPARE(describe(reported.last()), after);
        }
        QCOMPARE(shownRows(e), shown);
    }

    // A sub-field shown only for some values appears without taking the
    // focus from the box being typed into.
    void includedFieldsFollowTheRow()
    {
        RepeatingFormDef::Settings settings;
        // Asked with the row's current values: Notes is included only while Name is exactly
        // "Other", and the remaining fields are always included.
        settings.includeField = [](const ValueMap &row, const QString &id) {
            return id != QLatin1String("Notes") || row.value("Name").toText() == QLatin1String("Other");
        };
        RepeatingForm *e = editor(Value(), settings);
        QVERIFY(!box(e, 0, "Notes"));
        QLineEdit *name = box(e, 0, "Name");
        name->setFocus();
        QTest::keyClicks(name, "Other");
        QVERIFY(box(e, 0, "Notes"));
        QCOMPARE(QApplication::focusWidget(), name);
        // Leaves "Othe", which no longer matches, so Notes has to go. Its removal is polled for,
        // whereas its appearance above is checked straight after typing.
        QTest::keyClick(name, Qt::Key_Backspace);
        QTRY_VERIFY(!box(e, 0, "Notes"));
        QCOMPARE(QApplication::focusWidget(), name);
    }

    void readOnlyRows()
    {
        RepeatingForm *e = editor(rows({{{"Name", Value("Gloves")}}, {{"Name", Value("Boots")}}}), {}, true);
        // Two stored rows give exactly two, as there is no blank row to type into when read-only.
        QCOMPARE(rowCount(e), 2);
        QVERIFY(!e->findChild<QToolButton *>());
        QVERIFY(!e->findChild<QLineEdit *>());
        QVERIFY(!e->findChild<QPushButton *>("reorder"));
        QCOMPARE(row(e, 1)->findChild<FormFieldWidget *>("field_Name")->data(), Value("Boots"));
    }

    void valueReplacedKeepsTheFocusedRow()
    {
        RepeatingForm *e = editor(rows({{{"Name", Value("A")}}, {{"Name", Value("B")}}}));
        QLineEdit *name = box(e, 0, "Name");
        name->setFocus();
        // The cursor stands at the end of the text, so the box now reads "A1", the same as the
        // first row of the value passed in next.
        QTest::keyClicks(name, "1");
        // Replaces the value from outside during typing. The focused row already agrees with it
        // and must keep its widgets, while the second row has to pick up the new Notes.
        e->syncValue(rows({{{"Name", Value("A1")}}, {{"Name", Value("B")}, {"Notes", Value("added by a hook")}}}));
        QCOMPARE(box(e, 0, "Name"), name);
        QCOMPARE(QApplication::focusWidget(), name);
        QCOMPARE(shownRows(e), QStringLiteral("A1/; B/added by a hook; /"));
    }
};

// Supplies main() with a QApplication. The moc include after it is needed because the Q_OBJECT
// class is defined in a source file, not in a header.
QTEST_MAIN(TestRepeatingForm)
#include "tst_repeatingform.moc"
