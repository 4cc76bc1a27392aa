/*
 * Shows the stored submissions of one form as a scrolled column of tiles and keeps it in step with
 * the store. The constructor's timer and the change signals lead to load(), which reads the sorted
 * list, has rebuild() make a whole new column, and then emits loaded(). Tiles are added in steps
 * by addMoreTiles(), which goes on from m_shown. refresh() and exportAll() are coroutines: each
 * sets its flag before it waits, so a rebuild in between draws the button or row in its busy
 * state, and each checks that the page still exists before touching it again.
 */
#include "SubmissionPage.h"

#include "ContentPage.h"

#include "AdjustableScrollController.h"
#include "DataUpdated.h"
#include "ExpandableTile.h"
#include "Glyphs.h"
#include "PullToRefresh.h"
#include "QVLHTMLDisplay.h"
#include "RoundButton.h"
#include "Spinner.h"
#include "SubmissionDisplay.h"
#include "Theme.h"
#include "data_manager.h"
#include "pdf_actions.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The number of tiles made at a time. With 250 submissions the list grows from 30 to 100, then to
// 200 and to 250.
constexpr qsizetype tileBatch = 100;
// Built before the list is first shown: more than a tall window shows; the
// rest of the first batch follows right after that frame.
constexpr qsizetype firstTiles = 30;

// Stored here and not yet (or not in this version) on the server.
bool notUploaded(const SubmissionPtr &s)
{
    if (s->readOnly)
        return false;
    const ombrel::ObjectState state = s->getState();
    return state == ombrel::ObjectState::CREATED || state == ombrel::ObjectState::UPDATED;
}

} // namespace

SubmissionPage::SubmissionPage(std::shared_ptr<const FormDefinition> definition, TitleFunction titleFunction,
                               QWidget *parent)
    : QWidget(parent), m_definition(std::move(definition)), m_titleFunction(std::move(titleFunction))
{
    setObjectName(QStringLiteral("submissionPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_body = new QStackedWidget(this);
    column->addWidget(m_body);

    auto *loading = new QWidget(m_body);
    loading->setObjectName(QStringLiteral("listLoading"));
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(new Spinner(palette().color(QPalette::Highlight), 40, loading), 0, Qt::AlignCenter);
    loadingColumn->addWidget(new QLabel(QStringLiteral("loading..."), loading), 0, Qt::AlignCenter);
    loadingColumn->addStretch(1);
    m_body->addWidget(loading);

    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("submissionList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body->addWidget(m_scroll);
    adjustable_scroll_controller::getScrollController(m_scroll);
    new PullToRefresh(m_scroll, [this] { QCoro::connect(refresh(), this, [] {}); });
    // More tiles are made once about two window heights are left below. With a maximum of 5000 and
    // a viewport 600 high, that starts at 3800.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const QScrollBar *bar = m_scroll->verticalScrollBar();
        if (value >= bar->maximum() - 2 * m_scroll->viewport()->height())
            addMoreTiles();
    });

    connect(&DataUpdated::instance(), &DataUpdated::changed, this, &SubmissionPage::load);
    // Uploads clear the tiles' "not uploaded" marks.
    connect(&DataUpdated::instance(), &DataUpdated::uploaded, this, &SubmissionPage::load);
    // After the first frame, so the page opens at once.
    QTimer::singleShot(0, this, &SubmissionPage::load);
}

// Before the first load() there is no list to refer to, so a shared empty one is returned. What
// the reference shows changes with the next load(), so copy what must last.
const SubmissionList &SubmissionPage::submissions() const
{
    static const SubmissionList none;
    return m_submissions ? *m_submissions : none;
}

// The list must be replaced before rebuild(), which reads it through submissions(), and loaded()
// comes last so that listeners find the first tiles in place.
void SubmissionPage::load()
{
    m_submissions = m_definition->getSorted();
    rebuild();
    emit loaded();
}

QStringList SubmissionPage::tileTitles() const
{
    QStringList titles;
    if (!m_tiles)
        return titles;
    for (int i = 0; i < m_tiles->count(); ++i) {
        if (auto *tile = qobject_cast<ExpandableTile *>(m_tiles->itemAt(i)->widget()))
            titles << tile->title();
    }
    return titles;
}

void SubmissionPage::rebuild()
{
    // Read before the content is exchanged, since setWidget() puts the scroll bars back to zero.
    const int scrolledTo = m_scroll->verticalScrollBar()->value();
    // Made where it will stay, as are its tiles: a widget tree moved under a
    // new parent has its style worked out again for every widget in it.
    m_list = new QWidget(m_scroll->viewport());
    m_list->hide();
    m_list->setObjectName(QStringLiteral("listContent"));
    auto *column = new QVBoxLayout(m_list);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(0);

    m_refreshButton = new QToolButton(m_list);
    m_refreshButton->setObjectName(QStringLiteral("refreshList"));
    m_refreshButton->setAutoRaise(true);
    m_refreshButton->setIconSize({28, 28});
    // The button is new each time, so its look comes from m_refreshing; a reload in the middle of
    // an update must not offer a second one.
    m_refreshButton->setIcon(Glyphs::icon(m_refreshing ? Glyphs::Glyph::chevronDown : Glyphs::Glyph::refresh));
    m_refreshButton->setEnabled(!m_refreshing);
    m_refreshButton->setAccessibleName(m_refreshing ? tr("Updating") : tr("Update from the server"));
    m_refreshButton->setToolTip(m_refreshButton->accessibleName());
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { QCoro::connect(refresh(), this, [] {}); });
    column->addWidget(m_refreshButton, 0, Qt::AlignLeft);

    if (m_definition->getContent) {
        const std::shared_ptr<Content> content = m_definition->getContent();
        if (content) {
            auto *html = new QVLHTMLDisplay(ContentPage::personalise(content->content()), m_list);
            html->setObjectName(QStringLiteral("formIntroduction"));
            html->setContentsMargins(10, 10, 10, 10);
            column->addWidget(html);
        }
    }
    m_exportRow = m_definition->includeGroupedExport.value_or(false) ? buildExportRow() : nullptr;
    if (m_exportRow)
        column->addWidget(m_exportRow);

    // A layout of its own inside the column, so that tiles added later still land above the
    // stretch that ends it.
    m_tiles = new QVBoxLayout;
    m_tiles->setSpacing(0);
    column->addLayout(m_tiles);
    column->addStretch(1);

    // Groups keep the order in which their titles first occur in the sorted list.
    m_groups.clear();
    // A list built again keeps as many tiles as it showed, so that it stays
    // where the user had scrolled.
    const qsizetype wasShown = m_shown;
    m_shown = 0;
    const SubmissionList &all = submissions();
    if (m_definition->groupSubmissions) {
        // Maps a title to its place in m_groups. Titles A, B, A give two groups, A with the first
        // and third submission and B with the second.
        QHash<QString, qsizetype> index;
        for (const SubmissionPtr &s : all) {
            const QString title = m_titleFunction ? m_titleFunction(s) : QString();
            const QString key = title.isNull() ? QString(QLatin1String("")) : title;
            const auto it = index.constFind(key);
            if (it == index.cend()) {
                index.insert(key, m_groups.size());
                m_groups.append({key, SubmissionList{s}});
            } else {
                m_groups[*it].second.append(s);
            }
        }
    }
    // After scrolling to 200 tiles a rebuild makes 200 at once; a first build makes 30, and the
    // timer below adds up to 70 more.
    addMoreTiles(qMax(firstTiles, wasShown));
    if (m_shown < tileBatch) {
        QPointer<SubmissionPage> self(this);
        QTimer::singleShot(0, this, [self] {
            // Checked again because two rebuilds in a row leave two timers: in a long list the
            // first fills up to 100, and the second then has nothing to do.
            if (self && self->m_shown < tileBatch)
                self->addMoreTiles(tileBatch - self->m_shown);
        });
    }

    // Taken out first, since setWidget() deletes the widget it replaces on the spot. This code can
    // run from a tile inside the old list, so that list has to live until control is back in the
    // event loop.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(m_list);
    if (old)
        old->deleteLater();
    m_body->setCurrentWidget(m_scroll);
    m_scroll->verticalScrollBar()->setValue(scrolledTo);
}

// Makes the tiles from m_shown up to the new end, which is cut at the number of groups or
// submissions. A count of zero, as from the scroll bar, means a whole batch.
void SubmissionPage::addMoreTiles(qsizetype count)
{
    if (!m_tiles)
        return;
    const bool grouped = m_definition->groupSubmissions;
    const qsizetype total = grouped ? m_groups.size() : submissions().size();
    const qsizetype end = qMin(total, m_shown + (count > 0 ? count : tileBatch));
    const auto definition = m_definition;
    QPointer<SubmissionPage> self(this);
    // Handed to the displays, which may call it late, so it holds the page by a weak pointer.
    const auto reload = [self] {
        if (self)
            self->load();
    };
    for (qsizetype i = m_shown; i < end; ++i) {
        ExpandableTile *tile = nullptr;
        if (grouped) {
            // Copied, as the builder keeps it and rebuild() clears m_groups.
            const auto group = m_groups.at(i);
            tile = new ExpandableTile(
                group.first,
                [definition, group, reload]() -> QWidget * {
                    if (definition->customDisplay)
                        return definition->customDisplay(*definition, group.second);
                    auto *all = new QWidget;
                    auto *column = new QVBoxLayout(all);
                    column->setContentsMargins(0, 0, 0, 0);
                    for (const SubmissionPtr &s : group.second)
                        column->addWidget(new SubmissionDisplay(definition, s, reload));
                    return all;
                },
                m_list);
        } else {
            const SubmissionPtr s = submissions().at(i);
            const QString title = m_titleFunction ? m_titleFunction(s) : QString();
            tile = new ExpandableTile(
                title.isNull() ? QString(QLatin1String("")) : title,
                [definition, s, reload]() -> QWidget * { return new SubmissionDisplay(definition, s, reload); },
                m_list);
        }
        // One submission still to be uploaded is enough to mark its whole group.
        tile->setNotUploaded(grouped ? std::any_of(m_groups.at(i).second.cbegin(), m_groups.at(i).second.cend(),
                                                   notUploaded)
                                     : notUploaded(submissions().at(i)));
        m_tiles->addWidget(tile);
    }
    m_shown = end;
}

QCoro::Task<void> SubmissionPage::refresh()
{
    // A second request while one runs ends here at once, whether it comes from the button or from
    // pulling the list.
    if (m_refreshing)
        co_return;
    QPointer<SubmissionPage> self(this);
    m_refreshing = true;
    if (m_refreshButton) {
        m_refreshButton->setEnabled(false);
        m_refreshButton->setIcon(Glyphs::icon(Glyphs::Glyph::chevronDown));
    }
    const AddSubmissionResult result = co_await data_manager::updateFromServer();
    if (result != AddSubmissionResult::success)
        data_manager::showSubmissionResult(result, false);
    if (!self)
        co_return;
    // Cleared before load(), whose rebuild() reads it to enable the new button. The list is read
    // again after a failed update too.
    m_refreshing = false;
    load();
}

QWidget *SubmissionPage::buildExportRow()
{
    auto *row = new QFrame(m_list);
    row->setObjectName(QStringLiteral("exportRow"));
    row->setStyleSheet(QStringLiteral("#exportRow { border: 2px solid %1; border-radius: 5px; }").arg(Theme::primary().name()));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(10, 4, 10, 4);
    auto *label = new QLabel(QStringLiteral("EXPORT ALL:"), row);
    label->setStyleSheet(QStringLiteral("border: none; font-weight: 700;"));
    line->addWidget(label, 1);
    // While an export runs, the row holds a spinner in place of its buttons, also when a rebuild
    // makes it anew.
    if (m_exporting) {
        line->addWidget(new Spinner(Theme::primary(), 24, row));
        return row;
    }
    QPointer<SubmissionPage> self(this);
    const auto run = [self](bool download) {
        if (self && !self->m_exporting)
            QCoro::connect(self->exportAll(download), self.data(), [] {});
    };
    line->addWidget(RoundButton::getAction(QStringLiteral("Download"), Glyphs::icon(Glyphs::Glyph::download),
                                           [run] { run(true); }));
    line->addWidget(RoundButton::getAction(QStringLiteral("Preview"), Glyphs::icon(Glyphs::Glyph::document),
                                           [run] { run(false); }));
    return row;
}

void SubmissionPage::showExportRow()
{
    if (!m_exportRow)
        return;
    // Built from the present m_exporting, so callers set that first.
    QWidget *fresh = buildExportRow();
    static_cast<QVBoxLayout *>(m_list->layout())->replaceWidget(m_exportRow, fresh);
    // The click that starts an export comes from a button in this row, so it is hidden now and
    // deleted only later.
    m_exportRow->hide();
    m_exportRow->deleteLater();
    m_exportRow = fresh;
}

QCoro::Task<void> SubmissionPage::exportAll(bool download)
{
    QPointer<SubmissionPage> self(this);
    m_exporting = true;
    showExportRow();
    // A fresh read, as the list may be behind the store; the export decodes its own copies.
    const SubmissionList all = m_definition->getSorted();
    if (download)
        co_await pdf_actions::download(this, all, m_definition);
    else
        co_await pdf_actions::preview(this, all, m_definition);
    if (!self)
        co_return;
    // A rebuild may have put in another row during the wait; showExportRow() replaces whichever
    // one m_exportRow now points to.
    m_exporting = false;
    showExportRow();
}
