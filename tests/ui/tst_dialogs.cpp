// The shared dialogs and small interface pieces, driven through their
// buttons by object name or answered through DialogHooks.

#include "DataTestSupport.h"
#include "DialogHooks.h"
#include "Navigator.h"
#include "ReorderPopup.h"
#include "RoundButton.h"
#include "UIUtil.h"
#include "date_utils.h"
#include "input_dialog.h"
#include "loading_dialog.h"
#include "question_dialog.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

// Lets a Value travel through QVariant, which QFETCH in getFormatted() needs for its column. The
// macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(ombrel::Value)

using namespace ombrel;
using namespace testsupport;

namespace {

// Data rows hold an optional label as a QVariant, and a null one stands for a label that isn't
// given. This turns it into the std::nullopt the dialog functions take.
std::optional<QString> optionalText(const QVariant &v)
{
    return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
}

// -1 for none, else 0 or 1.
int answerCode(const std::optional<bool> &answer)
{
    return answer ? int(*answer) : -1;
}

// The texts of the dialog's push buttons from left to right.
QStringList buttonRow(QDialog *dialog)
{
    // findChildren() returns the buttons by their place in the object tree, which need not be
    // their place on screen. They are sorted by their left edge, mapped to the dialog because
    // buttons may sit in different containers.
    QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    std::sort(buttons.begin(), buttons.end(), [dialog](QPushButton *a, QPushButton *b) {
        return a->mapTo(dialog, QPoint(0, 0)).x() < b->mapTo(dialog, QPoint(0, 0)).x();
    });
    QStringList texts;
    for (QPushButton *b : buttons)
        texts << b->text();
    return texts;
}

// Makes a short list whose order is easy to read: "ABC" becomes the items A, B and C, and joined()
// turns the reordered list back into one word to compare.
QList<QVariant> letters(const QString &text)
{
    QList<QVariant> list;
    for (QChar c : text)
        list << QVariant(QString(c));
    return list;
}

QString joined(const QList<QVariant> &list)
{
    QString out;
    for (const QVariant &v : list)
        out += v.toString();
    return out;
}

// Builds the widget for one item of the reorder popup. The object name carries the item, such as
// row_B, so a test can ask which item a row holds after a move. The label is made without a parent
// and is found inside the popup later.
QWidget *labelRow(const QVariant &item)
{
    auto *label = new QLabel(item.toString());
    label->setObjectName(QStringLiteral("row_") + item.toString());
    return label;
}

// Delivers a mouse event straight to the target, whatever widget lies under the point. That lets a
// drag go on beyond the row where it started, with the local position then outside that row.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &global)
{
    const QPointF local = target->mapFromGlobal(global);
    // A release names the left button as the cause but no longer lists it as held, while a press
    // and a drag do both.
    QMouseEvent event(type, local, local, QPointF(global), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

// Opens each dialog from a plain window and answers it in one of two ways: by pressing its
// buttons, found by object name, or by queueing an answer in DialogHooks before the call. The
// dialog functions return a task. The dialog is already there when they return, so a test first
// inspects it and then waits for the task, which runs the event loop and gives the answer. The
// hooks are shared by the whole process, so init() and cleanup() both empty them, and each data
// row gets a window of its own.
class TestDialogs : public QObject
{
    Q_OBJECT

    QWidget *m_window = nullptr;

private slots:
    void init()
    {
        DialogHooks::clear();
        m_window = new QWidget;
        m_window->resize(480, 640);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanup()
    {
        // An answer left over from a failed test would otherwise be given to the next test's
        // dialog.
        DialogHooks::clear();
        // Child widgets are deleted with their parent, so a dialog that a failed test left open
        // goes too.
        delete m_window;
        m_window = nullptr;
    }

    // An empty press means the Escape key. The answer column uses the codes of answerCode(), so a
    // dismissed dialog (-1) is kept apart from a pressed "no" (0).
    void alertDialog_data()
    {
        QTest::addColumn<QVariant>("negative");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("answer");

        QTest::newRow("yes") << QVariant(QStringLiteral("no")) << QStringList{"no", "yes"} << "yes" << 1;
        QTest::newRow("no") << QVariant(QStringLiteral("no")) << QStringList{"no", "yes"} << "no" << 0;
        QTest::newRow("only positive") << QVariant() << QStringList{"yes"} << "yes" << 1;
        QTest::newRow("dismissed") << QVariant(QStringLiteral("no")) << QStringList{"no", "yes"} << "" << -1;
    }

    void alertDialog()
    {
        QFETCH(QVariant, negative);
        QFETCH(QStringList, buttons);
        QFETCH(QString, press);
        QFETCH(int, answer);

        auto task = UIUtil::alertDialog(m_window, "Confirm delete", "Are you sure you want to delete this form?",
                                        optionalText(negative));
        // No waiting is needed before the search: the call builds and shows the dialog before it
        // first waits for an answer.
        auto *dialog = m_window->findChild<QDialog *>("alertDialog");
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->findChild<QLabel *>("dialogTitle")->text(), QStringLiteral("Confirm delete"));
        QCOMPARE(dialog->findChild<QLabel *>("dialogMessage")->text(),
                 QStringLiteral("Are you sure you want to delete this form?"));
        QCOMPARE(buttonRow(dialog), buttons);
        if (press.isEmpty())
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->findChild<QPushButton *>("dialogButton_" + press), Qt::LeftButton);
        QCOMPARE(answerCode(QCoro::waitFor(std::move(task))), answer);
        // The answer can arrive before the dialog object is gone, so its removal is waited for.
        QTRY_VERIFY(!m_window->findChild<QDialog *>("alertDialog"));
    }

    // The queued answers are used up in the order they were given, one for each dialog. "dismiss"
    // ends a dialog without an answer.
    void hooksAnswerDialogsInTurn()
    {
        DialogHooks::answerNext("no");
        DialogHooks::answerNext("dismiss");
        DialogHooks::answerNext("yes");
        QCOMPARE(answerCode(QCoro::waitFor(UIUtil::alertDialog(m_window, "A", "first"))), 0);
        QCOMPARE(answerCode(QCoro::waitFor(UIUtil::alertDialog(m_window, "A", "second"))), -1);
        QCOMPARE(answerCode(QCoro::waitFor(UIUtil::alertDialog(m_window, "A", "third"))), 1);
    }

    // The expected row has the true answer on the left, then the false one, then Cancel. Cancel
    // gives -1, the same as dismissing, so a caller can't tell those two apart. When no label is
    // given at all, a single OK appears and counts as true.
    void getAnswer_data()
    {
        QTest::addColumn<QVariant>("noLabel");
        QTest::addColumn<QVariant>("yesLabel");
        QTest::addColumn<QVariant>("cancel");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("answer");

        const QVariant none;
        const QVariant cancel(QStringLiteral("Cancel"));
        QTest::newRow("three answers, false")
            << QVariant("Re-try update") << QVariant("Yes Log Out") << cancel
            << QStringList{"Yes Log Out", "Re-try update", "Cancel"} << "Re-try update" << 0;
        QTest::newRow("three answers, true")
            << QVariant("Re-try update") << QVariant("Yes Log Out") << cancel
            << QStringList{"Yes Log Out", "Re-try update", "Cancel"} << "Yes Log Out" << 1;
        QTest::newRow("yes and cancel") << none << QVariant("Delete") << cancel << QStringList{"Delete", "Cancel"}
                                        << "Cancel" << -1;
        QTest::newRow("yes and no") << QVariant("Keep") << QVariant("Replace") << none
                                    << QStringList{"Replace", "Keep"} << "Keep" << 0;
        QTest::newRow("no button given") << none << none << none << QStringList{"OK"} << "OK" << 1;
        QTest::newRow("dismissed") << QVariant("No") << QVariant("Yes") << none << QStringList{"Yes", "No"}
                                   << "dismiss" << -1;
    }

    void getAnswer()
    {
        QFETCH(QVariant, noLabel);
        QFETCH(QVariant, yesLabel);
        QFETCH(QVariant, cancel);
        QFETCH(QStringList, buttons);
        QFETCH(QString, press);
        QFETCH(int, answer);

        // Queued before the dialog opens. The dialog can still be inspected after the call, as the
        // answer is only taken once waitFor() runs the event loop.
        DialogHooks::answerNext(press);
        auto task = question_dialog::getAnswer(m_window, "Log out", "3 submissions are not uploaded yet.",
                                               optionalText(noLabel), optionalText(yesLabel), optionalText(cancel));
        auto *dialog = m_window->findChild<QDialog *>("questionDialog");
        QVERIFY(dialog);
        QCOMPARE(buttonRow(dialog), buttons);
        QVERIFY(dialog->width() <= 400);
        QCOMPARE(answerCode(QCoro::waitFor(std::move(task))), answer);
    }

    void getAnswerShowsItsChildAndLeavesItReadable()
    {
        auto *edit = new QLineEdit;
        // A QPointer turns null when its widget is deleted, which lets the test watch the life of
        // the line edit without touching freed memory.
        QPointer<QLineEdit> child(edit);
        DialogHooks::typeNext("4");
        DialogHooks::answerNext("Share");
        auto task = question_dialog::getAnswer(m_window, "Copies", "How many?", std::nullopt, QStringLiteral("Share"),
                                               QStringLiteral("Cancel"), edit);
        auto *dialog = m_window->findChild<QDialog *>("questionDialog");
        // The dialog takes over the widget passed in, so the caller must not delete it.
        QCOMPARE(edit->parent(), dialog);
        QVERIFY(edit->mapTo(dialog, QPoint(0, 0)).y() > dialog->findChild<QLabel *>("dialogMessage")->y());
        QCOMPARE(answerCode(QCoro::waitFor(std::move(task))), 1);
        // Straight after the answer the widget must still exist, because the caller reads the
        // typed text from it. It goes only when the event loop runs again, so a caller has to read
        // it before waiting for anything else.
        QVERIFY(child);
        QCOMPARE(child->text(), QStringLiteral("4"));
        QTRY_VERIFY(!child); // deleted with the dialog once read
    }

    void showQuestionMessage()
    {
        auto task = question_dialog::showQuestionMessage(m_window, "The file could not be read");
        auto *dialog = m_window->findChild<QDialog *>("questionDialog");
        QCOMPARE(dialog->findChild<QLabel *>("dialogTitle")->text(), QStringLiteral("Error"));
        QCOMPARE(dialog->findChild<QLabel *>("dialogMessage")->text(), QStringLiteral("The file could not be read"));
        QCOMPARE(buttonRow(dialog), QStringList{"OK"});
        // No answer is queued here, so the dialog waits for this click.
        dialog->findChild<QPushButton *>("dialogButton_OK")->click();
        QCOMPARE(answerCode(QCoro::waitFor(std::move(task))), 1);
    }

    // Enter takes the safe answer, which also has the focus: a notice's only
    // button, else the false answer (the log-out warning's "Re-try update"),
    // else Cancel. -1 is no answer.
    void enterTakesTheSafeAnswer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("answer");
        QTest::newRow("error notice") << "notice" << "OK" << 1;
        QTest::newRow("question without buttons") << "bare question" << "OK" << 1;
        QTest::newRow("alert with one button") << "alert" << "OK" << 1;
        QTest::newRow("alert with two buttons") << "choice" << "no" << 0;
        QTest::newRow("log-out warning") << "question" << "Re-try update" << 0;
        QTest::newRow("question with yes and cancel") << "yes or cancel" << "Cancel" << -1;
    }

    void enterTakesTheSafeAnswer()
    {
        QFETCH(QString, kind);
        QFETCH(QString, focused);
        QFETCH(int, answer);
        // Each kind leads to one way of opening a dialog, and the last branch is the log-out
        // question. "choice" and "yes or cancel" leave out the trailing labels, so the "no" and
        // "Cancel" they expect are the functions' defaults.
        QCoro::Task<std::optional<bool>> task =
            kind == "notice"        ? question_dialog::showQuestionMessage(m_window, "The file could not be read")
            : kind == "bare question" ? question_dialog::getAnswer(m_window, "Saved", "Submission saved", std::nullopt,
                                                                   std::nullopt, std::nullopt)
            : kind == "alert"       ? UIUtil::alertDialog(m_window, "Success", "Redeemed", std::nullopt, "OK")
            : kind == "choice"      ? UIUtil::alertDialog(m_window, "Confirm delete", "Delete this form?")
            : kind == "yes or cancel" ? question_dialog::getAnswer(m_window, "Report an issue?", "Send logs?",
                                                                   std::nullopt, QStringLiteral("Report"))
                                    : question_dialog::getAnswer(m_window, "Log out", "3 submissions are not uploaded.",
                                                                 QStringLiteral("Re-try update"),
                                                                 QStringLiteral("Yes Log Out"));
        // Searched for by type alone, since alerts and questions have different object names and
        // the window has just one dialog open.
        auto *dialog = m_window->findChild<QDialog *>();
        QVERIFY(dialog);
        // Keyboard focus can only be read while the dialog is the active window, so activation is
        // waited for before focusWidget() is asked.
        QApplication::setActiveWindow(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
        QVERIFY(button);
        QCOMPARE(button->text(), focused);
        QVERIFY(button->isDefault());
        // The key press may close the dialog and have it deleted soon after. The QPointer lets the
        // wait below accept either a deleted or a hidden dialog.
        QPointer<QDialog> open(dialog);
        QTest::keyClick(button, Qt::Key_Return);
        QTRY_VERIFY(!open || !open->isVisible());
        QCOMPARE(answerCode(QCoro::waitFor(std::move(task))), answer);
    }

    void inputDialogString_data()
    {
        QTest::addColumn<QVariant>("typed");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QVariant>("result");

        QTest::newRow("done") << QVariant("Harbour site") << "Done" << QVariant("Harbour site");
        // Done with an empty field is still an answer: an empty string, not a missing value. Only
        // Cancel and dismissing give no value, even when text was typed.
        QTest::newRow("done with nothing typed") << QVariant() << "Done" << QVariant(QString(""));
        QTest::newRow("cancel") << QVariant("Harbour site") << "Cancel" << QVariant();
        QTest::newRow("dismissed") << QVariant("Harbour site") << "dismiss" << QVariant();
    }

    void inputDialogString()
    {
        QFETCH(QVariant, typed);
        QFETCH(QString, press);
        QFETCH(QVariant, result);

        if (!typed.isNull())
            DialogHooks::typeNext(typed.toString());
        DialogHooks::answerNext(press);
        auto task = input_dialog::inputDialogString(m_window, "Code", QStringLiteral("Import shared submission"));
        auto *dialog = m_window->findChild<QDialog *>("inputDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>("dialogTitle")->text(), QStringLiteral("Import shared submission"));
        QCOMPARE(dialog->findChild<QLabel *>("inputLabel")->text(), QStringLiteral("Code"));
        // The text queued above isn't in the field yet. It is typed only when the event loop runs,
        // so this checks that the dialog starts empty.
        QVERIFY(dialog->findChild<QLineEdit *>()->text().isEmpty());
        const std::optional<QString> text = QCoro::waitFor(std::move(task));
        QCOMPARE(text.has_value(), !result.isNull());
        if (text)
            QCOMPARE(*text, result.toString());
    }

    void passwordDialogHidesWhatIsTyped()
    {
        DialogHooks::typeNext("s3cret");
        // The check runs inside the hook while the dialog is open. A failed QCOMPARE there leaves
        // only the lambda, but Qt Test still records the failure for this test.
        DialogHooks::beforeNextAnswer([](QDialog *dialog) {
            QCOMPARE(dialog->findChild<QLineEdit *>()->echoMode(), QLineEdit::Password);
        });
        DialogHooks::answerNext("Done");
        auto task = input_dialog::inputDialogPassword(m_window, "Password", QStringLiteral("Calendar account"));
        QCOMPARE(QCoro::waitFor(std::move(task)), std::optional<QString>("s3cret"));
    }

    void inputDialogWithoutTitleShowsNone()
    {
        DialogHooks::answerNext("Cancel");
        auto task = input_dialog::inputDialogString(m_window, "Code");
        // Without a title the label is not created at all, so nothing empty takes up space.
        QVERIFY(!m_window->findChild<QDialog *>("inputDialog")->findChild<QLabel *>("dialogTitle"));
        QVERIFY(!QCoro::waitFor(std::move(task)));
    }

    // The index is the place in the list passed in, counted from 0. Here -1 is the test's own sign
    // for no choice, which both Cancel and dismissing give.
    void selectFromSet_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("index");

        QTest::newRow("first") << "Work" << 0;
        QTest::newRow("last") << "Family" << 2;
        QTest::newRow("cancel") << "Cancel" << -1;
        QTest::newRow("dismissed") << "dismiss" << -1;
    }

    void selectFromSet()
    {
        QFETCH(QString, press);
        QFETCH(int, index);

        DialogHooks::answerNext(press);
        auto task = UIUtil::selectFromSet(m_window, {"Work", "Home", "Family"});
        auto *dialog = m_window->findChild<QDialog *>("selectListView");
        QCOMPARE(dialog->findChild<QLabel *>("dialogTitle")->text(), QStringLiteral("Choose calander to use"));
        const std::optional<int> chosen = QCoro::waitFor(std::move(task));
        QCOMPARE(chosen ? *chosen : -1, index);
    }

    // The rows follow one rule: take the item out, then insert it at newIndex in the shortened
    // list, or at its end if the index is larger. Moving A from 0 to 2 leaves BC and gives BCA.
    // Moving B from 1 to 7 leaves AC and gives ACB. An old index outside the list changes nothing.
    void reorderRules_data()
    {
        QTest::addColumn<int>("oldIndex");
        QTest::addColumn<int>("newIndex");
        QTest::addColumn<QString>("order");

        QTest::newRow("first into the gap after the second") << 0 << 2 << "BCA";
        QTest::newRow("last to the top") << 2 << 0 << "CAB";
        QTest::newRow("first one down") << 0 << 1 << "BAC";
        QTest::newRow("dropped after the last row") << 0 << 3 << "BCA";
        QTest::newRow("dropped far after the last row") << 1 << 7 << "ACB";
        QTest::newRow("dropped where it was") << 1 << 1 << "ABC";
        QTest::newRow("old index below 0") << -1 << 0 << "ABC";
        QTest::newRow("old index at the length") << 3 << 0 << "ABC";
    }

    void reorderRules()
    {
        QFETCH(int, oldIndex);
        QFETCH(int, newIndex);
        QFETCH(QString, order);

        QList<QVariant> list = letters("ABC");
        ReorderPopup::reorder(list, oldIndex, newIndex);
        QCOMPARE(joined(list), order);
    }

    void reorderPopupSaveAndCancel_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<QVariant>("result");

        QTest::newRow("save without moving") << "Save" << QVariant("ABC");
        QTest::newRow("cancel") << "Cancel" << QVariant();
        QTest::newRow("dismissed") << "dismiss" << QVariant();
    }

    void reorderPopupSaveAndCancel()
    {
        QFETCH(QString, press);
        QFETCH(QVariant, result);

        DialogHooks::answerNext(press);
        // The popup gets the items and a function that builds the widget for each, so it needs to
        // know nothing about what an item is.
        auto task = UIUtil::showReorderPopup(m_window, letters("ABC"), labelRow);
        auto *popup = m_window->findChild<QDialog *>("reorderPopup");
        QVERIFY(popup);
        QCOMPARE(popup->findChild<QLabel *>("reorderHint")->text(),
                 QStringLiteral("Tap and hold an item to re-order the list"));
        QVERIFY(popup->findChild<QLabel *>("row_B"));
        const auto list = QCoro::waitFor(std::move(task));
        // Saving returns a list even if nothing was moved, while Cancel and dismissing return
        // none. A caller can therefore tell an unchanged order from a dropped one.
        QCOMPARE(list.has_value(), !result.isNull());
        if (list)
            QCOMPARE(joined(*list), result.toString());
    }

    void reorderPopupDrag_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("dropNearRow"); // the drop point: just below that row's middle, or above row 0's
        QTest::addColumn<QString>("order");

        // The drop lies just below the middle of row 1, which makes it the gap with index 2, and A
        // moves from 0 to 2 as in the first row of reorderRules_data().
        QTest::newRow("first into the gap after the second") << 0 << 1 << "BCA";
        QTest::newRow("last to the top") << 2 << -1 << "CAB";
    }

    void reorderPopupDrag()
    {
        QFETCH(int, row);
        QFETCH(int, dropNearRow);
        QFETCH(QString, order);

        auto task = UIUtil::showReorderPopup(m_window, letters("ABC"), labelRow);
        auto *popup = m_window->findChild<QDialog *>("reorderPopup");
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        const QList<QFrame *> rows = popup->findChildren<QFrame *>("reorderRow");
        QCOMPARE(rows.size(), 3);
        // The drag starts on the row's handle, but the events are sent to the row itself, with the
        // positions mapped to it.
        QWidget *handle = rows.at(row)->findChild<QWidget *>("reorderHandle");
        const QPoint start = handle->mapToGlobal(handle->rect().center());
        const QFrame *near = rows.at(qMax(0, dropNearRow));
        const QPoint middle = near->mapToGlobal(near->rect().center());
        // Three pixels to either side of the middle are enough to choose the gap above or below
        // that row. For -1 the row is row 0 and the point lies above its middle, so the item goes
        // to the top.
        const QPoint drop(middle.x(), middle.y() + (dropNearRow < 0 ? -3 : 3));

        // Start and drop were worked out before the press, while the rows still stood in their
        // first places.
        sendMouse(rows.at(row), QEvent::MouseButtonPress, start);
        sendMouse(rows.at(row), QEvent::MouseMove, drop);
        sendMouse(rows.at(row), QEvent::MouseButtonRelease, drop);
        // The rows are rebuilt in the new order.
        QTRY_COMPARE(popup->findChildren<QFrame *>("reorderRow").first()->findChild<QLabel *>(
                         QStringLiteral("row_") + order.at(0)) != nullptr,
                     true);
        // Moving rows changes only what the popup shows. The caller receives the new order through
        // Save.
        popup->findChild<QPushButton *>("dialogButton_Save")->click();
        const auto list = QCoro::waitFor(std::move(task));
        QVERIFY(list);
        QCOMPARE(joined(*list), order);
    }

    void reorderPopupKeyboard()
    {
        auto task = UIUtil::showReorderPopup(m_window, letters("ABC"), labelRow);
        auto *popup = m_window->findChild<QDialog *>("reorderPopup");
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        popup->findChildren<QFrame *>("reorderRow").first()->setFocus();
        // The focused widget is looked up again for each key press, because the rows may have been
        // rebuilt after the first move. The second press moves A only if the focus went along with
        // it: ABC becomes BAC and then BCA.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(popup->findChildren<QFrame *>("reorderRow").at(1)->findChild<QLabel *>("row_A"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(popup->findChildren<QFrame *>("reorderRow").at(2)->findChild<QLabel *>("row_A"));
        popup->findChild<QPushButton *>("dialogButton_Save")->click();
        QCOMPARE(joined(*QCoro::waitFor(std::move(task))), QStringLiteral("BCA"));
    }

    void showMessageReplacesTheBarAndGoes()
    {
        // This widget is never shown, so a bar placed inside it could not be visible. The
        // visibility check below therefore also shows that the bar is put elsewhere.
        auto *inner = new QWidget(m_window);
        // With an hour to stay, neither bar can run out during the test, so finding a single one
        // means the second message replaced the first.
        UIUtil::showMessage(inner, "Submission saved", std::chrono::hours(1));
        UIUtil::showMessage(inner, "Could not load content.\nCheck network and try again", std::chrono::hours(1));
        QTRY_COMPARE(m_window->findChildren<QWidget *>("snackBar").size(), 1);
        QWidget *bar = m_window->findChild<QWidget *>("snackBar");
        QCOMPARE(bar->findChild<QLabel *>()->text(), QStringLiteral("Could not load content.\nCheck network and try again"));
        QVERIFY(bar->isVisible());
        // With the window at the 640 pixels set in init(), the bar must reach down to at least 624
        // and begin below 320.
        QVERIFY(bar->geometry().bottom() >= m_window->height() - 16);
        QVERIFY(bar->geometry().top() > m_window->height() / 2);

        // A very short time is used to see the bar go on its own. It also takes the place of the
        // bar that would have stayed for an hour.
        UIUtil::showMessage(inner, "Gone soon", std::chrono::milliseconds(1));
        QTRY_VERIFY(!m_window->findChild<QWidget *>("snackBar"));
    }

    void loadingCoversTheWindowAndRefusesBack()
    {
        auto *stack = new QStackedWidget(m_window);
        stack->resize(m_window->size());
        Navigator navigator(stack);
        // Two pages are needed so that back() has somewhere to go. With only one, an unchanged
        // depth would prove nothing.
        navigator.show(new QWidget);
        navigator.show(new QWidget);
        stack->show();

        // The call names the current page, yet the overlay belongs to the window and covers all of
        // it, so nothing beside the page can be used either.
        QWidget *overlay = loading_dialog::showLoading(stack->currentWidget());
        QCOMPARE(overlay->parentWidget(), m_window);
        QCOMPARE(overlay->geometry(), m_window->rect());
        QVERIFY(overlay->isVisible());
        QTest::keyClick(overlay, Qt::Key_Escape);
        // While the overlay is up, back() must leave the stack alone, so the depth stays 2. After
        // the overlay is closed the same call takes it to 1.
        navigator.back();
        QCOMPARE(navigator.depth(), 2);
        QVERIFY(overlay->isVisible());

        overlay->close(); // the caller's way of removing it
        QTRY_VERIFY(!m_window->findChild<QWidget *>("loadingDialog"));
        navigator.back();
        QCOMPARE(navigator.depth(), 1);
    }

    void buttonsCallTheirHandlers()
    {
        int pressed = 0;
        // The buttons are returned without a parent here, so the caller owns them and the smart
        // pointer deletes them.
        std::unique_ptr<QPushButton> button(RoundButton::roundedButton("Save", [&] { ++pressed; }));
        // An empty handler gives a disabled button rather than one that does nothing when pressed.
        std::unique_ptr<QPushButton> disabled(RoundButton::roundedButton("Save", {}));
        QVERIFY(button->isEnabled());
        QVERIFY(!disabled->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Save"));
        button->click();
        QCOMPARE(pressed, 1);

        int tapped = 0;
        std::unique_ptr<QWidget> action(RoundButton::getAction("Email", QIcon(), [&] { ++tapped; }, 10, 2));
        action->show();
        QCOMPARE(action->accessibleName(), QStringLiteral("Email"));
        // The action must answer to the mouse and to the Space key alike. Each adds one, hence the
        // 2 at the end.
        QTest::mouseClick(action.get(), Qt::LeftButton);
        action->setFocus();
        QTest::keyClick(action.get(), Qt::Key_Space);
        QCOMPARE(tapped, 2);
    }

    // A date-time and ISO text give the same wording. Text that can't be read as a date comes back
    // unchanged and is logged as an error, while a number or a bool is turned into text without a
    // log entry.
    void getFormatted_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("logged");

        const Value text(QStringLiteral("2024-03-05T14:30:00.000"));
        QTest::newRow("none") << Value() << "date" << "" << false;
        QTest::newRow("date-time") << Value(DateTime::local(2024, 3, 5, 14, 30)) << "date"
                                   << "Tuesday, March 5, 2024" << false;
        QTest::newRow("ISO text, date") << text << "date" << "Tuesday, March 5, 2024" << false;
        QTest::newRow("ISO text, time") << text << "time" << "2:30PM" << false;
        QTest::newRow("ISO text, both") << text << "both" << "Tuesday, March 5, 2024 at 2:30PM" << false;
        QTest::newRow("morning") << Value(DateTime::local(2024, 3, 5, 9, 5)) << "time" << "9:05AM" << false;
        QTest::newRow("text that is no date") << Value("next Tuesday") << "date" << "next Tuesday" << true;
        QTest::newRow("number") << Value(42) << "date" << "42" << false;
        QTest::newRow("bool") << Value(true) << "date" << "true" << false;
    }

    void getFormatted()
    {
        QFETCH(Value, value);
        QFETCH(QString, format);
        QFETCH(QString, text);
        QFETCH(bool, logged);

        AppFixture app;
        // A name other than "date" or "time" selects the combined format.
        const date_utils::DateFormat &f = format == "date" ? date_utils::date()
                                          : format == "time" ? date_utils::time()
                                                             : date_utils::both();
        QCOMPARE(date_utils::getFormatted(value, f), text);
        const QString log = app.logText();
        // The message quotes the input. The expected text can stand in for it because unreadable
        // text is returned as it came. For the other rows neither the message nor an error entry
        // may appear.
        QCOMPARE(log.contains("Couldn't parse dateTime: " + text), logged);
        QCOMPARE(log.contains("{LogManagerLevel.ERROR}"), logged);
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
