/*
 * Searches submissions as the user types and lists the matches as expandable tiles. Each text
 * change runs search(), which replaces m_hits and builds a new list widget, with addMoreTiles()
 * filling in the first batch. Scrolling near the end calls addMoreTiles() again. m_hits, m_shown
 * and m_tiles belong together: they describe the newest list, and search() resets them before
 * adding tiles.
 */
#include "SearchPage.h"

#include "AdjustableScrollController.h"
#include "ExpandableTile.h"
#include "Glyphs.h"
#include "SubmissionDisplay.h"
#include "TitleBar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Tiles are made a batch at a time as the list scrolls: a short text can
// match thousands of submissions, and a keystroke must not wait for all.
constexpr qsizetype tileBatch = 100;

} // namespace

SearchPage::SearchPage(QList<std::shared_ptr<const FormDefinition>> definitions, QWidget *parent)
    : QWidget(parent), m_search(std::move(definitions))
{
    setObjectName(QStringLiteral("searchPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TitleBar(QStringLiteral("Search"), nullptr, this));

    auto *row = new QHBoxLayout;
    row->setContentsMargins(10, 5, 10, 5);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("searchIcon"));
    icon->setPixmap(Glyphs::icon(Glyphs::Glyph::search).pixmap(24, 24));
    row->addWidget(icon);
    m_box = new QLineEdit(this);
    m_box->setObjectName(QStringLiteral("searchText"));
    m_box->setAccessibleName(tr("Search text"));
    m_box->setClearButtonEnabled(true);
    row->addWidget(m_box, 1);
    column->addLayout(row);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("searchResults"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);
    adjustable_scroll_controller::getScrollController(m_scroll);
    // Loads ahead by two viewport heights: with a maximum of 5000 and a viewport of 600, the next
    // batch is added from 3800 on.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= m_scroll->verticalScrollBar()->maximum() - 2 * m_scroll->viewport()->height())
            addMoreTiles();
    });

    connect(m_box, &QLineEdit::textChanged, this, &SearchPage::search);
    // Fills the page for the empty box, since no textChanged has been emitted yet.
    search();
}

void SearchPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Opened, the page is typed into at once; back on it, the user's place is kept.
    if (!event->spontaneous() && !focusWidget())
        m_box->setFocus(Qt::OtherFocusReason);
}

void SearchPage::search()
{
    m_hits = m_search.search(m_box->text());
    m_shown = 0;

    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("searchList"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(0);
    if (m_hits.isEmpty()) {
        // Keeps addMoreTiles() from adding to the layout of the list about to be discarded.
        m_tiles = nullptr;
        auto *none = new QLabel(QStringLiteral("No items found"), list);
        none->setObjectName(QStringLiteral("noItems"));
        none->setContentsMargins(10, 10, 10, 10);
        column->addWidget(none);
    } else {
        m_tiles = new QVBoxLayout;
        m_tiles->setSpacing(0);
        column->addLayout(m_tiles);
        addMoreTiles();
    }
    column->addStretch(1);

    // setWidget() would delete the previous list on the spot; taking it out first allows its
    // deletion to wait for the event loop.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(list);
    if (old)
        old->deleteLater();
    m_scroll->verticalScrollBar()->setValue(0);
}

// Continues where the last batch ended: 250 hits arrive as 100, 100 and 50, and further calls add
// nothing.
void SearchPage::addMoreTiles()
{
    if (!m_tiles)
        return;
    const qsizetype end = qMin(m_hits.size(), m_shown + tileBatch);
    for (qsizetype i = m_shown; i < end; ++i) {
        // The builder holds its own copy of the hit, because m_hits may have been replaced by a
        // later search when it runs.
        const SubmissionSearch::Hit hit = m_hits.at(i);
        m_tiles->addWidget(new ExpandableTile(hit.definition->title + u' ', [hit]() -> QWidget * {
            return new SubmissionDisplay(hit.definition, hit.submission);
        }));
    }
    m_shown = end;
}
