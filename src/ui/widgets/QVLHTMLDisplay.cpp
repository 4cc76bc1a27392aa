/*
 * Shows cleaned HTML in a text browser without scroll bars, keeps it as tall as its document, and
 * hands clicked links to one checked opener. A mouse release on the viewport stores the link's raw
 * text, anchorClicked picks it up, and openUrl repairs it, checks its scheme and gives it to the
 * launcher set for tests or to the desktop. That launcher is a single function shared by the whole
 * process.
 */
#include "QVLHTMLDisplay.h"

#include "DesktopHandOver.h"
#include "log_manager.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtMath>
#include <QVBoxLayout>

namespace {

// An anchor without an address, such as a named jump target, does not count as a link.
bool hasLink(const QTextDocument &document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() && !format.anchorHref().isEmpty())
                return true;
        }
    }
    return false;
}

// Returned by reference so that the setter can assign to it. It starts empty, and empty means the
// desktop opens the link.
std::function<bool(const QUrl &)> &launcher()
{
    static std::function<bool(const QUrl &)> f;
    return f;
}

} // namespace

QVLHTMLDisplay::QVLHTMLDisplay(const QString &html, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("htmlDisplay"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("htmlBrowser"));
    // With both settings off the browser neither loads nor opens a link; it only emits
    // anchorClicked.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    m_browser->setFrameShape(QFrame::NoFrame);
    m_browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_browser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_browser->setHtml(cleanContent(html));
    // Text only to read would be a Tab stop where typing goes nowhere.
    if (!hasLink(*m_browser->document()))
        m_browser->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_browser);

    // QUrl turns a link such as "http://tel:0800 123 456" into an invalid,
    // empty address, so the link's text is taken from the document.
    m_browser->viewport()->installEventFilter(this);
    // A link followed from the keyboard has no mouse release, so its address comes from the text
    // cursor instead; the parsed url is the last resort. Clearing the stored text keeps one
    // click's address from being used for the next.
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        QString href = m_clickedHref;
        m_clickedHref.clear();
        if (href.isEmpty())
            href = m_browser->textCursor().charFormat().anchorHref();
        openUrl(href.isEmpty() ? url.toString() : href);
    });
    // A new width wraps the text differently and so changes the document's height; the widget has
    // to follow.
    connect(m_browser->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &QVLHTMLDisplay::fitHeight);
    fitHeight();
}

bool QVLHTMLDisplay::eventFilter(QObject *watched, QEvent *event)
{
    // The filter runs before the viewport handles the release, so the address is already stored
    // when anchorClicked fires.
    if (watched == m_browser->viewport() && event->type() == QEvent::MouseButtonRelease)
        m_clickedHref = m_browser->anchorAt(static_cast<QMouseEvent *>(event)->position().toPoint());
    return QWidget::eventFilter(watched, event);
}

void QVLHTMLDisplay::fitHeight()
{
    const int frame = 2 * m_browser->frameWidth();
    // Rounded up so that the last line is not cut: a document 41.2 high gives 42, plus the frame.
    const int height = qCeil(m_browser->document()->size().height()) + frame;
    if (m_browser->height() != height)
        m_browser->setFixedHeight(height);
}

QString QVLHTMLDisplay::cleanContent(const QString &html)
{
    if (html.isNull())
        return QString(QLatin1String(""));
    QString clean = html;
    clean.remove(QLatin1Char('\r'));
    clean.remove(QLatin1Char('\t'));
    clean.remove(QLatin1Char('\n'));
    // Browsers take the stray closing form "</br>" as a line break; Qt drops it.
    static const QRegularExpression strayBreak(QStringLiteral("<\\s*/\\s*br\\s*>"),
                                               QRegularExpression::CaseInsensitiveOption);
    clean.replace(strayBreak, QStringLiteral("<br>"));
    return clean;
}

// The address is taken by value because the coroutine still needs it after it has been suspended.
// Being static, the call can finish after the widget is gone.
QCoro::Task<bool> QVLHTMLDisplay::openUrl(QString url)
{
    const qsizetype tel = url.indexOf(QLatin1String("tel:"));
    if (tel >= 0)
        url = url.mid(tel);
    if (url.startsWith(QLatin1String("about:blank")))
        co_return false;
    qsizetype start = 0;
    while (start < url.size() && url.at(start).isSpace())
        ++start;
    const QUrl target(url.mid(start));
    const QString scheme = target.scheme().toLower();
    static const QStringList allowed{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                                     QStringLiteral("tel")};
    // A relative link has an empty scheme and is refused here too.
    if (!target.isValid() || !allowed.contains(scheme)) {
        // Only the scheme: the rest of an address may carry a secret.
        log_manager::logWarning(QStringLiteral("Link not opened: the scheme \"%1\" is not allowed").arg(scheme));
        co_return false;
    }
    // Asked after the scheme check, so a test sees only links that would have reached the system.
    if (launcher())
        co_return launcher()(target);
    // Qt's own opener counts a started xdg-open as success even when it then
    // finds no program; its exit code tells.
    const platform::HandOver handed =
        co_await platform::openWithDesktop(target.toString(QUrl::FullyEncoded), std::chrono::seconds(3));
    if (!handed.taken)
        // Not what xdg-open printed: it may repeat the address.
        log_manager::logWarning(QStringLiteral("No program opened a \"%1\" link: %2")
                                    .arg(scheme, handed.problem.section(u':', 0, 0)));
    co_return handed.taken;
}

void QVLHTMLDisplay::setUrlLauncherForTesting(std::function<bool(const QUrl &)> f)
{
    launcher() = std::move(f);
}
