// The choice editor: check-list with an "other" entry, single choice, the
// drop-down that chooses by toggling, adding a new choice, read-only display
// and validation.

#include "CheckboxSet.h"
#include "CheckboxSetDef.h"
#include "DataTestSupport.h"
#include "DialogHooks.h"
#include "WidgetTestSupport.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// Lets a Value travel through QVariant, which the "value" column of validation_data and its QFETCH
// need. The macro has to stand at global scope, so it comes before the namespaces are opened.
Q_DECLARE_METATYPE(ombrel::Value)

using namespace ombrel;
using namespace testsupport;

namespace {

// Texts of a value list, or "none".
QString texts(const Value &v)
{
    // The three shapes stay distinguishable: null gives "none", plain text "Cuts" gives
    // "text:Cuts", a list holding Cuts gives "Cuts", and an empty list gives "". Expected values
    // in the tables below rely on this.
    if (v.isNull())
        return QStringLiteral("none");
    if (!v.isList())
        return QStringLiteral("text:") + v.toText();
    QStringList out;
    for (const Value &item : v.toList())
        out << item.toText();
    return out.join(QStringLiteral(" | "));
}

QStringList comboItems(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Opens the drop-down and clicks the item, as a user does.
void choose(QComboBox *combo, const QString &text)
{
    // findText gives -1 for a missing item. The check below then fails the test but returns from
    // this helper only, so the caller's next lines still run.
    const int row = combo->findText(text);
    QVERIFY2(row >= 0, qPrintable(text));
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    QTRY_VERIFY(view->isVisible());
    // Item rectangles are in viewport coordinates, which is why the click goes to the viewport and
    // not to the view. The list must be on screen first for the rectangle to be laid out.
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_VERIFY(!view->isVisible());
}

} // namespace

class TestCheckboxSet : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> app;
    // Parent of the editors made by editor(), and so their owner; resetting it deletes them.
    std::unique_ptr<QWidget> window;
    // Values the editor's change callback has handed over, oldest first. The tests read both the
    // last value and the count, so a surplus report can fail them.
    QList<Value> reported;

    // Builds a definition from the settings and puts a fresh editor for it in the window. The
    // callback captures this test object, which outlives the window and its editors.
    CheckboxSet *editor(CheckboxSetDef::Settings settings, const Value &value,
                        const QStringList &options = {"Cuts", "Burns", "Falls"}, bool readOnly = false)
    {
        auto def = std::make_shared<CheckboxSetDef>("Injury", "Injury", options, std::move(settings));
        auto *e = new CheckboxSet(def, value, readOnly, [this](const Value &v) { reported << v; }, window.get());
        window->layout()->addWidget(e);
        // The window is already on screen by now, and Qt does not show a child added to a visible
        // parent by itself. Without this the isVisible checks would fail.
        e->show();
        return e;
    }

private slots:
    void init()
    {
        app = std::make_unique<AppFixture>();
        window = columnWindow({500, 600});
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        reported.clear();
    }

    void cleanup()
    {
        // Runs after a failed test too, so hooks left unused do not reach the next one. The window
        // goes before the application fixture, so no editor outlives what the fixture set up.
        DialogHooks::clear();
        window.reset();
        app.reset();
    }

    void otherEntryFollowsTheSpecifyOtherBox()
    {
        CheckboxSet *e = editor({.other = QStringLiteral("Other")}, Value());
        auto *otherBox = e->findChild<QCheckBox *>("otherBox");
        auto *specify = e->findChild<QLineEdit *>("specifyOther");
        QVERIFY(otherBox && specify);
        QCOMPARE(otherBox->text(), QStringLiteral("Other"));
        QVERIFY(!specify->isVisible());

        e->findChild<QCheckBox *>("checkBox_Cuts")->click();
        otherBox->click();
        // Ticking the box stores the bare label "Other" as an entry of its own, even while the
        // text box is still empty.
        QCOMPARE(texts(reported.last()), QStringLiteral("Cuts | Other"));
        QVERIFY(specify->isVisible());

        specify->setFocus();
        QTest::keyClicks(specify, "glass");
        // Typed text becomes a further entry, "Other: " plus the text, beside the bare "Other".
        // The focus check after it guards against an editor that rebuilds its boxes on a report,
        // which would cut the typing short.
        QCOMPARE(texts(reported.last()), QStringLiteral("Cuts | Other | Other: glass"));
        QVERIFY(specify->hasFocus());

        specify->selectAll();
        QTest::keyClick(specify, Qt::Key_Backspace);
        // With the text emptied, the "Other: ..." entry disappears altogether instead of staying
        // as a bare prefix, while "Other" remains ticked.
        QCOMPARE(texts(reported.last()), QStringLiteral("Cuts | Other"));
        QVERIFY(e->findChild<QCheckBox *>("checkBox_Cuts")->isChecked());
        QVERIFY(!e->findChild<QCheckBox *>("checkBox_Burns")->isChecked());

        otherBox->click();
        QCOMPARE(texts(reported.last()), QStringLiteral("Cuts"));
        QVERIFY(!specify->isVisible());
    }

    void storedOtherTextIsEditedInPlace()
    {
        // The stored text splits at the backticks into Burns, Other and "Other: glass". The last
        // one fills the text box without its prefix, leaving "glass".
        CheckboxSet *e = editor({.other = QStringLiteral("Other")}, Value("Burns`Other`Other: glass"));
        auto *specify = e->findChild<QLineEdit *>("specifyOther");
        QVERIFY(e->findChild<QCheckBox *>("otherBox")->isChecked());
        QVERIFY(e->findChild<QCheckBox *>("checkBox_Burns")->isChecked());
        QCOMPARE(specify->text(), QStringLiteral("glass"));
        specify->setFocus();
        // Puts the cursor behind "glass" with nothing selected, so "es" extends it to "glasses"
        // and does not replace it.
        specify->end(false);
        QTest::keyClicks(specify, "es");
        QCOMPARE(texts(reported.last()), QStringLiteral("Burns | Other | Other: glasses"));
    }

    void singleChoice_data()
    {
        QTest::addColumn<bool>("single");
        QTest::addColumn<QString>("value");
        QTest::newRow("single replaces") << true << "Burns";
        QTest::newRow("several kept") << false << "Cuts | Burns";
    }

    void singleChoice()
    {
        QFETCH(bool, single);
        QFETCH(QString, value);
        CheckboxSet *e = editor({.single = single}, Value());
        e->findChild<QCheckBox *>("checkBox_Cuts")->click();
        e->findChild<QCheckBox *>("checkBox_Burns")->click();
        QCOMPARE(texts(reported.last()), value);
        // A single choice must also untick the earlier box, not just drop it from the reported
        // value.
        QCOMPARE(e->findChild<QCheckBox *>("checkBox_Cuts")->isChecked(), !single);
    }

    void dropdownChoosesByToggling_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("shownAfter");

        // The stored pair matches no option, so it is added as a fourth item to have something to
        // show. Toggling Falls then adds to its parts: Cuts, Burns, Falls are reported as a list,
        // and the shown text is the three joined again.
        QTest::newRow("backtick-joined value is its own item")
            << "Cuts`Burns" << QStringList{"Cuts", "Burns", "Falls", "Cuts`Burns"} << "Cuts`Burns"
            << "Falls" << "Cuts | Burns | Falls" << "Cuts`Burns`Falls";
        // Toggling off the sole choice reports an empty list, which reads "" here; a null value
        // would read "none".
        QTest::newRow("choosing the current choice empties the field")
            << "Cuts" << QStringList{"Cuts", "Burns", "Falls"} << "Cuts" << "Cuts" << "" << "";
        QTest::newRow("empty field") << "" << QStringList{"Cuts", "Burns", "Falls"} << "" << "Falls" << "Falls"
                                     << "Falls";
    }

    void dropdownChoosesByToggling()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, items);
        QFETCH(QString, shown);
        QFETCH(QString, choice);
        QFETCH(QString, after);
        QFETCH(QString, shownAfter);
        // An empty string in the table stands for a null value, not for stored empty text.
        CheckboxSet *e = editor({.dropdown = true}, stored.isEmpty() ? Value() : Value(stored));
        auto *combo = e->findChild<QComboBox *>("dropdown");
        QVERIFY(combo);
        QCOMPARE(comboItems(combo), items);
        QCOMPARE(combo->currentText(), shown);
        choose(combo, choice);
        QCOMPARE(reported.size(), 1);
        QCOMPARE(texts(reported.last()), after);
        QCOMPARE(combo->currentText(), shownAfter);
    }

    void addNewItem_data()
    {
        QTest::addColumn<bool>("dropdown");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reportedValue");
        QTest::addColumn<QString>("message");

        QTest::newRow("drop-down, named") << true << "Done" << "Ladders" << "text:Ladders (new)"
                                          << "Ladders (new) added";
        QTest::newRow("drop-down, cancelled empties the field") << true << "Cancel" << "" << "none" << "";
        // Three spaces count as no name: the field is emptied and addNew is not called, just as
        // after Cancel.
        QTest::newRow("drop-down, blank name empties the field") << true << "Done" << "   " << "none" << "";
        QTest::newRow("check-list, named") << false << "Done" << "Ladders" << "text:Ladders (new)"
                                           << "Ladders (new) added";
        QTest::newRow("check-list, cancelled empties the field") << false << "dismiss" << "" << "none" << "";
    }

    void addNewItem()
    {
        QFETCH(bool, dropdown);
        QFETCH(QString, answer);
        QFETCH(QString, typed);
        QFETCH(QString, reportedValue);
        QFETCH(QString, message);
        QStringList asked;
        CheckboxSetDef::Settings settings{.dropdown = dropdown};
        // The name is taken by value so the coroutine keeps its own copy. The returned name
        // differs from the typed one, which proves that the field stores what addNew gives back.
        settings.addNew = [&asked](QString name) -> QCoro::Task<QString> {
            asked << name;
            co_return name + QStringLiteral(" (new)");
        };
        CheckboxSet *e = editor(settings, Value("Cuts"));
        if (!typed.isEmpty())
            DialogHooks::typeNext(typed);
        // Text and answer are queued before the click, because the dialog they are meant for opens
        // as a result of it.
        DialogHooks::answerNext(answer);
        if (dropdown) {
            auto *combo = e->findChild<QComboBox *>("dropdown");
            QCOMPARE(combo->itemText(combo->count() - 1), QStringLiteral("ADD NEW..."));
            choose(combo, "ADD NEW...");
        } else {
            e->findChild<QPushButton *>("addNew")->click();
        }
        // The report comes after the dialog and the addNew coroutine have finished, so it is
        // waited for.
        QTRY_COMPARE(reported.size(), 1);
        QCOMPARE(texts(reported.last()), reportedValue);
        // An empty message marks the rows where no usable name was given, and there addNew must
        // not have been asked.
        QCOMPARE(asked.size(), message.isEmpty() ? 0 : 1);
        QCOMPARE(snackText(window.get()), message);
        QVERIFY(!window->findChild<QDialog *>("inputDialog") || !window->findChild<QDialog *>("inputDialog")->isVisible());
        if (dropdown) {
            auto *combo = e->findChild<QComboBox *>("dropdown");
            QCOMPARE(combo->currentText(), message.isEmpty() ? QString() : QStringLiteral("Ladders (new)"));
        } else {
            // The new item replaces the stored Cuts and is not added to it; in the cancelled row
            // the field is emptied, so the box is clear there too.
            QVERIFY(!e->findChild<QCheckBox *>("checkBox_Cuts")->isChecked());
        }
    }

    void validation_data()
    {
        QTest::addColumn<bool>("required");
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("error");

        const QString failure = QStringLiteral("Please select a value");
        QTest::newRow("none") << true << Value() << failure;
        QTest::newRow("empty list") << true << Value(ValueList{}) << failure;
        // The marker in first place fails validation even though a real choice follows it.
        QTest::newRow("add-new marker first") << true << Value::fromStringList({"ADD-NEW-ITEM", "Cuts"}) << failure;
        QTest::newRow("a choice") << true << Value::fromStringList({"Cuts"}) << "";
        QTest::newRow("stored text") << true << Value("Cuts`Falls") << "";
        QTest::newRow("not required") << false << Value() << "";
    }

    void validation()
    {
        QFETCH(bool, required);
        QFETCH(Value, value);
        QFETCH(QString, error);
        CheckboxSet *e = editor({.required = required}, value);
        QCOMPARE(bool(e->findChild<QLabel *>("hint")), required);
        if (required)
            QCOMPARE(e->findChild<QLabel *>("hint")->text(), QStringLiteral("Please select at least one"));
        // validate must run before shownError is read, since the tests expect the message as its
        // outcome.
        QCOMPARE(e->validate(), error.isEmpty());
        QCOMPARE(e->shownError().value_or(QString()), error);
        if (required) {
            const QString log = app->logText();
            QVERIFY2(log.contains("validating:" + e->data().toText()), qPrintable(log));
            QVERIFY2(log.contains("other " + e->data().toText()), qPrintable(log));
        }
        if (required && value.isNull()) {
            // The failure goes once a choice is made.
            e->findChild<QCheckBox *>("checkBox_Falls")->click();
            QVERIFY(!e->shownError());
        }
    }

    // Qt button labels take "&" as a shortcut mark and draw "&&" as one "&", so options need
    // escaping to appear as written. The object name and the stored value keep the raw option.
    void optionsShowAmpersands_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("between words") << "my work times & breaks";
        QTest::newRow("inside a word") << "my H&S responsibilities";
        QTest::newRow("doubled") << "A && B";
    }
    void optionsShowAmpersands()
    {
        QFETCH(QString, option);
        CheckboxSet *e = editor({}, Value(), {option});
        auto *box = e->findChild<QCheckBox *>("checkBox_" + option);
        QCOMPARE(drawnText(box->text()), option);
        // Clicking it still stores the option as written.
        box->click();
        QCOMPARE(texts(reported.value(0)), option);
    }

    void readOnlySelection()
    {
        CheckboxSet *e = editor({.other = QStringLiteral("Other")}, Value("Cuts`Nope`Burns`Other: glass"),
                                {"Cuts", "Burns"}, true);
        QStringList shown;
        // Stops at the first missing number, so a gap in the label numbering would shorten the
        // list and fail the comparison.
        for (int i = 0; QLabel *l = e->findChild<QLabel *>(QStringLiteral("selection_%1").arg(i)); ++i)
            shown << l->text();
        // Nope is no option and is left out. The "Other: glass" entry is shown by the part after
        // the colon, leading space included, though it too is logged as not found.
        QCOMPARE(shown, (QStringList{"Cuts", "Burns", " glass"}));
        QVERIFY(!e->findChild<QCheckBox *>());
        const QString log = app->logText();
        QVERIFY2(log.contains("selection not found Nope"), qPrintable(log));
        QVERIFY2(log.contains("selection not found Other: glass"), qPrintable(log));
    }

    void generatorGivesTheOptions()
    {
        int calls = 0;
        auto def = std::make_shared<CheckboxSetDef>(
            "Site", "Site", QStringList{"Old"},
            CheckboxSetDef::Settings{.generator = [&calls] {
                ++calls;
                return QStringList{"North yard", "South yard"};
            }});
        // No parent and never shown: finding children by name needs neither. Declared after the
        // counter that the generator refers to, it is destroyed first.
        CheckboxSet e(def, Value(), false, [](const Value &) {});
        QVERIFY(e.findChild<QCheckBox *>("checkBox_North yard"));
        QVERIFY(e.findChild<QCheckBox *>("checkBox_South yard"));
        QVERIFY(!e.findChild<QCheckBox *>("checkBox_Old"));
        // One call for the whole construction; a generator called per option or per box would
        // raise the count.
        QCOMPARE(calls, 1);
        // Other forms share the definition: it keeps its own list.
        QCOMPARE(def->options(), std::optional<QStringList>(QStringList{"Old"}));
    }
};

QTEST_MAIN(TestCheckboxSet)
#include "tst_checkboxset.moc"
