#include "ContentPage.h"

#include "Config.h"
#include "DatePattern.h"
#include "Member.h"
#include "QVLHTMLDisplay.h"
#include "Spinner.h"
#include "StackTrace.h"
#include "Theme.h"
#include "TitleBar.h"
#include "UIUtil.h"
#include "app_paths.h"
#include "log_manager.h"

#include <QCoroNetworkReply>
#include <QHBoxLayout>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryFile>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

using ombrel::DateTime;

namespace {

// Carries the stack where the failure was noticed, for the log.
class ShareError : public std::runtime_error
{
public:
    explicit ShareError(const QString &message)
        : std::runtime_error(message.toStdString()), trace(ombrel::currentStackTrace(2))
    {
    }
    QString trace;
};

std::function<DateTime()> &testClock()
{
    static std::function<DateTime()> now;
    return now;
}

DateTime currentTime()
{
    return testClock() ? testClock()() : DateTime::now();
}

std::function<void(const QByteArray &)> &printHook()
{
    static std::function<void(const QByteArray &)> hook;
    return hook;
}

QNetworkAccessManager *network()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

const QString &styleBlock()
{
    static const QString style = QStringLiteral("<style>\n"
                                                "* { font-size: 16px; }\n"
                                                "tr { width: 100%; }\n"
                                                "td { font-size: 22px; }\n"
                                                "h1 { font-size: 22px; }\n"
                                                "h2 { font-size: 20px; }\n"
                                                "h3 { font-size: 18px; }\n"
                                                "h4 { font-size: 16px; }\n"
                                                "</style>\n");
    return style;
}

QString orEmpty(const QString &text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QIcon printIcon()
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRect(14, 6, 20, 12);                           // paper going in
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(5, 18, 38, 16), 3, 3);      // body
    p.setBrush(QColor(Theme::primary()));
    p.drawRect(14, 28, 20, 14);                          // paper coming out
    return QIcon(pixmap);
}

QCoro::Task<QByteArray> convertToPdf(const QString &html)
{
    QString base = ombrel::Config::global().value(QStringLiteral("conversion/base_url"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        throw ShareError(QStringLiteral("No conversion service is set (conversion/base_url)"));

    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"files\"; filename=\"index.html\""));
    file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=utf-8"));
    file.setBody(html.toUtf8());
    multipart->append(file);

    QNetworkRequest request(QUrl(base + QStringLiteral("/forms/chromium/convert/html")));
    request.setTransferTimeout(120000);
    QNetworkReply *reply = network()->post(request, multipart);
    multipart->setParent(reply);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError)
        // Not the error text: it holds the address, which may hold credentials.
        throw ShareError(QStringLiteral("The conversion failed: HTTP status %1, network error %2")
                             .arg(status)
                             .arg(int(reply->error())));
    co_return reply->readAll();
}

// QtPdf reads a file synchronously; a device would be read in the background.
bool loadPdf(const QByteArray &pdf, QTemporaryFile &file, QPdfDocument &document)
{
    const QString cache = app_paths::cacheFolder();
    if (cache.isEmpty())
        return false;
    file.setFileTemplate(cache + QStringLiteral("/print-XXXXXX.pdf"));
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush())
        return false;
    return document.load(file.fileName()) == QPdfDocument::Error::None && document.pageCount() > 0;
}

} // namespace

ContentPage::ContentPage(QString html, QString title, QWidget *parent)
    : QWidget(parent), m_html(std::move(html)), m_title(std::move(title))
{
    setObjectName(QStringLiteral("contentPage"));
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *titleBar = new TitleBar(m_title, nullptr, this);
    auto *action = new QWidget(titleBar);
    auto *actionRow = new QHBoxLayout(action);
    actionRow->setContentsMargins(0, 0, 0, 0);
    m_printButton = new QToolButton(action);
    m_printButton->setObjectName(QStringLiteral("printButton"));
    m_printButton->setIcon(printIcon());
    m_printButton->setIconSize({28, 28});
    m_printButton->setAutoRaise(true);
    m_printButton->setAccessibleName(tr("Print"));
    m_printButton->setToolTip(tr("Print or save as PDF (Ctrl+P)"));
    m_printButton->setShortcut(QKeySequence::Print);
    m_printButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 6px; }")
                                 + Theme::focusFrame(QStringLiteral("QToolButton")));
    connect(m_printButton, &QToolButton::clicked, this, [this] { shareContent(); });
    m_shareSpinner = new Spinner(Qt::white, 40, action);
    m_shareSpinner->setObjectName(QStringLiteral("sharingSpinner"));
    m_shareSpinner->hide();
    actionRow->addWidget(m_printButton);
    actionRow->addWidget(m_shareSpinner);
    titleBar->setAction(action);
    column->addWidget(titleBar);

    m_body = new QStackedWidget(this);
    auto *waiting = new QWidget(m_body);
    auto *waitingLayout = new QVBoxLayout(waiting);
    auto *spinner = new Spinner(Theme::primary(), 40, waiting);
    spinner->setObjectName(QStringLiteral("contentSpinner"));
    waitingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_body->addWidget(waiting);
    column->addWidget(m_body, 1);

    // After the first frame, so the page shows at once.
    QTimer::singleShot(0, this, &ContentPage::updateContent);
}

void ContentPage::updateContent()
{
    m_preparedContent = getContent();
    auto *scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("contentScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget(scroll);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(10, 0, 0, 0);
    layout->addWidget(new QVLHTMLDisplay(*m_preparedContent, holder));
    layout->addStretch(1);
    scroll->setWidget(holder);
    while (m_body->count() > 1) {
        QWidget *old = m_body->widget(1);
        m_body->removeWidget(old);
        old->deleteLater();
    }
    m_body->addWidget(scroll);
    m_body->setCurrentWidget(scroll);
}

QString ContentPage::getContent()
{
    QString content = m_html;
    content.replace(QStringLiteral("<table style=\"width: 448px; height: 128px;\">"), QStringLiteral("<table>"));

    const std::shared_ptr<Member> member = Member::getCurrent();
    content.replace(QStringLiteral("[company_name]"), member ? orEmpty(member->businessName()) : QString(""));
    const QString manager = (member ? orEmpty(member->firstName()) : QString("")) + QLatin1Char(' ')
                            + (member ? orEmpty(member->surname()) : QString(""));
    content.replace(QStringLiteral("[manager_name]"), manager);

    const std::optional<DateTime> registered = member ? member->registrationDate() : std::nullopt;
    const DateTime registration = registered ? *registered : currentTime();
    content.replace(QStringLiteral("[issue_date]"), getDate(registration));
    content.replace(QStringLiteral("[expiry_date]"), getDate(registration, 365));
    content.replace(QStringLiteral("http://tel:"), QStringLiteral("tel:"));

    content.prepend(styleBlock());
    content.remove(QLatin1Char('\n'));
    return content;
}

QString ContentPage::getDate(std::optional<DateTime> registrationDate, int addDays, std::optional<DateTime> now)
{
    try {
        if (!registrationDate || !registrationDate->isValid())
            throw ShareError(QStringLiteral("No registration date"));
        const DateTime current = now ? *now : currentTime();
        DateTime issue = DateTime::local(current.year(), registrationDate->month(), registrationDate->day());
        if (current < issue)
            issue = DateTime::local(current.year() - 1, registrationDate->month(), registrationDate->day());
        if (addDays > 0)
            issue = DateTime::fromMSecsSinceEpoch(issue.toMSecsSinceEpoch() + qint64(addDays) * 24 * 3600 * 1000);
        return ombrel::DatePattern::format(issue, QStringLiteral("dd/MM/yyyy"));
    } catch (const ShareError &e) {
        log_manager::logError(QStringLiteral("Error getting content date"));
        log_manager::logError(QString::fromStdString(e.what()), e.trace);
    } catch (const std::exception &e) {
        log_manager::logError(QStringLiteral("Error getting content date"));
        log_manager::logError(QString::fromStdString(e.what()), ombrel::currentStackTrace());
    }
    return QStringLiteral("-");
}

void ContentPage::setSharing(bool sharing)
{
    m_sharing = sharing;
    m_printButton->setVisible(!sharing);
    m_shareSpinner->setVisible(sharing);
}

QCoro::Task<void> ContentPage::shareContent()
{
    if (m_sharing)
        co_return;
    QPointer<ContentPage> self(this);
    log_manager::logInfo(QStringLiteral("Email form"));
    setSharing(true);
    try {
        const QByteArray pdf = co_await convertToPdf(getContent());
        if (self)
            co_await shareFile(pdf);
    } catch (const ShareError &e) {
        log_manager::logError(QStringLiteral("Error sharing pdf"));
        log_manager::logError(QString::fromStdString(e.what()), e.trace);
    } catch (const std::exception &e) {
        log_manager::logError(QStringLiteral("Error sharing pdf"));
        log_manager::logError(QString::fromStdString(e.what()), ombrel::currentStackTrace());
    }
    if (self)
        self->setSharing(false);
}

QCoro::Task<void> ContentPage::shareFile(QByteArray bytes)
{
    if (printHook()) {
        printHook()(bytes);
        co_return;
    }
    QTemporaryFile file;
    QPdfDocument document;
    if (!loadPdf(bytes, file, document))
        throw ShareError(QStringLiteral("The conversion service's answer is no PDF document"));

    auto *printer = new QPrinter(QPrinter::HighResolution);
    printer->setDocName(m_title);
    auto *dialog = new QPrintDialog(printer, window());
    dialog->setObjectName(QStringLiteral("printDialog"));
    // The printer outlives the dialog, which refers to it until it is gone.
    connect(dialog, &QObject::destroyed, [printer] { delete printer; });
    dialog->setMinMax(1, document.pageCount());
    dialog->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange
                       | QAbstractPrintDialog::PrintShowPageSize);
    const int result = co_await UIUtil::openDialog(this, dialog);
    if (result != QDialog::Accepted)
        co_return;
    if (!printPdf(bytes, printer))
        throw ShareError(QStringLiteral("The document could not be printed"));
}

bool ContentPage::printPdf(const QByteArray &pdf, QPrinter *printer)
{
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        // Saving keeps the service's document as it is, text and all.
        QSaveFile out(printer->outputFileName());
        // Unbuffered, so that a short write shows (buffered, commit() hides it).
        return out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && out.write(pdf) == pdf.size() && out.commit();
    }
    return paintPdf(pdf, printer);
}

bool ContentPage::paintPdf(const QByteArray &pdf, QPrinter *printer)
{
    QTemporaryFile file;
    QPdfDocument document;
    if (!loadPdf(pdf, file, document))
        return false;
    int first = 0;
    int last = document.pageCount() - 1;
    if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
        first = qBound(0, printer->fromPage() - 1, last);
        last = qBound(first, printer->toPage() - 1, last);
    }
    // The document brings its own margins.
    printer->setFullPage(true);
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    const QRectF paper = painter.viewport();
    // Enough for print, without pictures of hundreds of megabytes.
    const qreal dpi = qMin<qreal>(printer->resolution(), 300);
    for (int i = first; i <= last; ++i) {
        if (i > first && !printer->newPage())
            return false;
        const QSizeF points = document.pagePointSize(i);
        if (points.isEmpty())
            continue;
        const QImage image = document.render(i, (points * dpi / 72).toSize());
        if (image.isNull())
            return false;
        const qreal scale = qMin(paper.width() / points.width(), paper.height() / points.height());
        QRectF target(QPointF(0, 0), points * scale);
        target.moveCenter(paper.center());
        painter.drawImage(target, image);
    }
    return painter.end();
}

void ContentPage::setClockForTesting(std::function<DateTime()> now)
{
    testClock() = std::move(now);
}

void ContentPage::setPrintHookForTesting(std::function<void(const QByteArray &)> hook)
{
    printHook() = std::move(hook);
}
