// The free-text editor with suggestions: only the answer for the text in
// the box is shown, the list opens under or over the box, a chosen
// suggestion or leaving the box gives the value.

#include "AutoComplete.h"
#include "AutoCompleteDef.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

using namespace ombrel;

// A suggestion source whose answers arrive when the test says so.
class HeldAnswers : public QObject
{
    Q_OBJECT
public:
    // Keyed by the exact text typed. A text without an entry is answered with an empty list, since
    // QHash::value() falls back to a default one.
    QHash<QString, QStringList> answers;
    QStringList asked;

    // The returned function holds a bare pointer to this object, so it must outlive the editors
    // that use it. The typed text is taken by value because the coroutine needs its own copy while
    // it is suspended.
    AutoCompleteDef::Suggestions source()
    {
        return [this](QString typed) -> QCoro::Task<QStringList> {
            asked << typed;
            // A release wakes each request still waiting, and one with another text goes back to
            // waiting. With "a" and "ab" pending, released("ab") finishes the second and leaves
            // the first held. A release sent before the question was asked is lost.
            for (;;) {
                const QString released = co_await qCoro(this, &HeldAnswers::released);
                if (released == typed)
                    break;
            }
            co_return answers.value(typed);
        };
    }

signals:
    void released(const QString &typed);
};

namespace {

QStringList shownSuggestions(QAbstractItemView *popup)
{
    QStringList rows;
    // The model may still hold rows while the list is closed, so a hidden list counts as showing
    // nothing.
    if (!popup->isVisible())
        return rows;
    for (int i = 0; i < popup->model()->rowCount(); ++i)
        rows << popup->model()->index(i, 0).data().toString();
    return rows;
}

// The list is a window of its own, reached through the editor's completer.
QAbstractItemView *suggestionList(QWidget *editor)
{
    auto *completer = editor->findChild<QCompleter *>("suggestions");
    return completer ? completer->popup() : nullptr;
}

} // namespace

class TestAutoComplete : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // A second box to move the focus to. The window owns it, so init() sets the pointer anew for
    // each test.
    QLineEdit *elsewhere = nullptr;
    HeldAnswers held;
    QList<Value> reported;

    // Needs the window from init(), which becomes the parent and owner of the editor. Any
    // suggestion source already in the settings is replaced by the held one, and reported values
    // are collected in order of arrival.
    AutoComplete *editor(AutoCompleteDef::Settings settings, const Value &value = Value())
    {
        settings.suggestions = held.source();
        auto def = std::make_shared<AutoCompleteDef>("Location", "Location", std::move(settings));
        auto *e = new AutoComplete(def, value, false, [this](const Value &v) { reported << v; }, window.get());
        window->layout()->addWidget(e);
        // The window is already visible, and Qt does not show a child added later at once. Without
        // this the box could not take the focus straight away.
        e->show();
        return e;
    }

private slots:
    void init()
    {
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        // Room above the box for a list that opens upwards.
        column->addSpacing(300);
        elsewhere = new QLineEdit(window.get());
        elsewhere->setObjectName("elsewhere");
        column->addWidget(elsewhere);
        window->setGeometry(50, 50, 500, 700);
        window->show();
        // Keyboard focus needs an active window, and the tests depend on focus entering and
        // leaving the box.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // The two lists share no entry, so the rows on show tell which answer was used.
        held.answers = {{"a", {"apple", "anchor"}}, {"ab", {"abbey", "abacus", "abseil point"}}};
        held.asked.clear();
        reported.clear();
    }

    void cleanup() { window.reset(); }

    // Both orders must end with the same list, so the expected rows are not part of the data.
    void latestAnswerWins_data()
    {
        QTest::addColumn<QStringList>("releaseOrder");
        QTest::newRow("first answer arrives after the second") << QStringList{"ab", "a"};
        QTest::newRow("answers in order") << QStringList{"a", "ab"};
    }

    void latestAnswerWins()
    {
        QFETCH(QStringList, releaseOrder);
        AutoComplete *e = editor({});
        auto *box = e->findChild<QLineEdit *>("textBox");
        auto *popup = suggestionList(e);
        QVERIFY(box && popup);
        box->setFocus();
        QTest::keyClicks(box, "ab");
        // One question per keystroke, both still unanswered, which is why the list must be closed
        // at this point.
        QCOMPARE(held.asked, (QStringList{"a", "ab"}));
        QVERIFY(!popup->isVisible());
        for (const QString &text : releaseOrder) {
            emit held.released(text);
            // Lets work queued by this answer run before the next one is released, so that the
            // order under test is the real one.
            QCoreApplication::processEvents();
        }
        QCOMPARE(shownSuggestions(popup), (QStringList{"abbey", "abacus", "abseil point"}));
        QCOMPARE(box->text(), QStringLiteral("ab"));
        QVERIFY(reported.isEmpty()); // typing alone reports nothing until the box is left
    }

    // Going back to an empty box must not add a question, and the answer for "a" that comes
    // afterwards no longer matches the box, so no list may open.
    void emptyTextAsksNothing()
    {
        AutoComplete *e = editor({});
        auto *box = e->findChild<QLineEdit *>("textBox");
        box->setFocus();
        QTest::keyClicks(box, "a");
        QTest::keyClick(box, Qt::Key_Backspace);
        emit held.released("a");
        QCOMPARE(held.asked, QStringList{"a"});
        QVERIFY(!suggestionList(e)->isVisible());
    }

    void listOpensBelowOrAbove_data()
    {
        QTest::addColumn<bool>("topOfForm");
        QTest::newRow("top of form: below") << true;
        QTest::newRow("lower on the form: above") << false;
    }

    void listOpensBelowOrAbove()
    {
        QFETCH(bool, topOfForm);
        AutoComplete *e = editor({.topOfForm = topOfForm});
        auto *box = e->findChild<QLineEdit *>("textBox");
        auto *popup = suggestionList(e);
        box->setFocus();
        QTest::keyClicks(box, "a");
        emit held.released("a");
        QTRY_VERIFY(popup->isVisible());
        // Both rectangles are in screen coordinates, as the list is a separate window.
        // QRect::bottom() is top + height - 1: a box at y 350 that is 30 high has its bottom at
        // 379, so a list below must start at 379 or later and one above must end at 350 or
        // earlier.
        const QRect boxRect(box->mapToGlobal(QPoint(0, 0)), box->size());
        const QRect listRect = popup->window()->frameGeometry();
        if (topOfForm)
            QVERIFY2(listRect.top() >= boxRect.bottom(), qPrintable(QString("%1 %2").arg(listRect.top()).arg(boxRect.bottom())));
        else
            QVERIFY2(listRect.bottom() <= boxRect.top(), qPrintable(QString("%1 %2").arg(listRect.bottom()).arg(boxRect.top())));
    }

    void choosingASuggestion_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("arrow keys and Enter") << true;
    }

    void choosingASuggestion()
    {
        QFETCH(bool, byKeyboard);
        AutoComplete *e = editor({});
        auto *box = e->findChild<QLineEdit *>("textBox");
        auto *popup = suggestionList(e);
        box->setFocus();
        QTest::keyClicks(box, "ab");
        emit held.released("ab");
        QTRY_VERIFY(popup->isVisible());
        if (byKeyboard) {
            // The first Down goes to row 0 and the second to row 1, "abacus", the same row the
            // mouse case clicks.
            QTest::keyClick(popup, Qt::Key_Down);
            QTest::keyClick(popup, Qt::Key_Down);
            QTest::keyClick(popup, Qt::Key_Return);
        } else {
            const QRect rect = popup->visualRect(popup->model()->index(1, 0));
            // Item views take mouse events on their viewport, and visualRect() is in viewport
            // coordinates too.
            QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, rect.center());
        }
        QTRY_VERIFY(!popup->isVisible());
        QCOMPARE(box->text(), QStringLiteral("abacus"));
        QCOMPARE(e->data(), Value("abacus"));
        QVERIFY(!reported.isEmpty());
        // Fixes the value of the first report and leaves room for further ones.
        QCOMPARE(reported.first(), Value("abacus"));
    }

    void leavingTheBoxGivesItsText()
    {
        AutoComplete *e = editor({.maxLength = 8}, Value("Dock"));
        auto *box = e->findChild<QLineEdit *>("textBox");
        QCOMPARE(box->text(), QStringLiteral("Dock"));
        box->setFocus();
        // Puts the cursor after "Dock" without selecting it, so the keys append. Four characters
        // are there already, so of " 4 north" just " 4 n" fits.
        box->end(false);
        QTest::keyClicks(box, " 4 north");
        QCOMPARE(box->text(), QStringLiteral("Dock 4 n")); // at most eight characters
        QVERIFY(reported.isEmpty());
        elsewhere->setFocus();
        // Exactly one report is expected for leaving the box, not one per keystroke.
        QTRY_COMPARE(reported.size(), 1);
        QCOMPARE(reported.first(), Value("Dock 4 n"));
        QCOMPARE(e->data(), Value("Dock 4 n"));
    }

    void validation_data()
    {
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("required, empty") << true << "" << "Please enter some text";
        QTest::newRow("required, filled") << true << "Wharf" << "";
        QTest::newRow("optional, empty") << false << "" << "";
    }

    void validation()
    {
        QFETCH(bool, required);
        QFETCH(QString, text);
        QFETCH(QString, error);
        // An empty text is passed as a default Value, so these rows cover a field that was never
        // given a value.
        AutoComplete *e = editor({.required = required}, text.isEmpty() ? Value() : Value(text));
        QCOMPARE(e->validate(), error.isEmpty());
        // An unset error and an empty one are treated alike here.
        QCOMPARE(e->shownError().value_or(QString()), error);
    }

    // Built without settings, callback or parent. The search for a QLineEdit gives no name, so an
    // input box under any name would fail the test.
    void readOnlyShowsTheValue()
    {
        auto def = std::make_shared<AutoCompleteDef>("Location", "Location");
        AutoComplete e(def, Value("Slipway"), true, {});
        QCOMPARE(e.findChild<QLabel *>("value")->text(), QStringLiteral("Slipway"));
        QVERIFY(!e.findChild<QLineEdit *>());
    }
};

// The Q_OBJECT classes are defined in this .cpp, so the moc output has to be included after them.
QTEST_MAIN(TestAutoComplete)
#include "tst_autocomplete.moc"
