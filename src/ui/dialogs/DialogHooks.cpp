/*
 * Holds three first-in, first-out queues: answers, texts to type and steps to run. respond() takes
 * from them when a dialog opens and plays them back from a zero timer in the order text, step,
 * answer. An answer is what sets this off: with none queued, respond() returns at once and waiting
 * texts and steps stay for a later dialog. The queues last as long as the process, so clear() is
 * needed to drop leftovers.
 */
#include "DialogHooks.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QQueue>
#include <QTimer>
#include <optional>

namespace DialogHooks {

namespace {

QQueue<QString> &answers()
{
    static QQueue<QString> queue;
    return queue;
}

QQueue<QString> &typed()
{
    static QQueue<QString> queue;
    return queue;
}

// Object names win over captions, so the first loop must finish before the second begins. Captions
// are compared without their mnemonic mark: "&Save" matches "Save".
QAbstractButton *buttonFor(QDialog *dialog, const QString &answer)
{
    const auto buttons = dialog->findChildren<QAbstractButton *>();
    for (QAbstractButton *b : buttons) {
        if (b->objectName() == QStringLiteral("dialogButton_") + answer)
            return b;
    }
    for (QAbstractButton *b : buttons) {
        if (QString(b->text()).remove(QLatin1Char('&')) == answer)
            return b;
    }
    return nullptr;
}

QQueue<std::function<void(QDialog *)>> &steps()
{
    static QQueue<std::function<void(QDialog *)>> queue;
    return queue;
}

} // namespace

void answerNext(QString buttonText)
{
    answers().enqueue(std::move(buttonText));
}

void typeNext(QString text)
{
    typed().enqueue(std::move(text));
}

void beforeNextAnswer(std::function<void(QDialog *)> step)
{
    steps().enqueue(std::move(step));
}

void clear()
{
    answers().clear();
    typed().clear();
    steps().clear();
}

void respond(QDialog *dialog)
{
    if (answers().isEmpty())
        return;
    // Taken now, not in the timer, so a second dialog opening before it fires gets the next
    // answer.
    const QString answer = answers().dequeue();
    QLineEdit *edit = dialog->findChild<QLineEdit *>();
    // A text is used up only by a dialog that has a text box; otherwise it waits for one that
    // does.
    const std::optional<QString> text =
        edit && !typed().isEmpty() ? std::optional<QString>(typed().dequeue()) : std::nullopt;
    std::function<void(QDialog *)> step = steps().isEmpty() ? nullptr : steps().dequeue();
    // Later, so that whoever opened the dialog is already waiting for it.
    QTimer::singleShot(0, dialog, [dialog = QPointer<QDialog>(dialog), answer, text, step] {
        if (!dialog)
            return;
        if (text) {
            if (QLineEdit *e = dialog->findChild<QLineEdit *>())
                e->setText(*text);
        }
        if (step)
            step(dialog);
        // The step may have deleted the dialog, so the pointer is tested a second time.
        if (!dialog)
            return;
        if (answer == QLatin1String("dismiss")) {
            dialog->reject();
            return;
        }
        if (QAbstractButton *b = buttonFor(dialog, answer)) {
            b->click();
            return;
        }
        qWarning("DialogHooks: no button \"%s\" in %s; dismissing it", qPrintable(answer),
                 qPrintable(dialog->objectName()));
        dialog->reject();
    });
}

} // namespace DialogHooks
