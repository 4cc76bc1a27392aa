/*
 * Lays a child widget over the window and takes the keyboard focus, so keys end here. The
 * constructor also marks the navigator's top page as refusing back, and the destructor restores
 * the earlier value. An event filter on the window keeps the veil at full size.
 */
#include "LoadingDialog.h"

#include "Navigator.h"
#include "Spinner.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

LoadingDialog::LoadingDialog(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("loadingDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new Spinner(Qt::white, 40, this), 0, Qt::AlignCenter);

    if (Navigator *navigator = Navigator::of(window)) {
        m_page = navigator->top();
        if (m_page) {
            // An unset property gives an invalid QVariant; writing that back removes the property
            // again, so the page ends as it began.
            m_pageRefusedBack = m_page->property("refusesBack");
            m_page->setProperty("refusesBack", true);
        }
    }
    window->installEventFilter(this);
    setGeometry(window->rect());
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

LoadingDialog::~LoadingDialog()
{
    if (m_page)
        m_page->setProperty("refusesBack", m_pageRefusedBack);
}

bool LoadingDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A child is not resized with its parent unless a layout does it, hence this step.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void LoadingDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 97)); // 38 %
}

void LoadingDialog::keyPressEvent(QKeyEvent *event)
{
    // Nothing typed reaches the page underneath, and Escape does not close the veil.
    event->accept();
}
