/*
 * Builds the main screen: a title bar with a menu, two strips of tabs, and between them the
 * buttons of the selected tab's page. A stack switches between a full-screen first load and this
 * view, driven by the loading flags through setLoadingState. Refresh, menu and startup work run as
 * coroutines on the page, so those that use it after a wait hold a guarded pointer and check it
 * first. A finished update rebuilds the buttons, because which ones are shown depends on the
 * current member's type.
 */
#include "HomePage.h"
#include "LabelText.h"

#include "CareCard.h"
#include "ContentPage.h"
#include "InductionTrainingPage.h"
#include "InfoPage.h"
#include "IntroSlidesPage.h"
#include "Member.h"
#include "Navigator.h"
#include "Ombrel.h"
#include "PlatformServices.h"
#include "SearchPage.h"
#include "PullToRefresh.h"
#include "FormPage.h"
#include "Glyphs.h"
#include "StackTrace.h"
#include "Theme.h"
#include "UIUtil.h"
#include "data_manager.h"
#include "elapsed.h"
#include "input_dialog.h"
#include "log_manager.h"
#include "network_controller.h"
#include "question_dialog.h"
#include "upload_retry.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

using namespace std::chrono_literals;

namespace {

// The index is the position in the page list that the tab opens, except 5, which opens the care
// card. The list order does not matter, as tabs are looked up by index.
struct TabInfo
{
    int index;
    const char *label;
    Glyphs::Glyph icon;
};

const QList<TabInfo> &tabInfos()
{
    using Glyphs::Glyph;
    static const QList<TabInfo> tabs{{0, "About You", Glyph::people},
                                     {1, "Daily Use", Glyph::clock},
                                     {3, "Registers", Glyph::list},
                                     {5, "Care Card", Glyph::carousel},
                                     {2, "If You Have An Accident", Glyph::alert},
                                     {4, "If You Employ People", Glyph::briefcase}};
    return tabs;
}

constexpr int tabWidth = 75;
constexpr int tabPadding = 4; // border and padding of a tab's style sheet, either side

// The label broken between words so that every line `fits`; a word too long
// for a line of its own is shortened with "…" (the tooltip has it whole).
QString wrapLabel(const QString &label, const QFontMetrics &metrics, const std::function<bool(const QString &)> &fits)
{
    QStringList lines;
    for (const QString &word : label.split(u' ', Qt::SkipEmptyParts)) {
        // A word joins the last line if the result still fits. When "If You" fits but "If You
        // Have" does not, "Have" starts a new line.
        if (!lines.isEmpty() && fits(lines.last() + u' ' + word)) {
            lines.last() += u' ' + word;
            continue;
        }
        QString line = word;
        // The allowed width shrinks two pixels at a time, so a 90 pixel word is tried at 90, 88,
        // 86 and so on until the shortened text fits or no room is left. A word that fits at once
        // skips the loop.
        for (int room = metrics.horizontalAdvance(word); room > 0 && !fits(line); room -= 2)
            line = metrics.elidedText(word, Qt::ElideRight, room);
        lines << line;
    }
    return lines.join(u'\n');
}

// An unknown index falls back to the first entry, so the returned reference is valid for any
// input.
const TabInfo &tabInfo(int index)
{
    for (const TabInfo &t : tabInfos())
        if (t.index == index)
            return t;
    return tabInfos().first();
}

} // namespace

HomePage::HomePage(QWidget *parent) : QWidget(parent), m_pages(all_forms::pages())
{
    setObjectName(QStringLiteral("homePage"));
    setProperty("refusesBack", true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTitleBar());

    m_body = new QStackedWidget(this);
    column->addWidget(m_body, 1);

    // Full-screen first load.
    auto *first = new QWidget(m_body);
    auto *firstColumn = new QVBoxLayout(first);
    firstColumn->addStretch(1);
    auto *bar = new QProgressBar(first);
    bar->setObjectName(QStringLiteral("initialProgress"));
    // An empty range makes the bar a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(240);
    firstColumn->addWidget(bar, 0, Qt::AlignHCenter);
    firstColumn->addSpacing(20);
    m_loadingLabel = new QLabel(first);
    m_loadingLabel->setObjectName(QStringLiteral("loadingMessage"));
    firstColumn->addWidget(m_loadingLabel, 0, Qt::AlignHCenter);
    firstColumn->addStretch(1);
    // This must be the first widget added to the stack and the tabbed view the second, since
    // setLoadingState selects them as 0 and 1.
    m_body->addWidget(first);

    // Tabs around the page area.
    auto *main = new QWidget(m_body);
    auto *row = new QHBoxLayout(main);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(tabStrip({0, 1, 3}, true));
    auto *pageArea = new QWidget(main);
    auto *pageColumn = new QVBoxLayout(pageArea);
    auto *refresh = new QToolButton(pageArea);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setIcon(Glyphs::icon(Glyphs::Glyph::refresh, Theme::primary()));
    refresh->setAccessibleName(tr("Refresh"));
    refresh->setToolTip(tr("Update from the server (F5)"));
    connect(refresh, &QToolButton::clicked, this, [this] { QCoro::connect(refreshData(), this, [] {}); });
    auto *topRow = new QHBoxLayout;
    m_waiting = new QLabel(pageArea);
    m_waiting->setObjectName(QStringLiteral("waitingUploads"));
    m_waiting->setStyleSheet(QStringLiteral("color: #b45309;"));
    m_waiting->setToolTip(tr("Stored on this computer; they are uploaded by themselves when the server can be reached"));
    m_waiting->hide();
    topRow->addWidget(m_waiting, 1, Qt::AlignLeft | Qt::AlignVCenter);
    topRow->addWidget(refresh, 0, Qt::AlignRight);
    pageColumn->addLayout(topRow);
    auto *scroll = new QScrollArea(pageArea);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_buttonArea = new QWidget(scroll);
    m_buttonArea->setObjectName(QStringLiteral("pageArea"));
    m_buttons = new QVBoxLayout(m_buttonArea);
    m_buttons->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    scroll->setWidget(m_buttonArea);
    auto *pull = new PullToRefresh(scroll, [this] { QCoro::connect(refreshData(), this, [] {}); });
    pull->watch(m_buttonArea);
    m_scroll = scroll;
    pageColumn->addWidget(scroll, 1);
    m_version = new QLabel(pageArea);
    m_version->setObjectName(QStringLiteral("versionLabel"));
    m_version->setAlignment(Qt::AlignRight);
    m_version->setStyleSheet(QStringLiteral("color: %1; font-size: 8pt;").arg(Theme::primary().name()));
    pageColumn->addWidget(m_version);
    row->addWidget(pageArea, 1);
    row->addWidget(tabStrip({5, 2, 4}, false));
    m_body->addWidget(main);

    connect(new QShortcut(QKeySequence::Refresh, this), &QShortcut::activated, this,
            [this] { QCoro::connect(refreshData(), this, [] {}); });
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this,
            [this] { QCoro::connect(menuItemSelected(Search), this, [] {}); });

    // Synchronisation results are shown over this screen while it lives.
    QPointer<HomePage> self(this);
    // The callback is kept outside this object, so it holds a guarded pointer rather than the bare
    // page. The destructor replaces it with null.
    data_manager::setMessageContext([self](const QString &text, std::chrono::milliseconds duration) {
        if (self)
            UIUtil::showMessage(self, text, duration);
    });

    m_version->setText(QCoreApplication::applicationVersion());
    // What is stored here and not yet on the server, uploaded by itself.
    UploadRetry &retry = UploadRetry::instance();
    connect(&retry, &UploadRetry::waitingChanged, this, &HomePage::showWaiting);
    retry.start();
    // Sets the label from the current count, so it is right without waiting for the next change
    // signal.
    showWaiting(retry.waiting());
    setLoadingState();
    // Runs once the event loop is reached, when the constructor has finished and the caller has
    // had the chance to put the page into a navigator. The update and the introduction check then
    // proceed side by side.
    QTimer::singleShot(0, this, [this] {
        QCoro::connect(updateData(true), this, [] {});
        QCoro::connect(checkIntro(), this, [] {});
    });
}

HomePage::~HomePage()
{
    data_manager::setMessageContext(nullptr);
}

// One submission gets the singular text, and a count of 0 hides the label altogether. The
// accessible name is set again each time so that it matches the visible text.
void HomePage::showWaiting(int count)
{
    m_waiting->setText(count == 1 ? tr("1 submission waiting to upload")
                                  : tr("%1 submissions waiting to upload").arg(count));
    m_waiting->setAccessibleName(m_waiting->text());
    m_waiting->setVisible(count > 0);
}

QWidget *HomePage::buildTitleBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("homeTitleBar"));
    bar->setAutoFillBackground(true);
    QPalette p = bar->palette();
    p.setColor(QPalette::Window, Theme::primary());
    bar->setPalette(p);
    auto *row = new QHBoxLayout(bar);
    auto *spinner = new QProgressBar(bar);
    spinner->setObjectName(QStringLiteral("homeProgress"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(20, 20);
    m_titleProgress = spinner;
    // The spinner sits in a holder of fixed size, so the title does not shift sideways when the
    // spinner is hidden or shown.
    auto *holder = new QWidget(bar);
    holder->setFixedSize(24, 24);
    spinner->setParent(holder);
    row->addWidget(holder);
    auto *title = new QLabel(QStringLiteral("Quillon"), bar);
    title->setObjectName(QStringLiteral("homeTitle"));
    title->setFont(Theme::titleFont(24));
    title->setStyleSheet(QStringLiteral("color: white;"));
    title->setAlignment(Qt::AlignCenter);
    row->addWidget(title, 1);

    auto *menuButton = new QToolButton(bar);
    menuButton->setObjectName(QStringLiteral("homeMenu"));
    menuButton->setText(QStringLiteral("⋮"));
    menuButton->setAccessibleName(tr("Menu"));
    menuButton->setStyleSheet(QStringLiteral("QToolButton { color: white; font-size: 18pt; border: none; }")
                              + Theme::focusFrame(QStringLiteral("QToolButton")));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(menuButton);
    menu->setObjectName(QStringLiteral("homeMenuList"));
    // Each number is what menuItemSelected switches on, so a new entry here needs a case there as
    // well.
    const QList<QPair<QString, int>> entries{{QStringLiteral("Info"), Info},
                                             {QStringLiteral("Import shared submission"), ImportShared},
                                             {QStringLiteral("Search"), Search},
                                             {QStringLiteral("Show Introduction"), ShowIntroduction},
                                             {QStringLiteral("Log out"), LogOut},
                                             {QStringLiteral("Report issue"), ReportIssue}};
    for (const auto &[label, value] : entries) {
        QAction *action = menu->addAction(label);
        action->setObjectName(QStringLiteral("menu_%1").arg(value));
        action->setData(value);
        connect(action, &QAction::triggered, this, [this, value] { QCoro::connect(menuItemSelected(value), this, [] {}); });
    }
    menu->setToolTipsVisible(true);
    menuButton->setMenu(menu);
    row->addWidget(menuButton);
    return bar;
}

// Creates one button per index and enters it in m_tabs. updateTabs runs at the end over all
// entries, so building the second strip also styles the first one again.
QWidget *HomePage::tabStrip(const QList<int> &indices, bool left)
{
    auto *strip = new QWidget(this);
    strip->setObjectName(left ? QStringLiteral("leftTabs") : QStringLiteral("rightTabs"));
    strip->setAutoFillBackground(true);
    QPalette p = strip->palette();
    p.setColor(QPalette::Window, Theme::primary());
    strip->setPalette(p);
    auto *column = new QVBoxLayout(strip);
    column->setSpacing(10);
    column->setContentsMargins(0, 10, 0, 10);
    for (int index : indices) {
        const TabInfo &info = tabInfo(index);
        auto *tab = new QToolButton(strip);
        tab->setObjectName(QStringLiteral("tab_%1").arg(index));
        const QString label = QString::fromUtf8(info.label);
        // The unbroken label is kept as a property because the button's own text is overwritten
        // with the wrapped form on every restyle.
        tab->setProperty("label", label);
        tab->setAccessibleName(label);
        tab->setToolTip(label);
        tab->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        tab->setIconSize({24, 24});
        tab->setFixedWidth(tabWidth);
        // Tabs of a strip grow vertically and, with equal stretch, share its height.
        tab->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        tab->setProperty("left", left);
        connect(tab, &QToolButton::clicked, this, [this, index] { tabSelected(index); });
        m_tabs.insert(index, tab);
        column->addWidget(tab, 1);
    }
    updateTabs();
    return strip;
}

// Restyles every tab from m_selectedTab, and has to be called after that changes. Style, icon and
// wrapped text are set together, as the wrapping is measured with the new style in place.
void HomePage::updateTabs()
{
    const QString navy = Theme::primary().name();
    for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it) {
        QToolButton *tab = it.value();
        // m_selectedTab is empty until a tab is chosen, and an empty optional equals no index, so
        // at first no tab is marked.
        const bool selected = m_selectedTab == it.key();
        const bool left = tab->property("left").toBool();
        const QString corners = left ? QStringLiteral("border-top-left-radius: 10px; border-bottom-left-radius: 10px;")
                                     : QStringLiteral("border-top-right-radius: 10px; border-bottom-right-radius: 10px;");
        // The focus frame takes the colour of the text, so it shows on either background.
        const QString ink = selected ? navy : QStringLiteral("white");
        // The border takes 2 pixels on each side and the padding tabPadding - 2, also 2, so
        // together they make up tabPadding. At rest the border has the background's colour and
        // cannot be seen, and gaining focus recolours it without changing the size.
        tab->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; font-size: 8pt; border: 2px solid %1;"
                                          " padding: 0 %3px; %4 }"
                                          "QToolButton:focus { border-color: %2; }"
                                          "QToolButton:disabled { color: rgba(255, 255, 255, 40%); }")
                               .arg(selected ? QStringLiteral("white") : navy, ink)
                               .arg(tabPadding - 2)
                               .arg(selected ? corners : QString()));
        tab->setIcon(Glyphs::icon(tabInfo(it.key()).icon, selected ? Theme::primary() : QColor(Qt::white)));
        // Applies the new style sheet now, so that the font metrics and size hint read below
        // belong to it.
        tab->ensurePolished();
        // A line fits when the style needs no more than the tab's width to draw it.
        const auto fits = [tab](const QString &line) {
            // Measuring puts the trial line on the button itself. That leaves partial text behind,
            // which the setText after the wrapping replaces.
            tab->setText(literalLabel(line));
            return tab->sizeHint().width() <= tabWidth;
        };
        tab->setText(literalLabel(wrapLabel(tab->property("label").toString(), tab->fontMetrics(), fits)));
        tab->setProperty("selected", selected);
    }
}

// With no current member, or one without a type, "v" is used. The result is in lower case, which
// careCardVariant relies on.
QString HomePage::memberType()
{
    const auto member = Member::getCurrent();
    const QString type = member ? member->type() : QString();
    return type.isEmpty() ? QStringLiteral("v") : type.toLower();
}

// Expects a lower-case type: "d" gives "dask", while "D", like any other value not listed, would
// fall through to "kovel".
QString HomePage::careCardVariant(const QString &type)
{
    if (type == QLatin1String("v"))
        return QStringLiteral("vesh");
    if (type == QLatin1String("d"))
        return QStringLiteral("dask");
    if (type == QLatin1String("l"))
        return QStringLiteral("lumo");
    return QStringLiteral("kovel");
}

// Index 5 returns before m_selectedTab is touched, so the earlier tab is still selected when the
// user comes back from the care card.
void HomePage::tabSelected(int index)
{
    if (index == 5) {
        // The care card is a screen of its own, never the selected tab.
        if (Navigator *navigator = Navigator::of(this))
            navigator->show(new CareCard(careCardVariant(memberType())));
        return;
    }
    m_selectedTab = index;
    updateTabs();
    rebuildPage();
}

// Empties the button column and fills it for the selected tab and the current member. It is safe
// to call at any time after construction, including with no tab chosen.
void HomePage::rebuildPage()
{
    while (QLayoutItem *item = m_buttons->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, so both are disposed of here. The
        // widget goes through deleteLater, which lets a signal handler still running on it finish.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    // Without a selected tab, or with an index outside the page list, the column simply stays
    // empty.
    if (!m_selectedTab || *m_selectedTab < 0 || *m_selectedTab >= m_pages.size())
        return;
    const QString type = memberType();
    for (const auto &[title, entry] : m_pages.at(*m_selectedTab)) {
        auto *button = new QPushButton(literalLabel(title.toUpper()), m_buttonArea);
        button->setAccessibleName(title.toUpper());
        button->setObjectName(QStringLiteral("formButton_") + title);
        button->setProperty("raised", true);
        button->setMinimumWidth(320);
        // An entry holds either a form definition, alternative 0, or a content item, alternative
        // 1.
        if (const auto *content = std::get_if<1>(&entry)) {
            if (!content->isShownTo(type)) {
                // Deleted at once, since the button is not yet in the layout and has no handler
                // connected.
                delete button;
                continue;
            }
            // The handler captures this copy of the key, so it does not depend on the entry it
            // came from.
            const QString key = content->key;
            if (key == QLatin1String("Induction&TrainingInformation")) {
                connect(button, &QPushButton::clicked, this, [this] {
                    if (Navigator *navigator = Navigator::of(this))
                        navigator->show(new InductionTrainingPage);
                });
            } else {
                connect(button, &QPushButton::clicked, this,
                        [this, key] { QCoro::connect(checkAndShowContent(key), this, [] {}); });
            }
        } else {
            const auto definition = std::get<0>(entry);
            connect(button, &QPushButton::clicked, this, [this, definition] {
                if (Navigator *navigator = Navigator::of(this))
                    navigator->show(new FormPage(definition));
            });
        }
        m_buttons->addWidget(button);
    }
}

// Brings the widgets in line with the flags, so the flags and message must be set before the call.
// During a first load the full-screen view shows its own progress bar and the title spinner stays
// hidden; a later refresh keeps the tabs visible and shows the spinner instead.
void HomePage::setLoadingState()
{
    m_body->setCurrentIndex(m_initialLoading ? 0 : 1);
    m_loadingLabel->setText(m_loadingMessage);
    m_titleProgress->setVisible((m_loading || m_importing) && !m_initialLoading);
}

// Fetches from the server and redraws the page whatever the outcome. An automatic call gives way
// when an interactive login is flagged, whereas a call with false always goes ahead.
QCoro::Task<void> HomePage::updateData(bool automatic)
{
    QPointer<HomePage> self(this);
    // An unset flag counts as false, so the update then runs.
    if (automatic && network_controller::interactiveLogin().value_or(false)) {
        m_loading = false;
        m_initialLoading = false;
        setLoadingState();
        co_return;
    }
    QElapsedTimer timer;
    timer.start();
    m_loading = true;
    // Only a start with nothing stored blocks the whole screen; otherwise the stored data stays
    // usable during the update.
    m_initialLoading = !data_manager::hasData();
    m_loadingMessage = QStringLiteral("Updating data...");
    setLoadingState();
    const AddSubmissionResult result = co_await data_manager::updateFromServer();
    if (!self)
        co_return; // closed meanwhile: the result is dropped
    if (result != AddSubmissionResult::success)
        data_manager::showSubmissionResult(result, false);
    // Both flags are cleared after a failure too, or the screen would stay in its loading state.
    m_loading = false;
    m_initialLoading = false;
    setLoadingState();
    rebuildPage();
    if (result == AddSubmissionResult::success)
        log_manager::logInfo(QStringLiteral("Took ") + elapsedText(timer) + QStringLiteral(" to update"));
    else
        log_manager::logWarning(QStringLiteral("Update not done after ") + elapsedText(timer));
}

QCoro::Task<void> HomePage::refreshData()
{
    // Shows the spinner straight away. Passing false keeps the login check from skipping an update
    // the user asked for, and nothing here uses the page after the wait.
    m_loading = true;
    setLoadingState();
    co_await updateData(false);
}

QCoro::Task<void> HomePage::checkIntro()
{
    platform::KeyValueStore &prefs = platform::PlatformServices::keyValueStore();
    if (prefs.value(QStringLiteral("QVL_SEEN_INTRO")) == QLatin1String("true"))
        co_return;
    // Stored before the pause, so a second check during it finds the mark and does not open the
    // slides twice.
    prefs.setValue(QStringLiteral("QVL_SEEN_INTRO"), QStringLiteral("true"));
    QPointer<HomePage> self(this);
    co_await QCoro::sleepFor(100ms);
    if (self)
        showIntroPage();
}

void HomePage::showIntroPage()
{
    if (Navigator *n = Navigator::of(this))
        n->show(new IntroSlidesPage);
}

void HomePage::showInfo()
{
    if (Navigator *n = Navigator::of(this))
        n->show(new InfoPage);
}

void HomePage::showMessage(const QString &text)
{
    UIUtil::showMessage(this, text, 4s);
}

// The key is taken by value because a coroutine can outlive the caller's string. Both the content
// and the title must be present; if either is null, a message appears and no page opens.
QCoro::Task<void> HomePage::checkAndShowContent(QString key)
{
    const auto content = data_manager::getContent(key);
    const ombrel::Value html = content ? content->getValue(QStringLiteral("Content")) : ombrel::Value();
    const ombrel::Value title = content ? content->getValue(QStringLiteral("Title")) : ombrel::Value();
    if (html.isNull() || title.isNull()) {
        showMessage(QStringLiteral("Could not load content.\nCheck network and try again"));
        co_return;
    }
    if (Navigator *n = Navigator::of(this))
        co_await n->push(new ContentPage(html.toText(), title.toText()));
}

QCoro::Task<void> HomePage::menuItemSelected(int value)
{
    // Covers the search shortcut as well as the menu, since both come through here, and keeps them
    // inactive during the first load.
    if (m_initialLoading)
        co_return;
    switch (value) {
    case Info: showInfo(); break;
    case Search:
        if (Navigator *n = Navigator::of(this))
            n->show(new SearchPage(all_forms::definitions(m_pages)));
        break;
    case ImportShared: co_await importSharedCode(); break;
    case ShowIntroduction: showIntroPage(); break;
    case LogOut: co_await logout(); break;
    case ReportIssue: co_await reportIssue(); break;
    default: break;
    }
}

QCoro::Task<void> HomePage::importSharedCode()
{
    QPointer<HomePage> self(this);
    const std::optional<QString> code = co_await input_dialog::inputDialogString(this, QStringLiteral("Type code here"),
                                                                               QStringLiteral("Enter shared code"));
    if (!code || !self)
        co_return;
    // Kept apart from m_loading because updateData clears that flag when it ends. With m_importing
    // still set, the spinner stays on until the whole import is finished.
    m_importing = true;
    setLoadingState();
    const bool redeemed = co_await data_manager::redeemSharingCode(*code);
    if (!self)
        co_return;
    if (redeemed) {
        co_await updateData(false);
        if (!self)
            co_return;
        // Started without waiting for the answer, so the lines below clear the spinner while the
        // dialog is still open.
        QCoro::connect(UIUtil::alertDialog(this, QStringLiteral("Success"),
                                           QStringLiteral("Successfully redeemed sharing code\n") + *code, std::nullopt,
                                           QStringLiteral("OK")),
                       this, [](std::optional<bool>) {});
    } else {
        showMessage(QStringLiteral("Failed to redeem code\nTry again later"));
    }
    m_importing = false;
    setLoadingState();
}

// Gives true only for an answer whose status is "success". An empty answer, another status or a
// standard exception gives false, so the caller needs no error handling of its own.
QCoro::Task<bool> HomePage::uploadLogs(QString path, QString message)
{
    try {
        const auto answer = co_await data_manager::sendFile(path, false, true, message);
        co_return answer && answer->value(QStringLiteral("status")).toText() == QLatin1String("success");
    } catch (const std::exception &e) {
        log_manager::logError(QString::fromUtf8(e.what()), ombrel::currentStackTrace(1));
    }
    co_return false;
}

QCoro::Task<void> HomePage::reportIssue()
{
    QPointer<HomePage> self(this);
    constexpr int maxDetails = 255;
    auto *field = new QWidget;
    auto *fieldColumn = new QVBoxLayout(field);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(2);
    auto *details = new QPlainTextEdit(field);
    details->setObjectName(QStringLiteral("issueDetails"));
    details->setPlaceholderText(QStringLiteral("Details about the issue"));
    details->setAccessibleName(QStringLiteral("Details about the issue"));
    auto *counter = new QLabel(QStringLiteral("0/%1").arg(maxDetails), field);
    counter->setObjectName(QStringLiteral("issueDetailsCounter"));
    counter->setAlignment(Qt::AlignRight);
    fieldColumn->addWidget(details);
    fieldColumn->addWidget(counter);
    field->setFocusProxy(details);
    connect(details, &QPlainTextEdit::textChanged, details, [details, counter] {
        const QString text = details->toPlainText();
        // Setting the shortened text fires textChanged again. For 300 pasted characters the nested
        // call sees 255 and shows "255/255", and the outer call returns without counting.
        if (text.size() > maxDetails) {
            details->setPlainText(text.left(maxDetails));
            details->moveCursor(QTextCursor::End);
            return; // counted again for the shortened text
        }
        counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(maxDetails));
    });
    // The editor is handed to the dialog and may be destroyed with it, so it is read through a
    // guarded pointer afterwards. If it is gone, the report is sent with an empty message.
    QPointer<QPlainTextEdit> box(details);
    const std::optional<bool> answer = co_await question_dialog::getAnswer(
        this, QStringLiteral("Report an issue?"), QStringLiteral("This will send us logs about your issue"), std::nullopt,
        QStringLiteral("Report"), QStringLiteral("Cancel"), field);
    // Cancelling gives false and closing the dialog may give no value; only an explicit true goes
    // on.
    if (answer != std::optional<bool>(true) || !self)
        co_return;
    const QString message = box ? box->toPlainText() : QString();
    QString archive;
    try {
        // Capturing archive by reference works because the local lives in the coroutine's frame,
        // which persists while the export is awaited.
        co_await log_manager::exportLogs([&archive](const QString &path) { archive = path; });
    } catch (const std::exception &e) {
        log_manager::logError(QString::fromUtf8(e.what()), ombrel::currentStackTrace(1));
    }
    if (!self)
        co_return;
    // No archive (no logger, unwritable folder) is a failed report, told like a failed upload.
    bool sent = false;
    if (!archive.isEmpty())
        sent = co_await uploadLogs(archive, message);
    if (self)
        showMessage(sent ? QStringLiteral("Logs submitted successfully") : QStringLiteral("Logs failed to submit"));
}

// Logs out only when nothing is waiting or the user accepts the loss. Each pass counts the pending
// objects afresh, so a retry that clears them ends the loop at the next check without another
// question.
QCoro::Task<void> HomePage::logout()
{
    QPointer<HomePage> self(this);
    for (;;) {
        const qsizetype pending = ombrel::Ombrel::getUpdated().objects.size();
        if (pending == 0)
            break;
        const std::optional<bool> answer = co_await question_dialog::getAnswer(
            this, QStringLiteral("WARNING - UNSYNCED SUBMISSIONS"),
            QStringLiteral("You have ") + QString::number(pending)
                + QStringLiteral(" submissions that have not been uploaded.\n")
                + QStringLiteral("If you log out those submissions will be lost forever.\n")
                + QStringLiteral("Are you sure you want to log out?"),
            QStringLiteral("Re-try update"), QStringLiteral("Yes Log Out"));
        // No answer means staying signed in, true logs out despite the pending submissions, and
        // false tries the upload again.
        if (!answer || !self)
            co_return;
        if (*answer)
            break;
        // Signs in again when needed, as Refresh does: after a start without
        // network the session has no token yet.
        const ombrel::NetworkResult retried = co_await data_manager::retryPendingUpload();
        if (!self)
            co_return;
        // If 3 were pending and 1 is left after the retry, the reason is shown and the logout is
        // abandoned; the user has to choose it again.
        if (!ombrel::Ombrel::getUpdated().objects.isEmpty()) {
            // A refusal is no network fault: telling the user to check the
            // network would send them looking in the wrong place.
            const QString why = retried.status == ombrel::Status::ACCESS_DENIED
                ? QStringLiteral("The server refused your sign-in, so the submissions could not be uploaded. "
                                 "Logging out now would lose them.")
                : QStringLiteral("The update was not successful. Check your network connection and try again.");
            co_await question_dialog::showQuestionMessage(this, why);
            co_return;
        }
    }
    co_await network_controller::logout();
    // The page may have been closed while the logout ran, in which case there is nothing to pop.
    if (self) {
        if (Navigator *n = Navigator::of(self))
            n->pop();
    }
}
