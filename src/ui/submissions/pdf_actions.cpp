#include "pdf_actions.h"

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

void openFile(const QString &path)
{
    if (!openWithDefaultApp(path))
        throw PdfError(QStringLiteral("No application opened ") + path);
}

QCoro::Task<std::optional<QString>> askSavePath(QWidget *context, QString fileName)
{
    if (savePathAsker())
        co_return savePathAsker()(fileName);
    const QFileInfo name(fileName);
    auto *dialog = new QFileDialog(context ? context->window() : nullptr, QStringLiteral("Save PDF"));
    dialog->setObjectName(QStringLiteral("savePdfDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (!name.suffix().isEmpty()) {
        dialog->setNameFilter(name.suffix().toUpper() + QStringLiteral(" (*.") + name.suffix() + u')');
        dialog->setDefaultSuffix(name.suffix());
    }
    dialog->selectFile(name.fileName());
    QPointer<QFileDialog> guard(dialog);
    const int result = co_await UIUtil::openDialog(context, dialog);
    // The dialog is deleted later, so its choice can still be read here.
    if (result != QDialog::Accepted || !guard || guard->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return guard->selectedFiles().first();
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
    if (target.write(bytes) != bytes.size() || !target.commit())
        throw PdfError(QStringLiteral("Cannot write %1: %2").arg(to, target.errorString()));
}

// What went wrong, with the stack where it was caught.
struct Failure
{
    QString text;
    QString trace;
};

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

bool openWithDefaultApp(const QString &path)
{
    return fileOpener() ? fileOpener()(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void setFileOpenerForTesting(FileOpener opener)
{
    fileOpener() = std::move(opener);
}

void setSavePathAskerForTesting(SavePathAsker asker)
{
    savePathAsker() = std::move(asker);
}

QCoro::Task<QString> preview(QWidget *context, SubmissionList submissions, DefinitionPtr definition)
{
    const QPointer<QWidget> guard(context);
    std::optional<Failure> failure;
    try {
        const QString path = co_await pdf_export::getPdfFile(std::move(submissions), std::move(definition));
        openFile(path);
        co_return path;
    } catch (const std::exception &e) {
        failure = caught(&e);
    } catch (...) {
        failure = caught(nullptr);
    }
    // co_await is not allowed inside a handler.
    co_await report(guard, *failure);
    co_return QString();
}

QCoro::Task<QString> download(QWidget *context, SubmissionList submissions, DefinitionPtr definition)
{
    const QPointer<QWidget> guard(context);
    std::optional<Failure> failure;
    try {
        const QString built = co_await pdf_export::getPdfFile(std::move(submissions), std::move(definition));
        const std::optional<QString> chosen = co_await askSavePath(guard, QFileInfo(built).fileName());
        if (!chosen || chosen->isEmpty())
            co_return QString();
        copyBytes(built, *chosen);
        openFile(*chosen);
        co_return *chosen;
    } catch (const std::exception &e) {
        failure = caught(&e);
    } catch (...) {
        failure = caught(nullptr);
    }
    co_await report(guard, *failure);
    co_return QString();
}

} // namespace pdf_actions
