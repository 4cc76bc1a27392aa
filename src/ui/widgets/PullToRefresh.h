#pragma once

#include <QObject>
#include <functional>

class QAbstractScrollArea;

// Pull-to-refresh on the desktop: a mouse drag of 80 pixels or more
// downwards that starts while the list is at its top.
class PullToRefresh : public QObject
{
    Q_OBJECT
public:
    PullToRefresh(QAbstractScrollArea *area, std::function<void()> onPulled);
    // Also watch a widget inside the area that takes the mouse itself.
    void watch(QObject *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractScrollArea *m_area;
    std::function<void()> m_onPulled;
    int m_pullFrom = -1;
};
