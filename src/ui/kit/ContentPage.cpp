/*
 * Shows a stored HTML page with the signed-in business's details filled in and prints it by way of
 * a PDF conversion. The constructor puts up a spinner and schedules updateContent(), which builds
 * the text with getContent() and swaps the scrollable view in. getContent() passes the source HTML
 * through personalise(), which takes the issue and expiry dates from getDate(). Printing runs in
 * shareContent(), which builds the HTML afresh, awaits the conversion and hands the bytes to
 * shareFile(). Exceptions on that path end in the log, and m_sharing keeps a second run from
 * starting meanwhile.
 */
#include "ContentPage.h"

#include "ConversionClient.h"
#include "DatePattern.h"
#include "Member.h"
#include "PdfPrinting.h"
#include "QVLHTMLDisplay.h"
#include "Spinner.h"
#include "StackTrace.h"
#include "Theme.h"
#include "TitleBar.h"
#include "log_manager.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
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
    // Handlers list ShareError ahead of std::exception so that they can log this trace; the
    // general handler has just the stack at the catch.
    QString trace;
};

// An empty function, the initial state, means the real clock.
std::function<DateTime()> &testClock()
{
    static std::function<DateTime()> now;
    return now;
}

DateTime currentTime()
{
    return testClock() ? testClock()() : DateTime::now();
}

// getContent() strips newlines after putting this block in front, so the line breaks here do not
// reach the display or the converter.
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
    // A new pixmap has undefined contents until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRect(14, 6, 20, 12);                           // paper going in
    // Drawing order matters: the outgoing sheet starts at y 28, inside the body (18 to 34), and
    // has to be painted over it.
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(5, 18, 38, 16), 3, 3);      // body
    p.setBrush(QColor(Theme::primary()));
    p.drawRect(14, 28, 20, 14);                          // paper coming out
    return QIcon(pixmap);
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
    // The returned task is dropped; a QCoro coroutine starts at once and carries on without it.
    connect(m_printButton, &QToolButton::clicked, this, [this] { shareContent(); });
    m_shareSpinner = new Spinner(Qt::white, 40, action);
    m_shareSpinner->setObjectName(QStringLiteral("sharingSpinner"));
    m_shareSpinner->hide();
    actionRow->addWidget(m_printButton);
    actionRow->addWidget(m_shareSpinner);
    titleBar->setAction(action);
    column->addWidget(titleBar);

    // Index 0 of this stack stays the waiting view; updateContent() relies on that and treats
    // higher indexes as earlier content.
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

// May be called again: it rebuilds the text from m_html and the current member, then replaces the
// view made by the previous call.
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
    // removeWidget() takes a page out of the stack without deleting it, hence the separate
    // deleteLater().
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
    // Matches this exact tag; a table with other dimensions or spacing keeps its fixed size.
    content.replace(QStringLiteral("<table style=\"width: 448px; height: 128px;\">"), QStringLiteral("<table>"));

    content = personalise(content);

    content.prepend(styleBlock());
    // Done last, so it also covers the style block and the values filled in by personalise().
    content.remove(QLatin1Char('\n'));
    return content;
}

QString ContentPage::personalise(QString content)
{
    const std::shared_ptr<Member> member = Member::getCurrent();
    content.replace(QStringLiteral("[company_name]"), member ? orEmpty(member->businessName()) : QString(""));
    // The joining space is added in every case, so without a member the placeholder becomes a
    // single space.
    const QString manager = (member ? orEmpty(member->firstName()) : QString("")) + QLatin1Char(' ')
                            + (member ? orEmpty(member->surname()) : QString(""));
    content.replace(QStringLiteral("[manager_name]"), manager);

    // Without a member or a registration date the current time stands in, which makes the issue
    // date today and the expiry date 365 days later.
    const std::optional<DateTime> registered = member ? member->registrationDate() : std::nullopt;
    const DateTime registration = registered ? *registered : currentTime();
    content.replace(QStringLiteral("[issue_date]"), getDate(registration));
    content.replace(QStringLiteral("[expiry_date]"), getDate(registration, 365));
    content.replace(QStringLiteral("http://tel:"), QStringLiteral("tel:"));
    return content;
}

// Registered on 15/06/2020 and asked on 10/03/2024, the anniversary 15/06/2024 is still ahead, so
// the issue date is 15/06/2023. With addDays 365 the result is 14/06/2024, because 29 February
// 2024 lies in between.
QString ContentPage::getDate(std::optional<DateTime> registrationDate, int addDays, std::optional<DateTime> now)
{
    try {
        // Thrown to the handler below, so a missing date is logged with its stack and takes the
        // same "-" path as other failures.
        if (!registrationDate || !registrationDate->isValid())
            throw ShareError(QStringLiteral("No registration date"));
        const DateTime current = now ? *now : currentTime();
        DateTime issue = DateTime::local(current.year(), registrationDate->month(), registrationDate->day());
        if (current < issue)
            issue = DateTime::local(current.year() - 1, registrationDate->month(), registrationDate->day());
        // The cast keeps the product in 64 bits: 365 days are 31,536,000,000 ms, well beyond a
        // 32-bit int. Zero or negative addDays leave the anniversary as it is.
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

// Button and spinner share one row of the title bar, so exactly one of them is switched on at a
// time.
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
    // The page can be deleted while the coroutine is suspended, so self is checked after the
    // awaits before any member is used.
    QPointer<ContentPage> self(this);
    log_manager::logInfo(QStringLiteral("Email form"));
    setSharing(true);
    try {
        const QByteArray pdf = co_await ConversionClient::convertToPdf(getContent());
        if (self)
            co_await shareFile(pdf);
    } catch (const ConversionClient::Error &e) {
        log_manager::logError(QStringLiteral("Error sharing pdf"));
        log_manager::logError(QString::fromStdString(e.what()), e.trace);
    } catch (const ShareError &e) {
        log_manager::logError(QStringLiteral("Error sharing pdf"));
        log_manager::logError(QString::fromStdString(e.what()), e.trace);
    } catch (const std::exception &e) {
        log_manager::logError(QStringLiteral("Error sharing pdf"));
        log_manager::logError(QString::fromStdString(e.what()), ombrel::currentStackTrace());
    }
    // Placed after the handlers so that success and failure alike bring the print button back.
    if (self)
        self->setSharing(false);
}

// The bytes are taken by value so that they live in the coroutine's own frame across the
// suspension. After the await just the local outcome is read, not the page.
QCoro::Task<void> ContentPage::shareFile(QByteArray bytes)
{
    // Awaited on its own line: g++ 12 miscompiles a co_await in a switch condition (resuming it crashes).
    const PdfPrinting::Outcome outcome = co_await PdfPrinting::print(bytes, m_title, this);
    // The two failures are thrown for shareContent() to log; a dismissed dialog counts as a normal
    // end.
    switch (outcome) {
    case PdfPrinting::Outcome::notPdf:
        throw ShareError(QStringLiteral("The conversion service's answer is no PDF document"));
    case PdfPrinting::Outcome::failed:
        throw ShareError(QStringLiteral("The document could not be printed"));
    case PdfPrinting::Outcome::printed:
    case PdfPrinting::Outcome::dismissed:
        break;
    }
}

// Passing an empty function restores the real clock. A `now` given to getDate() takes precedence
// over this one.
void ContentPage::setClockForTesting(std::function<DateTime()> now)
{
    testClock() = std::move(now);
}
