#pragma once

#include <QString>
#include <functional>

class QDialog;

// Lets a test answer the next dialogs without a user: each dialog that opens
// takes the oldest queued answer and clicks the button with that text, or is
// dismissed for "dismiss". Dialogs open as usual when nothing is queued.
namespace DialogHooks {

void answerNext(QString buttonText);
// Typed into the dialog's first text box before its answer is clicked.
void typeNext(QString text);
// Run on the next answered dialog, after any typing and before its answer
// (to type into it, or read it while it is open).
void beforeNextAnswer(std::function<void(QDialog *)> step);
void clear();

// Called by the dialogs themselves right after they open.
void respond(QDialog *dialog);

} // namespace DialogHooks
