#include "LoadingDialog.h"

#include "Navigator.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

Spinner::Spinner(QColor color, int diameter, QWidget *parent)
    : QWidget(parent), m_color(color), m_diameter(diameter), m_timer(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(tr("Loading"));
    setFixedSize(diameter, diameter);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

QSize Spinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int stroke = qMax(2, m_diameter / 10);
    QPen pen(m_color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // Qt counts arcs in sixteenths of a degree, anticlockwise.
    p.drawArc(box, -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    m_timer->start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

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
