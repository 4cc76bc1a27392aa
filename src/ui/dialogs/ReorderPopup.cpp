/*
 * Keeps the list in m_items and one frame per item, in the same order, in m_rowFrames, so a row's
 * index is also its item's index. eventFilter sees the events of the rows: a press leads to
 * startDrag, at once on the handle or after the hold timer elsewhere, moves lead to showGap and
 * the release to endDrag. Drops and the Alt+arrow keys meet in onReorder, which changes m_items
 * and has rebuild make the frames anew.
 */
#include "ReorderPopup.h"


#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Both styles select by object name, so they do not spill onto the widgets inside a row. The
// lifted one has a stronger fill, alpha 140 against 51.
const char *rowStyle = "QFrame#reorderRow { background: rgba(173, 216, 230, 51); border-radius: 8px; }"
                       "QFrame#reorderRow:focus { border: 2px solid #012875; }";
const char *liftedStyle = "QFrame#reorderRow { background: rgba(173, 216, 230, 140); border-radius: 8px; }";
} // namespace

// newIndex is a position in the list after the item has been taken out: moving 0 to 1 in {A, B, C}
// leaves {B, C} and inserts A at 1, giving {B, A, C}. An oldIndex out of range changes nothing, a
// negative newIndex means the front, and one at or past the size means the end.
void ReorderPopup::reorder(QList<QVariant> &list, int oldIndex, int newIndex)
{
    if (oldIndex < 0 || oldIndex >= list.size())
        return;
    if (newIndex < list.size()) {
        const QVariant item = list.takeAt(oldIndex);
        list.insert(qBound(0, newIndex, int(list.size())), item);
    } else {
        list.append(list.takeAt(oldIndex));
    }
}

ReorderPopup::ReorderPopup(QList<QVariant> list, RowBuilder rowBuilder, QWidget *parent)
    : QDialog(parent), m_items(std::move(list)), m_rowBuilder(std::move(rowBuilder)), m_hold(new QTimer(this))
{
    setObjectName(QStringLiteral("reorderPopup"));
    setWindowTitle(tr("Re-order"));
    if (parent)
        setGeometry(QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size()));

    auto *column = new QVBoxLayout(this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_rowsHost = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setSpacing(6);
    scroll->setWidget(m_rowsHost);
    column->addWidget(scroll, 1);

    // The line is a child of the host but not in its layout, so rebuild, which empties the layout,
    // leaves it alone and showGap can place it freely.
    m_gapLine = new QFrame(m_rowsHost);
    m_gapLine->setObjectName(QStringLiteral("reorderGap"));
    m_gapLine->setFixedHeight(3);
    m_gapLine->setStyleSheet(QStringLiteral("background: #012875;"));
    m_gapLine->hide();

    auto *hint = new QLabel(tr("Tap and hold an item to re-order the list"), this);
    hint->setObjectName(QStringLiteral("reorderHint"));
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("dialogButton_Cancel"));
    auto *save = new QPushButton(tr("Save"), this);
    save->setObjectName(QStringLiteral("dialogButton_Save"));
    for (QPushButton *b : {cancel, save}) {
        b->setFlat(true);
        b->setAutoDefault(false);
    }
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(save);
    column->addLayout(buttons);

    m_hold->setSingleShot(true);
    m_hold->setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(m_hold, &QTimer::timeout, this, &ReorderPopup::startDrag);
    rebuild();
}

// Focus is looked up before rebuild, which deletes the row that has it. The row at the item's new
// place then gets it, so repeated Alt+Down keeps moving the same item.
void ReorderPopup::onReorder(int oldIndex, int newIndex)
{
    const bool hadFocus = rowIndexOf(QApplication::focusWidget()) >= 0;
    reorder(m_items, oldIndex, newIndex);
    const int last = int(m_items.size()) - 1;
    rebuild(hadFocus ? (newIndex < m_items.size() ? qBound(0, newIndex, last) : last) : -1);
}

// Deletes the rows at once, so it must not run inside an event of a row; endDrag and the key
// handler reach it through a zero timer for that reason. m_rowFrames is filled in the order of
// m_items, which the index lookups depend on.
void ReorderPopup::rebuild(int focusRow)
{
    for (QFrame *row : std::as_const(m_rowFrames))
        delete row;
    m_rowFrames.clear();
    // Deleting the frames took their entries out of the layout. What is left is the closing
    // stretch, which would otherwise pile up with each rebuild.
    while (QLayoutItem *item = m_rows->takeAt(0))
        delete item;

    for (int i = 0; i < m_items.size(); ++i) {
        auto *row = new QFrame(m_rowsHost);
        row->setObjectName(QStringLiteral("reorderRow"));
        row->setStyleSheet(QString::fromLatin1(rowStyle));
        row->setFocusPolicy(Qt::StrongFocus);
        row->setAccessibleDescription(tr("Alt+Up and Alt+Down move this item"));
        auto *layout = new QHBoxLayout(row);
        auto *handle = new QLabel(QStringLiteral("\u2630"), row);
        handle->setObjectName(QStringLiteral("reorderHandle"));
        handle->setCursor(Qt::OpenHandCursor);
        handle->setAccessibleName(tr("Drag to move"));
        layout->addWidget(handle);
        if (QWidget *content = m_rowBuilder ? m_rowBuilder(m_items.at(i)) : nullptr)
            layout->addWidget(content, 1);
        else
            layout->addStretch(1);
        row->installEventFilter(this);
        m_rows->addWidget(row);
        m_rowFrames.append(row);
    }
    m_rows->addStretch(1);
    if (focusRow >= 0 && focusRow < m_rowFrames.size())
        m_rowFrames.at(focusRow)->setFocus();
}

int ReorderPopup::rowIndexOf(QObject *row) const
{
    for (int i = 0; i < m_rowFrames.size(); ++i) {
        if (m_rowFrames.at(i) == row)
            return i;
    }
    return -1;
}

// Counts the rows whose middle is above the pointer, from 0 up to the number of rows: with middles
// at 20, 60 and 100, a pointer at 70 gives 2.
int ReorderPopup::gapAt(const QPoint &globalPos) const
{
    const int y = m_rowsHost->mapFromGlobal(globalPos).y();
    int gap = 0;
    for (QFrame *row : m_rowFrames) {
        if (row->geometry().center().y() < y)
            ++gap;
    }
    return gap;
}

void ReorderPopup::showGap(int gap)
{
    int y = 0;
    if (m_rowFrames.isEmpty())
        return;
    // The line is 3 high and the spacing 6, so starting 5 above the row's top keeps it in the
    // space between two rows. The gap after the last row has no row below it and is measured from
    // that row's bottom.
    if (gap < m_rowFrames.size())
        y = m_rowFrames.at(gap)->geometry().top() - m_rows->spacing() / 2 - 2;
    else
        y = m_rowFrames.last()->geometry().bottom() + m_rows->spacing() / 2;
    m_gapLine->setGeometry(0, y, m_rowsHost->width(), m_gapLine->height());
    m_gapLine->show();
    m_gapLine->raise();
}

void ReorderPopup::startDrag()
{
    if (m_pressedRow < 0 || m_pressedRow >= m_rowFrames.size())
        return;
    m_dragging = true;
    m_rowFrames.at(m_pressedRow)->setStyleSheet(QString::fromLatin1(liftedStyle));
    // Override cursors stack up, so each one set here needs the one restore in endDrag.
    QApplication::setOverrideCursor(Qt::ClosedHandCursor);
    showGap(m_pressedRow);
}

// A release before the hold has run out only stops the timer: nothing was lifted, so there is no
// cursor to restore. For a drop the gap is worked out now, while the rows still stand, and the
// move runs once the row's event is over.
void ReorderPopup::endDrag(bool drop, const QPoint &globalPos)
{
    m_hold->stop();
    const int row = m_pressedRow;
    const bool wasDragging = m_dragging;
    m_pressedRow = -1;
    m_dragging = false;
    m_gapLine->hide();
    if (!wasDragging)
        return;
    QApplication::restoreOverrideCursor();
    if (drop)
        QTimer::singleShot(0, this, [this, row, gap = gapAt(globalPos)] { onReorder(row, gap); });
    else if (row >= 0 && row < m_rowFrames.size())
        m_rowFrames.at(row)->setStyleSheet(QString::fromLatin1(rowStyle));
}

bool ReorderPopup::eventFilter(QObject *watched, QEvent *event)
{
    const int row = rowIndexOf(watched);
    if (row < 0)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            break;
        m_pressedRow = row;
        m_pressPos = e->globalPosition().toPoint();
        auto *frame = m_rowFrames.at(row);
        QWidget *handle = frame->findChild<QWidget *>(QStringLiteral("reorderHandle"));
        if (handle && handle->rect().contains(handle->mapFromGlobal(m_pressPos)))
            startDrag();
        else
            m_hold->start();
        return true;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        const QPoint pos = e->globalPosition().toPoint();
        // Until a drag starts, moving too far ends the hold. With a drag distance of 10, a move of
        // 6 across and 5 down makes 11 and stops the timer.
        if (m_dragging)
            showGap(gapAt(pos));
        else if ((pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
            m_hold->stop();
        return m_pressedRow >= 0;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (m_pressedRow < 0)
            break;
        endDrag(true, e->globalPosition().toPoint());
        return true;
    }
    case QEvent::KeyPress: {
        auto *e = static_cast<QKeyEvent *>(event);
        if (e->modifiers() & Qt::AltModifier) {
            // Later: the move rebuilds the rows, this one among them.
            if (e->key() == Qt::Key_Up && row > 0) {
                QTimer::singleShot(0, this, [this, row] { onReorder(row, row - 1); });
                return true;
            }
            if (e->key() == Qt::Key_Down && row + 1 < m_items.size()) {
                QTimer::singleShot(0, this, [this, row] { onReorder(row, row + 1); });
                return true;
            }
        }
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}
