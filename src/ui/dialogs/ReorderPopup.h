#pragma once

#include <QDialog>
#include <QList>
#include <QVariant>
#include <functional>

class QFrame;
class QTimer;
class QVBoxLayout;

// A page over the window on which the user puts a list in a new order by
// pressing and holding a row (or grabbing its handle) and dragging it;
// Alt+Up and Alt+Down move the focused row. "Save" accepts, "Cancel" rejects.
class ReorderPopup : public QDialog
{
    Q_OBJECT
public:
    using RowBuilder = std::function<QWidget *(const QVariant &)>;

    ReorderPopup(QList<QVariant> list, RowBuilder rowBuilder, QWidget *parent = nullptr);

    // A move as the list reports it: the dragged row's index and the index of
    // the gap it was dropped in, counted before the row is taken out.
    static void reorder(QList<QVariant> &list, int oldIndex, int newIndex);
    void onReorder(int oldIndex, int newIndex);

    const QList<QVariant> &items() const { return m_items; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild(int focusRow = -1);
    int rowIndexOf(QObject *row) const;
    int gapAt(const QPoint &globalPos) const;
    void startDrag();
    void endDrag(bool drop, const QPoint &globalPos);
    void showGap(int gap);

    QList<QVariant> m_items;
    RowBuilder m_rowBuilder;
    QWidget *m_rowsHost;
    QVBoxLayout *m_rows;
    QList<QFrame *> m_rowFrames;
    QFrame *m_gapLine;
    QTimer *m_hold;
    int m_pressedRow = -1;
    QPoint m_pressPos;
    bool m_dragging = false;
};
