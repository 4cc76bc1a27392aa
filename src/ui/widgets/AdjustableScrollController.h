#pragma once

#include <QObject>

class QAbstractScrollArea;

// Speeds up the user's scrolling of a long list: each wheel step the user
// takes goes 40 pixels further in its direction, within the list's ends.
class AdjustableScrollController : public QObject
{
    Q_OBJECT
public:
    explicit AdjustableScrollController(QAbstractScrollArea *area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractScrollArea *m_area;
};

namespace adjustable_scroll_controller {
// A new controller on `area`, owned by it.
AdjustableScrollController *getScrollController(QAbstractScrollArea *area);
} // namespace adjustable_scroll_controller
