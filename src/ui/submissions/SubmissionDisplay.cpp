#include "SubmissionDisplay.h"

#include "FormDisplay.h"
#include "LoadingDialog.h"
#include "Navigator.h"
#include "SingleFormPage.h"
#include "StackTrace.h"
#include "Theme.h"
#include "UIUtil.h"
#include "data_manager.h"
#include "log_manager.h"
#include "pdf_actions.h"
#include "sharing_display.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

enum class Glyph { pencil, cross, share, copy, download, document };

// The actions' pictures, drawn so that they look the same on every desktop.
QIcon glyph(Glyph kind)
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x33, 0x33, 0x33), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case Glyph::pencil: {
        QPainterPath body;
        body.moveTo(10, 38);
        body.lineTo(12, 29);
        body.lineTo(32, 9);
        body.lineTo(39, 16);
        body.lineTo(19, 36);
        body.closeSubpath();
        p.drawPath(body);
        p.drawLine(QPointF(27, 14), QPointF(34, 21));
        break;
    }
    case Glyph::cross:
        p.drawLine(QPointF(12, 12), QPointF(36, 36));
        p.drawLine(QPointF(36, 12), QPointF(12, 36));
        break;
    case Glyph::share:
        p.drawLine(QPointF(14, 24), QPointF(34, 13));
        p.drawLine(QPointF(14, 24), QPointF(34, 35));
        p.setBrush(QColor(0x33, 0x33, 0x33));
        p.drawEllipse(QPointF(14, 24), 5, 5);
        p.drawEllipse(QPointF(34, 13), 5, 5);
        p.drawEllipse(QPointF(34, 35), 5, 5);
        break;
    case Glyph::copy:
        p.drawRoundedRect(QRectF(8, 6, 22, 28), 3, 3);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(18, 14, 22, 28), 3, 3);
        break;
    case Glyph::download:
        p.drawLine(QPointF(24, 8), QPointF(24, 30));
        p.drawLine(QPointF(15, 21), QPointF(24, 30));
        p.drawLine(QPointF(33, 21), QPointF(24, 30));
        p.drawLine(QPointF(10, 39), QPointF(38, 39));
        break;
    case Glyph::document: {
        QPainterPath sheet;
        sheet.moveTo(12, 6);
        sheet.lineTo(28, 6);
        sheet.lineTo(37, 15);
        sheet.lineTo(37, 42);
        sheet.lineTo(12, 42);
        sheet.closeSubpath();
        p.drawPath(sheet);
        p.drawLine(QPointF(18, 24), QPointF(31, 24));
        p.drawLine(QPointF(18, 31), QPointF(31, 31));
        break;
    }
    }
    return QIcon(pixmap);
}

// What an action failed with, logged with the stack where it was caught.
QString logFailure(const QString &what, const std::exception *e)
{
    const QString text = e ? QString::fromUtf8(e->what()) : QStringLiteral("unknown error");
    log_manager::logError(what + QStringLiteral(": ") + text, ombrel::currentStackTrace(2));
    return text;
}

} // namespace

SubmissionDisplay::SubmissionDisplay(std::shared_ptr<const FormDefinition> definition, SubmissionPtr submission,
                                     std::function<void()> refresh, QWidget *parent)
    : QWidget(parent), m_definition(std::move(definition)), m_submission(std::move(submission)),
      m_refresh(std::move(refresh))
{
    setObjectName(QStringLiteral("submissionDisplay"));
    m_pages = new QStackedLayout(this);

    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QWidget(content);
    row->setObjectName(QStringLiteral("actionRow"));
    buildActions(row);
    column->addWidget(row);
    column->addWidget(new FormDisplay(m_definition->allFields(), m_submission, 10, {}, true, m_definition, content));
    m_pages->addWidget(content);

    auto *busy = new QWidget(this);
    auto *centre = new QVBoxLayout(busy);
    auto *spinner = new Spinner(Theme::primary(), 40, busy);
    spinner->setObjectName(QStringLiteral("busySpinner"));
    centre->addWidget(spinner, 0, Qt::AlignCenter);
    m_pages->addWidget(busy);
    m_pages->setCurrentIndex(0);
}

void SubmissionDisplay::buildActions(QWidget *row)
{
    auto *actions = new QHBoxLayout(row);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(0);
    actions->addStretch(1);
    const bool readOnly = m_submission->readOnly;
    const auto add = [&](const QString &label, Glyph kind, QCoro::Task<void> (SubmissionDisplay::*action)()) {
        QWidget *button = UIUtil::getAction(label, glyph(kind), [this, action] { launch((this->*action)()); });
        button->setParent(row);
        actions->addWidget(button);
        return button;
    };
    if (!readOnly || m_definition->defaultEdit)
        add(QStringLiteral("Edit"), Glyph::pencil, &SubmissionDisplay::edit);
    if (!readOnly) {
        add(QStringLiteral("Delete"), Glyph::cross, &SubmissionDisplay::deleteSubmission);
        m_shareAction = add(QStringLiteral("Share Duplicate"), Glyph::share, &SubmissionDisplay::shareDuplicate);
        m_shareSpinner = new Spinner(Theme::primary(), 24, row);
        m_shareSpinner->setObjectName(QStringLiteral("sharingSpinner"));
        m_shareSpinner->hide();
        actions->insertWidget(actions->indexOf(m_shareAction) + 1, m_shareSpinner, 0, Qt::AlignCenter);
    }
    if (m_definition->duplication)
        add(QStringLiteral("Duplicate"), Glyph::copy, &SubmissionDisplay::duplicate);
    m_pdfActions << add(QStringLiteral("Download"), Glyph::download, &SubmissionDisplay::download);
    m_pdfActions << add(QStringLiteral("Preview"), Glyph::document, &SubmissionDisplay::previewPdf);
}

void SubmissionDisplay::launch(QCoro::Task<void> task)
{
    QCoro::connect(std::move(task), this, [] {});
}

void SubmissionDisplay::setBusy(bool busy)
{
    m_pages->setCurrentIndex(busy ? 1 : 0);
}

void SubmissionDisplay::setSharing(bool sharing)
{
    if (m_shareAction)
        m_shareAction->setVisible(!sharing);
    if (m_shareSpinner)
        m_shareSpinner->setVisible(sharing);
}

void SubmissionDisplay::setExporting(bool exporting)
{
    // One export at a time from this display.
    for (const QPointer<QWidget> &action : std::as_const(m_pdfActions))
        if (action)
            action->setEnabled(!exporting);
}

std::pair<std::shared_ptr<const FormDefinition>, SubmissionPtr> SubmissionDisplay::editTarget() const
{
    // A scratch copy: the stored record changes only when the page is submitted.
    if (!m_submission->readOnly)
        return {m_definition, m_submission->copy(false, true)};
    const std::shared_ptr<const FormDefinition> target = m_definition->defaultEdit;
    if (!target)
        return {};
    const QString key = QStringLiteral("Hazard");
    const ombrel::Value hazard = m_submission->data().value(key);
    SubmissionPtr own;
    for (const SubmissionPtr &candidate : target->getSubmissions())
        if (candidate->data().value(key) == hazard)
            own = candidate;
    if (own)
        return {target, own->copy(false, true)};
    auto fresh = std::make_shared<QVLFormSubmission>(target->id);
    if (m_definition->id == key)
        fresh->data().insert(key, hazard);
    return {target, fresh};
}

QCoro::Task<void> SubmissionDisplay::edit()
{
    const QPointer<SubmissionDisplay> self(this);
    const auto refresh = m_refresh;
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        log_manager::logWarning(QStringLiteral("No page stack to edit the submission in"));
        co_return;
    }
    std::shared_ptr<const FormDefinition> definition;
    SubmissionPtr target;
    try {
        std::tie(definition, target) = editTarget();
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("Error opening form"), &e);
    }
    if (!definition || !target)
        co_return;
    co_await navigator->push(new SingleFormPage(definition, target));
    // A display that is gone belongs to a list that has reloaded already.
    if (!self)
        co_return;
    if (refresh)
        refresh();
    if (self)
        emit actionFinished();
}

QCoro::Task<void> SubmissionDisplay::deleteSubmission()
{
    const QPointer<SubmissionDisplay> self(this);
    const std::optional<bool> confirmed =
        co_await UIUtil::alertDialog(this, QStringLiteral("Confirm delete"),
                                     QStringLiteral("Are you sure you want to delete this form?"));
    if (!self || !confirmed.value_or(false))
        co_return;
    setBusy(true);
    const auto refresh = m_refresh;
    std::optional<QString> failure;
    try {
        co_await data_manager::deleteSubmission(m_submission);
    } catch (const std::exception &e) {
        failure = logFailure(QStringLiteral("Error deleting form"), &e);
    }
    if (!self)
        co_return;
    if (failure)
        UIUtil::showMessage(this, QStringLiteral("The form could not be deleted: ") + *failure);
    if (refresh)
        refresh();
    if (!self)
        co_return;
    setBusy(false);
    emit actionFinished();
}

QCoro::Task<void> SubmissionDisplay::duplicate()
{
    const QPointer<SubmissionDisplay> self(this);
    setBusy(true);
    const auto refresh = m_refresh;
    const auto definition = m_definition;
    std::optional<QString> failure;
    try {
        SubmissionPtr copy = m_submission->copy(true);
        // A duplicate of one of the server's defaults is the user's own record.
        copy->readOnly = false;
        copy->write();
        if (definition->submit)
            co_await definition->submit(copy);
    } catch (const std::exception &e) {
        failure = logFailure(QStringLiteral("Error duplicating form"), &e);
    }
    if (!self)
        co_return;
    if (failure)
        UIUtil::showMessage(this, QStringLiteral("The form could not be saved: ") + *failure);
    if (refresh)
        refresh();
    if (!self)
        co_return;
    setBusy(false);
    emit actionFinished();
}

QCoro::Task<void> SubmissionDisplay::shareDuplicate()
{
    const QPointer<SubmissionDisplay> self(this);
    const QPointer<QWidget> window = this->window();
    const std::optional<bool> confirmed =
        co_await UIUtil::alertDialog(this, QStringLiteral("Confirm duplicate"),
                                     QStringLiteral("Are you sure you want to create a code to share this form?"));
    if (!self || !confirmed.value_or(false))
        co_return;
    const QString title = m_definition->title;
    setSharing(true);
    std::optional<QString> code;
    try {
        code = co_await data_manager::createSharingCode(m_submission);
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("Error creating sharing code"), &e);
    }
    if (self)
        setSharing(false);
    // The code exists on the server now, so it is shown even if this display has gone.
    QWidget *context = self ? static_cast<QWidget *>(self) : window.data();
    if (!context)
        co_return;
    if (!code)
        UIUtil::showMessage(context, QStringLiteral("code generation failed!\nTry again later"));
    else
        co_await sharing_display::showSharingCode(context, title, *code);
    if (self)
        emit actionFinished();
}

QCoro::Task<void> SubmissionDisplay::download()
{
    const QPointer<SubmissionDisplay> self(this);
    setExporting(true);
    // g++ 12 cannot keep a braced list alive across co_await.
    SubmissionList one;
    one << m_submission;
    co_await pdf_actions::download(this, one, m_definition);
    if (!self)
        co_return;
    setExporting(false);
    emit actionFinished();
}

QCoro::Task<void> SubmissionDisplay::previewPdf()
{
    const QPointer<SubmissionDisplay> self(this);
    setExporting(true);
    // g++ 12 cannot keep a braced list alive across co_await.
    SubmissionList one;
    one << m_submission;
    co_await pdf_actions::preview(this, one, m_definition);
    if (!self)
        co_return;
    setExporting(false);
    emit actionFinished();
}
