/*
 * Shows the two sides of a card as pictures placed next to each other and slides them sideways
 * through a view one side wide, with a button below that opens the matching video page. Two values
 * drive it: m_current is the side being aimed at, m_position the place reached so far, in pages.
 * Dragging, resizing and the animation all go through setPosition, which alone places the sides.
 * Mouse input, Space and Enter are caught by the event filter on the view, while arrow keys pass
 * on to keyPressEvent.
 */
#include "CareCard.h"

#include "CareVideoPage.h"
#include "Glyphs.h"
#include "Navigator.h"
#include "Theme.h"
#include "TitleBar.h"
#include "kit_content.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// One side of the card, as large as its page allows without distortion.
class CardSide : public QWidget
{
public:
    // The picture is loaded once at its full size and scaled again on each paint, so resizing does
    // not degrade it. If it cannot be loaded, the side stays blank.
    CardSide(const QString &assetPath, QWidget *parent) : QWidget(parent), m_picture(kit_content::resourcePath(assetPath))
    {
        setProperty("asset", assetPath);
        setProperty("pictureSize", m_picture.size());
        // Lets presses on the picture reach the view beneath, whose event filter handles clicks
        // and drags.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_picture.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect room = rect().adjusted(10, 10, -10, -10);
        // Fits the picture into the room inside the 10-pixel margin, then centres it. In a 420x220
        // side the room is 400x200; a 600x400 picture shrinks to 300x200 and starts (400 - 300) /
        // 2 = 50 pixels into the room.
        const QSize shown = m_picture.size().scaled(room.size(), Qt::KeepAspectRatio);
        p.drawPixmap(QRect(room.topLeft() + QPoint((room.width() - shown.width()) / 2, (room.height() - shown.height()) / 2),
                           shown),
                     m_picture);
    }

private:
    QPixmap m_picture;
};

} // namespace

CareCard::CareCard(QString variant, QWidget *parent) : QWidget(parent), m_variant(std::move(variant))
{
    setObjectName(QStringLiteral("careCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TitleBar(QStringLiteral("Care Card"), nullptr, this));
    column->addWidget(getCareCard(), 1);

    m_playButton = new QPushButton(this);
    m_playButton->setObjectName(QStringLiteral("playVideoButton"));
    m_playButton->setProperty("raised", true);
    // The button has no text of its own, only child labels, so its name for screen readers is set
    // here.
    m_playButton->setAccessibleName(QStringLiteral("Play Video"));
    auto *inside = new QHBoxLayout(m_playButton);
    inside->setContentsMargins(16, 6, 20, 6);
    inside->setSpacing(20);
    auto *icon = new QLabel(m_playButton);
    icon->setPixmap(Glyphs::icon(Glyphs::Glyph::playCircle, Qt::white).pixmap(24, 24));
    auto *label = new QLabel(QStringLiteral("Play Video"), m_playButton);
    label->setObjectName(QStringLiteral("playVideoLabel"));
    label->setStyleSheet(QStringLiteral("color: white; font-weight: 700;"));
    inside->addWidget(icon);
    inside->addWidget(label);
    connect(m_playButton, &QPushButton::clicked, this, &CareCard::openVideo);
    column->addSpacing(10);
    column->addWidget(m_playButton, 0, Qt::AlignHCenter);
    column->addSpacing(20);

    m_animation = new QVariantAnimation(this);
    // The time is the same whatever distance is left, so finishing a half-turned card also takes
    // 200 ms.
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setPosition(value.toDouble()); });
}

QWidget *CareCard::getCareCard()
{
    m_view = new QWidget(this);
    m_view->setObjectName(QStringLiteral("careCardView"));
    m_view->setAccessibleName(QStringLiteral("Care card"));
    m_view->setAccessibleDescription(tr("Click or press the arrow keys to turn the card"));
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_view->setCursor(Qt::OpenHandCursor);
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_view->setMinimumSize(200, 130);
    m_view->setAttribute(Qt::WA_StyledBackground);
    m_view->setStyleSheet(Theme::focusFrame(QStringLiteral("#careCardView")));
    // Front first, then back: the order fixes page 0 and page 1, and the object names take their
    // number from the list size before each side is added.
    for (bool back : {false, true}) {
        QWidget *side = getImageCard(kit_content::careCardAsset(m_variant, back));
        side->setParent(m_view);
        side->setObjectName(QStringLiteral("careCardPage_%1").arg(m_pages.size()));
        m_pages << side;
    }
    m_view->installEventFilter(this);
    return m_view;
}

QWidget *CareCard::getImageCard(const QString &assetPath)
{
    return new CardSide(assetPath, nullptr);
}

void CareCard::changeSlide()
{
    animateToSlide(m_current == 0 ? 1 : 0);
}

// An index out of range is clamped, so stepping past either end settles on the side there. The
// animation starts from m_position, not from a whole page: turning back at 0.4 runs from 0.4 to 0
// without a jump. m_current changes at once, so slideChanged is emitted as the turn begins, and
// only if the target differs.
void CareCard::animateToSlide(int index)
{
    index = std::clamp(index, 0, int(m_pages.size()) - 1);
    const bool changed = index != m_current;
    m_current = index;
    m_animation->stop();
    m_animation->setStartValue(m_position);
    m_animation->setEndValue(double(index));
    m_animation->start();
    if (changed)
        emit slideChanged(index);
}

// Side i is placed (i - position) widths from the left edge. In a view 400 wide at position 0.25,
// the front lies at -100 and the back at 300.
void CareCard::setPosition(double position)
{
    m_position = position;
    const int w = m_view->width();
    for (int i = 0; i < m_pages.size(); ++i)
        m_pages[i]->setGeometry(qRound((i - position) * w), 0, w, m_view->height());
}

// Does nothing when the card is not inside a Navigator.
void CareCard::openVideo()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->show(new CareVideoPage(m_variant));
}

void CareCard::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    // Steps count from the target side, not from where the moving card is; animateToSlide clamps
    // the result.
    case Qt::Key_Right: animateToSlide(m_current + 1); break;
    case Qt::Key_Left: animateToSlide(m_current - 1); break;
    default: QWidget::keyPressEvent(event);
    }
}

void CareCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The arrow keys turn the card without a click first; after the page
    // change, which hands the focus on by itself.
    QTimer::singleShot(0, m_view, [view = m_view] { view->setFocus(Qt::OtherFocusReason); });
}

bool CareCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    // The sides have no layout, so they are placed again for the new size at an unchanged
    // position.
    case QEvent::Resize: setPosition(m_position); break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            changeSlide();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // Pressing freezes a turn under way, so m_pressPosition can be a fraction and the drag
        // goes on from there.
        m_pressed = true;
        m_dragging = false;
        m_pressAt = mouse->position();
        m_pressPosition = m_position;
        m_animation->stop();
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_pressed)
            break;
        const double dx = static_cast<QMouseEvent *>(event)->position().x() - m_pressAt.x();
        // Small movements still count as a click. Once begun, a drag stays one even if the pointer
        // returns to its start.
        if (!m_dragging && std::abs(dx) >= QApplication::startDragDistance()) {
            m_dragging = true;
            m_view->setCursor(Qt::ClosedHandCursor);
        }
        // Dragging left raises the position: from 0 in a view 400 wide, dx = -100 gives 0.25. The
        // width test avoids dividing by zero.
        if (m_dragging && m_view->width() > 0)
            setPosition(std::clamp(m_pressPosition - dx / m_view->width(), 0.0, double(m_pages.size() - 1)));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_pressed || mouse->button() != Qt::LeftButton)
            break;
        m_pressed = false;
        m_view->setCursor(Qt::OpenHandCursor);
        const double dx = mouse->position().x() - m_pressAt.x();
        if (!m_dragging && std::abs(dx) < QApplication::startDragDistance()) {
            changeSlide();
        } else {
            // A fifth of the width turns the page, like a swipe; less springs back.
            const int from = qRound(m_pressPosition);
            // With a width of 400 the limit is 80 pixels: dx = -100 from the front turns to the
            // back, dx = -60 returns to the front. Dragging right from the front asks for page -1,
            // which animateToSlide clamps to 0.
            const int step = std::abs(dx) > m_view->width() / 5.0 ? (dx < 0 ? 1 : -1) : 0;
            animateToSlide(from + step);
        }
        // Cleared only now, because the choice between click and drag above reads it.
        m_dragging = false;
        return true;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}
