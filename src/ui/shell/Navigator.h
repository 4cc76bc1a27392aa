#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

class QStackedWidget;
class QWidget;

// The window's page stack: pages are pushed over each other and popped back.
// A push can be awaited until its page is popped again.
class Navigator : public QObject
{
    Q_OBJECT
public:
    using Route = std::function<QWidget *()>;

    explicit Navigator(QStackedWidget *stack, QObject *parent = nullptr);

    // The navigator of the window that holds `widget`.
    static Navigator *of(const QWidget *widget);

    void setRoutes(QHash<QString, Route> routes);
    // Takes the page; completes when it has been popped.
    QCoro::Task<void> push(QWidget *page);
    QCoro::Task<void> pushNamed(const QString &route);
    // Pushes without waiting.
    void show(QWidget *page);
    void pop();
    // The back action of the user: refused by a page whose property
    // "refusesBack" is true, and first asked of a page that is a LeaveGuard.
    void back();

    QWidget *top() const;
    int depth() const;
    QStackedWidget *stack() const { return m_stack; }

signals:
    void changed();
    void poppedPage(QWidget *page);

private:
    QStackedWidget *m_stack;
    QHash<QString, Route> m_routes;
};
