/*
 * Turns submissions into a PDF and puts it in front of the user. preview() opens the built file
 * and, when no program takes it, offers to save it; download() asks for a place first, copies the
 * file there and opens the copy. Both catch what goes wrong while the PDF is made, carry it out of
 * the handler as a Failure and pass it to report(). The context widget may be destroyed during a
 * wait, so it is held in a QPointer. Two function objects can stand in for the desktop's opener
 * and the save dialog.
 */
#include "pdf_actions.h"

#include "DesktopHandOver.h"
#include "DialogFolder.h"
#include "PdfError.h"
#include "StackTrace.h"
#include "UIUtil.h"
#include "log_manager.h"
#include "pdf_export.h"
#include "question_dialog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace pdf_actions {

namespace {

const QString errorMessage = QStringLiteral("There was an error generating the PDF");

// Empty unless set, and then the desktop is asked. Returned by reference so that the setter can
// assign to it.
FileOpener &fileOpener()
{
    static FileOpener opener;
    return opener;
}

SavePathAsker &savePathAsker()
{
    static SavePathAsker asker;
    return asker;
}

QCoro::Task<std::optional<QString>> askSaveDialog(QWidget *context, QString fileName)
{
    const QFileInfo name(fileName);
    const QString title = name.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0
                              ? QStringLiteral("Save PDF")
                              : QStringLiteral("Save file");
    auto *dialog = new QFileDialog(context ? context->window() : nullptr, title);
    dialog->setObjectName(QStringLiteral("savePdfDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(dialog_folder::startFolder());
    // For "list.pdf" the filter reads "PDF (*.pdf)" and the default suffix is pdf, so a typed
    // "copy" comes back as copy.pdf. A name without a suffix gets neither.
    if (!name.suffix().isEmpty()) {
        dialog->setNameFilter(name.suffix().toUpper() + QStringLiteral(" (*.") + name.suffix() + u')');
        dialog->setDefaultSuffix(name.suffix());
    }
    dialog->selectFile(name.fileName());
    // The dialog has the context's window as parent and can be destroyed with it during the wait.
    QPointer<QFileDialog> guard(dialog);
    const int result = co_await UIUtil::openDialog(context, dialog);
    // The dialog is deleted later, so its choice can still be read here.
    if (result != QDialog::Accepted || !guard || guard->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return guard->selectedFiles().first();
}

// A choice from either source is passed to remember(), a cancelled question is not. The path can
// be empty, so callers test for that as well.
QCoro::Task<std::optional<QString>> askSavePath(QWidget *context, QString fileName)
{
    std::optional<QString> chosen;
    if (savePathAsker())
        chosen = savePathAsker()(fileName);
    else
        chosen = co_await askSaveDialog(context, fileName);
    if (chosen)
        dialog_folder::remember(*chosen);
    co_return chosen;
}

void copyBytes(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw PdfError(QStringLiteral("Cannot read %1: %2").arg(from, source.errorString()));
    // A failed save never leaves a half-written file where the user looks.
    QSaveFile target(to);
    // Unbuffered, so that a short write shows (buffered, commit() hides it).
    if (!target.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw PdfError(QStringLiteral("Cannot write %1: %2").arg(to, target.errorString()));
    const QByteArray bytes = source.readAll();
    // The order matters: commit() is reached only after a full write. Without it the target's
    // destructor drops the temporary file, and whatever stood at the path stays.
    if (target.write(bytes) != bytes.size() || !target.commit())
        throw PdfError(QStringLiteral("Cannot write %1: %2").arg(to, target.errorString()));
}

// What went wrong, with the stack where it was caught.
struct Failure
{
    QString text;
    QString trace;
};

// The text is copied, since the exception may end with its handler. Null stands for something
// thrown that is not a std::exception.
Failure caught(const std::exception *e)
{
    return {e ? QString::fromUtf8(e->what()) : QStringLiteral("unknown error"), ombrel::currentStackTrace(2)};
}

QCoro::Task<void> report(QPointer<QWidget> context, Failure failure)
{
    log_manager::logError(QStringLiteral("Error generating PDF: ") + failure.text, failure.trace);
    co_await question_dialog::showQuestionMessage(context, errorMessage);
}

} // namespace

QCoro::Task<std::optional<QString>> askWhereToSave(QWidget *context, QString fileName)
{
    co_return co_await askSavePath(context, std::move(fileName));
}

QCoro::Task<bool> openWithDefaultApp(QString path)
{
    if (fileOpener())
        co_return fileOpener()(path);
    // Qt's own opener reports success as soon as xdg-open starts, even when
    // it then finds no program; xdg-open's exit code tells.
    const platform::HandOver handed = co_await platform::openWithDesktop(path, std::chrono::seconds(3));
    if (!handed.taken)
        log_manager::logWarning(QStringLiteral("No application opened ") + QFileInfo(path).fileName() +
                                QStringLiteral(": ") + handed.problem);
    co_return handed.taken;
}

// True only if the file was opened. Saving it instead still gives false, as does closing the
// question, so the result does not tell whether a copy exists.
QCoro::Task<bool> openOrOfferSave(QWidget *context, QString path)
{
    const QPointer<QWidget> guard(context);
    const bool opened = co_await openWithDefaultApp(path);
    if (opened)
        co_return true;
    if (!guard)
        co_return false;
    const std::optional<bool> save = co_await question_dialog::getAnswer(
        guard, QStringLiteral("No PDF viewer"),
        QStringLiteral("No program on this computer could open the PDF. You can save it and open it later."),
        QStringLiteral("Close"), QStringLiteral("Save as…"), std::nullopt);
    // A question that ends without an answer counts as a no. The context is tested again, as it
    // may have gone while the question was open.
    if (!save.value_or(false) || !guard)
        co_return false;
    const std::optional<QString> chosen = co_await askSavePath(guard, QFileInfo(path).fileName());
    if (!chosen || chosen->isEmpty())
        co_return false;
    std::optional<QString> failure;
    try {
        // Goes ahead even when the context has gone by now; only the messages below need it.
        copyBytes(path, *chosen);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure) {
        log_manager::logError(QStringLiteral("Error saving PDF: ") + *failure, ombrel::currentStackTrace(1));
        if (guard)
            co_await question_dialog::showQuestionMessage(guard, QStringLiteral("The PDF could not be saved there"));
        co_return false;
    }
    if (guard)
        UIUtil::showMessage(guard, QStringLiteral("PDF saved to ") + QDir::toNativeSeparators(*chosen));
    co_return false;
}

void setFileOpenerForTesting(FileOpener opener)
{
    fileOpener() = std::move(opener);
}

void setSavePathAskerForTesting(SavePathAsker asker)
{
    savePathAsker() = std::move(asker);
}

// Gives the path of the built file, whether or not anything opened it, and an empty string if
// building failed.
QCoro::Task<QString> preview(QWidget *context, SubmissionList submissions, DefinitionPtr definition)
{
    const QPointer<QWidget> guard(context);
    std::optional<Failure> failure;
    QString path;
    try {
        path = co_await pdf_export::getPdfFile(std::move(submissions), std::move(definition));
    } catch (const std::exception &e) {
        failure = caught(&e);
    } catch (...) {
        failure = caught(nullptr);
    }
    // co_await is not allowed inside a handler.
    if (failure) {
        co_await report(guard, *failure);
        co_return QString();
    }
    co_await openOrOfferSave(guard, path);
    co_return path;
}

// Gives the path of the saved copy, even when no program could open it. Both a cancelled choice
// and a failure give an empty string, but only the failure is reported.
QCoro::Task<QString> download(QWidget *context, SubmissionList submissions, DefinitionPtr definition)
{
    const QPointer<QWidget> guard(context);
    std::optional<Failure> failure;
    QString saved;
    // Covers building, asking and copying alike, so a failed copy gets the same report as a failed
    // build.
    try {
        const QString built = co_await pdf_export::getPdfFile(std::move(submissions), std::move(definition));
        // Asked after building, as the suggested name is that of the built file.
        const std::optional<QString> chosen = co_await askSavePath(guard, QFileInfo(built).fileName());
        if (!chosen || chosen->isEmpty())
            co_return QString();
        copyBytes(built, *chosen);
        saved = *chosen;
    } catch (const std::exception &e) {
        failure = caught(&e);
    } catch (...) {
        failure = caught(nullptr);
    }
    if (failure) {
        co_await report(guard, *failure);
        co_return QString();
    }
    const bool opened = co_await openWithDefaultApp(saved);
    if (!opened && guard)
        co_await question_dialog::getAnswer(guard, QStringLiteral("No PDF viewer"),
                                            QStringLiteral("The PDF was saved to %1, but no program on this "
                                                           "computer could open it.")
                                                .arg(QDir::toNativeSeparators(saved)),
                                            std::nullopt, std::nullopt, std::nullopt);
    co_return saved;
}

} // namespace pdf_actions
