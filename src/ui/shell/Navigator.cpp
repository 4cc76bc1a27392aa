/*
 * Keeps the window's pages in a QStackedWidget whose last widget is the top page. Any widget
 * inside finds the navigator by walking up its parents to a property set on the stack and its
 * window. Showing a page appends it; pop() removes it and emits poppedPage, which wakes a waiting
 * push(), but leaves the last remaining page alone.
 */
#include "Navigator.h"

#include "LeaveGuard.h"

#include <QCoroSignal>
#include <QStackedWidget>

namespace {
const char *navigatorProperty = "quillonNavigator";
}

Navigator::Navigator(QStackedWidget *stack, QObject *parent) : QObject(parent), m_stack(stack)
{
    // The window is looked up once, so the stack must already be placed in it.
    stack->window()->setProperty(navigatorProperty, QVariant::fromValue(static_cast<QObject *>(this)));
    stack->setProperty(navigatorProperty, QVariant::fromValue(static_cast<QObject *>(this)));
}

Navigator *Navigator::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (QObject *n = w->property(navigatorProperty).value<QObject *>())
            return qobject_cast<Navigator *>(n);
    }
    return nullptr;
}

void Navigator::setRoutes(QHash<QString, Route> routes)
{
    m_routes = std::move(routes);
}

void Navigator::show(QWidget *page)
{
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    emit changed();
}

QCoro::Task<void> Navigator::push(QWidget *page)
{
    QPointer<QWidget> guard(page);
    show(page);
    // The signal fires for each popped page: with B above A, the wait for A wakes when B goes and
    // continues until A itself is popped.
    while (guard && m_stack->indexOf(guard) >= 0) {
        QWidget *popped = co_await qCoro(this, &Navigator::poppedPage);
        if (popped == page)
            break;
    }
}

QCoro::Task<void> Navigator::pushNamed(const QString &route)
{
    const auto it = m_routes.constFind(route);
    if (it == m_routes.cend())
        co_return;
    co_await push((*it)());
}

void Navigator::pop()
{
    QWidget *page = top();
    if (!page || depth() <= 1)
        return;
    m_stack->removeWidget(page);
    m_stack->setCurrentIndex(m_stack->count() - 1);
    // Receivers still get a living page, since its deletion is deferred.
    emit poppedPage(page);
    page->deleteLater();
    emit changed();
}

void Navigator::back()
{
    QWidget *page = top();
    if (page && page->property("refusesBack").toBool())
        return;
    auto *guard = dynamic_cast<LeaveGuard *>(page);
    if (!guard) {
        pop();
        return;
    }
    // The answer may come after the page was deleted or covered by another; then nothing is
    // popped.
    QPointer<QWidget> asked(page);
    QCoro::connect(guard->mayLeave(), this, [this, asked](bool leave) {
        if (leave && asked && top() == asked)
            pop();
    });
}

QWidget *Navigator::top() const
{
    return m_stack->count() ? m_stack->widget(m_stack->count() - 1) : nullptr;
}

int Navigator::depth() const
{
    return m_stack->count();
}
