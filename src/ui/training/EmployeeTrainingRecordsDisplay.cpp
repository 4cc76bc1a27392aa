/*
 * Shows a group of training submissions as a table and lets the user edit or delete a record, view
 * its certificate or export the group as a PDF. The constructor adds the export bar once; build()
 * makes the table from m_submissions and runs again after an edit or a deletion, replacing the
 * whole table. The buttons start coroutines that may outlive the widget, so those that use it
 * after a wait hold a QPointer and test it first. email() gets its file from buildPdf(), while
 * previewPdf() leaves the whole job to pdf_actions.
 */
#include "EmployeeTrainingRecordsDisplay.h"

#include "CatalogueHooks.h"
#include "Config.h"
#include "Glyphs.h"
#include "Navigator.h"
#include "PlatformServices.h"
#include "QVLHTMLDisplay.h"
#include "RoundButton.h"
#include "SingleFormPage.h"
#include "StackTrace.h"
#include "Theme.h"
#include "UIUtil.h"
#include "data_manager.h"
#include "date_utils.h"
#include "log_manager.h"
#include "pdf_actions.h"
#include "pdf_export.h"
#include "question_dialog.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFrame>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <optional>

using ombrel::Value;

namespace {

// Used for two failures: buildPdf() could not make the file, or the share service threw in
// email().
const QString pdfErrorMessage = QStringLiteral("There was an error generating the PDF");

const date_utils::DateFormat &dateFormat()
{
    static const date_utils::DateFormat f(QStringLiteral("dd/MM/yyy"));
    return f;
}

// Returned without a parent; the layout in tableRow() hands it to the row, which then owns it.
QLabel *cellText(const QString &text, QFont font)
{
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(font);
    // Equal columns in every row, whatever the text is.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Holds a column's place. In an action row these keep Edit under the Certificate heading and
// Delete under the trainer heading.
QWidget *emptyCell()
{
    auto *cell = new QWidget;
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return cell;
}

// Five cells of equal width.
QFrame *tableRow(const QString &name, const QList<QWidget *> &cells)
{
    auto *row = new QFrame;
    // The name is also what getRowFrom() puts in its style sheet selector, so it must be unique
    // for each record.
    row->setObjectName(name);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(0);
    for (QWidget *cell : cells)
        line->addWidget(cell, 1);
    return row;
}

QFont textFont(int pointSize)
{
    QFont f;
    f.setPointSize(pointSize);
    return f;
}

} // namespace

// The export bar goes in before build(), which appends the table on its first call and afterwards
// swaps it in the same place, so the bar stays on top.
EmployeeTrainingRecordsDisplay::EmployeeTrainingRecordsDisplay(std::shared_ptr<const FormDefinition> definition,
                                                               SubmissionList submissions, QWidget *parent)
    : QWidget(parent), m_definition(std::move(definition)), m_submissions(std::move(submissions))
{
    setObjectName(QStringLiteral("employeeTrainingRecordsDisplay"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(5, 5, 5, 5);
    m_column->addWidget(getExportActions());
    build();
}

// Registers a factory. The displays it makes have no parent, so whoever calls the hook must place
// them in a widget or delete them.
void EmployeeTrainingRecordsDisplay::install()
{
    CatalogueHooks::setTrainingRecordsDisplay([](const FormDefinition &definition, const SubmissionList &group) {
        // The hook lends the definition for the call only; the display keeps a copy.
        return new EmployeeTrainingRecordsDisplay(std::make_shared<const FormDefinition>(definition), group);
    });
}

void EmployeeTrainingRecordsDisplay::build()
{
    QWidget *table = getTableRows();
    if (m_table) {
        m_column->replaceWidget(m_table, table);
        // Later: the click that asked for this rebuild may come from inside.
        m_table->hide();
        m_table->deleteLater();
    } else {
        m_column->addWidget(table);
    }
    // From here on m_table is the live table; the old one only waits for its deferred deletion and
    // must not be found by the next build().
    m_table = table;
}

QWidget *EmployeeTrainingRecordsDisplay::getExportActions()
{
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("exportActions"));
    box->setStyleSheet(QStringLiteral("QFrame#exportActions { border: 2px solid %1; border-radius: 5px; }")
                           .arg(Theme::primary().name()));
    auto *row = new QHBoxLayout(box);
    auto *label = new QLabel(QStringLiteral("EXPORT:"));
    row->addWidget(label, 1);
    // The callbacks passed to QCoro::connect are empty because nothing follows the tasks here:
    // they report their own failures.
    QPointer<EmployeeTrainingRecordsDisplay> self(this);
    row->addWidget(RoundButton::getAction(QStringLiteral("Email"), Glyphs::icon(Glyphs::Glyph::mail),
                                          [self] {
                                              if (self)
                                                  QCoro::connect(self->email(), self.data(), [] {});
                                          }));
    row->addWidget(RoundButton::getAction(QStringLiteral("Preview"),
                                          Glyphs::icon(Glyphs::Glyph::document), [self] {
                                              if (self)
                                                  QCoro::connect(self->previewPdf(), self.data(), [] {});
                                          }));
    return box;
}

QWidget *EmployeeTrainingRecordsDisplay::getTableRows()
{
    auto *table = new QWidget;
    table->setObjectName(QStringLiteral("trainingTable"));
    auto *rows = new QVBoxLayout(table);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    QFont title = Theme::titleFont(12);
    QList<QWidget *> headings;
    for (const char *heading : {"Safety & competency training", "Verified by", "Certificate", "trainer", "Date"})
        headings << cellText(QString::fromUtf8(heading), title);
    rows->addWidget(tableRow(QStringLiteral("headingRow"), headings));

    // Two records give heading, recordRow_0, actionRow_0, recordRow_1, actionRow_1; an empty list
    // leaves the heading alone. The index is fixed into the row names and the Delete handler,
    // which is why a removal is followed by a full rebuild.
    for (int i = 0; i < m_submissions.size(); ++i) {
        rows->addWidget(getRowFrom(m_submissions[i], i));
        rows->addWidget(getActionRow(m_submissions[i], i));
    }
    return table;
}

QWidget *EmployeeTrainingRecordsDisplay::getRowFrom(const SubmissionPtr &submission, int index)
{
    const ombrel::ValueMap &data = submission->data();
    const QFont font = textFont(12);
    // The cells must stay in the order of the headings in getTableRows(), since only their
    // position links the two.
    QFrame *row = tableRow(QStringLiteral("recordRow_%1").arg(index),
                           {cellText(getRowText(data.value(QStringLiteral("Competency"))), font),
                            cellText(getRowText(data.value(QStringLiteral("VerifiedBy"))), font),
                            getCertificateLink(submission),
                            cellText(getRowText(data.value(QStringLiteral("Trainer"))), font),
                            cellText(getDate(data.value(QStringLiteral("TrainingDate"))), font)});
    // The selector names this one frame. A plain QFrame rule would also draw a border around each
    // label, because QLabel is a QFrame.
    row->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid rgba(0, 0, 0, 97); }").arg(row->objectName()));
    return row;
}

QWidget *EmployeeTrainingRecordsDisplay::getActionRow(const SubmissionPtr &submission, int index)
{
    QPointer<EmployeeTrainingRecordsDisplay> self(this);
    // The handlers capture the submission by value: the reference passed in points into
    // m_submissions and would dangle once that list changes.
    QWidget *edit = RoundButton::getAction(
        QStringLiteral("Edit"), Glyphs::icon(Glyphs::Glyph::pencil),
        [self, submission] {
            if (self)
                QCoro::connect(self->edit(submission), self.data(), [] {});
        },
        10, 2);
    QWidget *remove = RoundButton::getAction(
        QStringLiteral("Delete"), Glyphs::icon(Glyphs::Glyph::cross),
        [self, submission, index] {
            if (self)
                QCoro::connect(self->deleteRecord(submission, index), self.data(), [] {});
        },
        10, 2);
    return tableRow(QStringLiteral("actionRow_%1").arg(index), {emptyCell(), emptyCell(), edit, remove, emptyCell()});
}

QWidget *EmployeeTrainingRecordsDisplay::getCertificateLink(const SubmissionPtr &submission)
{
    const ombrel::ValueMap &data = submission->data();
    if (!data.contains(QStringLiteral("Certificate")))
        return emptyCell();
    const Value certificate = data.value(QStringLiteral("Certificate"));
    // The task is tied to qApp, not to this display, because viewCert() is static and can finish
    // without it. The QPointer serves only as the place to show dialogs and may become null
    // meanwhile.
    return RoundButton::getAction(
        QStringLiteral("View"), Glyphs::icon(Glyphs::Glyph::eye),
        [certificate, self = QPointer<QWidget>(this)] { QCoro::connect(viewCert(certificate, self), qApp, [] {}); },
        10, 2);
}

// Null is tested first so that it shows as blank whatever toText() would give. viewCert() also
// builds its addresses with this function, so a change to the cell format changes those too.
QString EmployeeTrainingRecordsDisplay::getRowText(const Value &value)
{
    if (value.isNull())
        return QString(QLatin1String(""));
    if (value.isList()) {
        QStringList items;
        for (const Value &item : value.toList())
            items << item.toText();
        return items.join(QLatin1Char(','));
    }
    return value.isString() ? value.toStringValue() : value.toText();
}

QString EmployeeTrainingRecordsDisplay::getDate(const Value &value)
{
    return date_utils::getFormatted(value, dateFormat());
}

namespace {

// Decides whether a failed opening is worth a download offer. Surrounding blanks and capitals in
// the scheme do not matter; a file address or one without a scheme gives false.
bool isWebAddress(const QString &address)
{
    const QString scheme = QUrl(address.trimmed()).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The file at a web address, or none (logged without the address, which may
// carry a token).
QCoro::Task<std::optional<QByteArray>> fetchFile(QString address)
{
    // Lives in the coroutine's frame, so it survives the wait below; the reply depends on it.
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(address.trimmed())};
    // In milliseconds: the request is aborted after 30 seconds in which no data moves, so a silent
    // server cannot keep the task waiting for ever.
    request.setTransferTimeout(30000);
    QNetworkReply *reply = manager.get(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    // A certificate is a document, not a stream: an endless answer is cut off.
    constexpr qint64 largest = 100 * 1024 * 1024;
    // The limit is 104857600 bytes. The announced total stops a large file early; when the server
    // gives no size the total is -1 and the received count does the work. abort() finishes the
    // reply with an error, so the wait below ends and the failure branch runs.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > largest || total > largest)
            reply->abort();
    });
    co_await reply;
    // Zero when no HTTP answer came at all, as with a failed connection. It is only logged; the
    // reply's error decides the outcome.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        log_manager::logError(QStringLiteral("Error downloading certificate: HTTP status %1, network error %2")
                                  .arg(status)
                                  .arg(int(reply->error())),
                              ombrel::currentStackTrace());
        co_return std::nullopt;
    }
    co_return reply->readAll();
}

// Nothing could show the file at `address`: says so and offers to save it.
QCoro::Task<void> offerToSave(QPointer<QWidget> context, QString address)
{
    const std::optional<bool> save = co_await question_dialog::getAnswer(
        context, QStringLiteral("No program to open it"),
        QStringLiteral("No program on this computer could open the certificate. You can save it and open it later."),
        QStringLiteral("Close"), QStringLiteral("Save as…"), std::nullopt);
    // Closing the question without an answer counts as Close. The context is tested again after
    // each wait, since its window may have gone in the meantime.
    if (!save.value_or(false) || !context)
        co_return;
    // Fetched before asking for a place, so the user does not choose one for a file that cannot be
    // had.
    const std::optional<QByteArray> bytes = co_await fetchFile(address);
    if (!context)
        co_return;
    if (!bytes) {
        co_await question_dialog::showQuestionMessage(context, QStringLiteral("The certificate could not be downloaded"));
        co_return;
    }
    // The last part of the address's path; it is empty when the path ends in a slash, and the
    // fallback name is used.
    QString name = QUrl(address.trimmed()).fileName();
    if (name.isEmpty())
        name = QStringLiteral("certificate");
    const std::optional<QString> chosen = co_await pdf_actions::askWhereToSave(context, name);
    if (!chosen || chosen->isEmpty())
        co_return;
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a file already at
    // the chosen path survives a failed save.
    QSaveFile file(*chosen);
    // The chain stops at the first failure: a short write never reaches commit(), and the
    // destructor then discards the partial file.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(*bytes) == bytes->size()
                         && file.commit();
    if (!written) {
        log_manager::logError(QStringLiteral("Error saving certificate: ") + file.errorString(), ombrel::currentStackTrace());
        if (context)
            co_await question_dialog::showQuestionMessage(context, QStringLiteral("The certificate could not be saved there"));
        co_return;
    }
    if (context)
        UIUtil::showMessage(context, QStringLiteral("Certificate saved to ") + QDir::toNativeSeparators(*chosen));
}

} // namespace

QCoro::Task<void> EmployeeTrainingRecordsDisplay::viewCert(Value certificate, QPointer<QWidget> context)
{
    if (!certificate.isMap())
        co_return;
    const ombrel::ValueMap reference = certificate.toMap();
    const Value name = reference.value(QStringLiteral("Filename"));
    const Value url = reference.value(QStringLiteral("file_url"));
    QStringList addresses;
    if (reference.contains(QStringLiteral("Filename")) && !name.isNull()) {
        const QString server = ombrel::Config::global().value(QStringLiteral("files/base_url"));
        addresses << server + u'/' + getRowText(name);
    }
    if (reference.contains(QStringLiteral("file_url")) && !url.isNull())
        addresses << getRowText(url);
    // A reference with both entries opens both, the server's copy first. They go one at a time, so
    // a save offer for the first is finished before the second is tried.
    for (const QString &address : addresses) {
        const bool opened = co_await QVLHTMLDisplay::openUrl(address);
        // Other addresses are refused (and logged) by openUrl on purpose.
        if (!opened && context && isWebAddress(address))
            co_await offerToSave(context, address);
    }
}

QCoro::Task<void> EmployeeTrainingRecordsDisplay::edit(SubmissionPtr submission)
{
    QPointer<EmployeeTrainingRecordsDisplay> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // The page edits a copy, so leaving it without submitting keeps the original record as it was.
    const SubmissionPtr copy = submission->copy(false, true);
    auto *page = new SingleFormPage(m_definition, copy);
    // The page is deleted soon after it is popped; its answer is read at once.
    QPointer<SingleFormPage> answer(page);
    co_await navigator->push(page);
    const bool submitted = answer && answer->submitted();
    // Does not depend on this display still existing: the task holds the submission itself.
    // Writing into the same object updates the entry in m_submissions, which build() then reads.
    if (submitted)
        submission->setData(copy->data());
    if (self)
        self->build();
}

QCoro::Task<void> EmployeeTrainingRecordsDisplay::deleteRecord(SubmissionPtr submission, int index)
{
    QPointer<EmployeeTrainingRecordsDisplay> self(this);
    const std::optional<bool> confirmed = co_await UIUtil::alertDialog(
        this, QStringLiteral("Confirm delete"), QStringLiteral("Are you sure you want to delete this form?"));
    if (!confirmed.value_or(false))
        co_return;
    // The record leaves the store before the task first waits (for the post
    // to the server); a task already finished may hold a store error.
    QCoro::Task<bool> posted = data_manager::deleteSubmission(submission);
    // Read straight after the call, this separates a task that is already over, perhaps with a
    // store error, from one still waiting for the server.
    const bool finished = posted.isReady();
    QString failure;
    if (finished) {
        try {
            // Does not suspend, as the task is finished; it is awaited to bring out a stored
            // exception.
            co_await std::move(posted);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    // The store refused the deletion, so the row stays in the table.
    if (!failure.isEmpty()) {
        log_manager::logError(failure, ombrel::currentStackTrace(1));
        co_return;
    }
    if (self) {
        // The index dates from when the row was built and is trusted only if it still holds this
        // submission. If row 0 of three was removed while the confirmation for row 2 was open,
        // index 2 is past the end of the two left and indexOf() finds the record at 1. A record no
        // longer listed gives -1 and nothing changes.
        const qsizetype at = index >= 0 && index < self->m_submissions.size() && self->m_submissions[index] == submission
                                 ? index
                                 : self->m_submissions.indexOf(submission);
        if (at >= 0) {
            self->m_submissions.removeAt(at);
            self->build();
        }
    }
    if (finished)
        co_return;
    // The row has already gone by now; an exception from the server post is logged and does not
    // bring it back.
    try {
        co_await std::move(posted);
    } catch (const std::exception &e) {
        log_manager::logError(QString::fromUtf8(e.what()), ombrel::currentStackTrace(1));
    }
}

QCoro::Task<QString> EmployeeTrainingRecordsDisplay::buildPdf()
{
    QPointer<EmployeeTrainingRecordsDisplay> self(this);
    // C++ does not allow co_await inside a catch block, so the handlers only note the text and
    // stack trace, and the message is shown after them.
    QString failure;
    QString trace;
    try {
        // getPdfFile makes the decoded copy of each record for the PDF.
        QString path = co_await pdf_export::getPdfFile(m_submissions, m_definition);
        co_return path;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        trace = ombrel::currentStackTrace(1);
    } catch (...) {
        failure = QStringLiteral("Unknown error");
        trace = ombrel::currentStackTrace(1);
    }
    log_manager::logError(failure, trace);
    if (self)
        co_await question_dialog::showQuestionMessage(self, pdfErrorMessage);
    co_return QString();
}

QCoro::Task<void> EmployeeTrainingRecordsDisplay::email()
{
    log_manager::logInfo(QStringLiteral("Email form"));
    QPointer<EmployeeTrainingRecordsDisplay> self(this);
    const QString path = co_await buildPdf();
    // An empty path means buildPdf() has already logged the failure and told the user.
    if (path.isEmpty() || !self)
        co_return;
    // At most one of these is set: a result when the service answered, a failure when it threw.
    // Past the failure branch the result is therefore present.
    std::optional<platform::ShareService::Result> result;
    std::optional<QString> failure;
    try {
        result = co_await platform::PlatformServices::share().shareFile(path);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    if (failure) {
        log_manager::logError(*failure, ombrel::currentStackTrace(1));
        if (self)
            co_await question_dialog::showQuestionMessage(self, pdfErrorMessage);
        co_return;
    }
    // An answer that nothing was shared is not an exception; it leads to the offer below to open
    // the same PDF instead.
    if (result->shared || !self)
        co_return;
    log_manager::logWarning(QStringLiteral("No mail program took the PDF: ") + result->problem);
    const std::optional<bool> open = co_await question_dialog::getAnswer(
        self, QStringLiteral("No e-mail program"),
        QStringLiteral("No e-mail program could be started to send the PDF. You can open the PDF and send it "
                       "yourself."),
        QStringLiteral("Close"), QStringLiteral("Open PDF"), std::nullopt);
    if (open.value_or(false) && self)
        co_await pdf_actions::openOrOfferSave(self, path);
}

QCoro::Task<void> EmployeeTrainingRecordsDisplay::previewPdf()
{
    // Builds, opens, and reports its own errors.
    co_await pdf_actions::preview(this, m_submissions, m_definition);
}
