/*
 * A yes/no field drawn as one wide button, with an optional message that shows while it is ticked.
 * The field's value is the one source of the state: a click reports the opposite of the current
 * value, then the row and the message are redrawn from whatever the field holds. TapRow takes the
 * mouse and keyboard input, and TickMark inside it just paints.
 */
#include "CheckboxField.h"

#include "CheckboxFieldDef.h"
#include "Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

namespace {

// The tick: a check mark in a circle when set, a filled circle when not.
class TickMark : public QWidget
{
public:
    explicit TickMark(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(24, 24);
        // Lets a press on the circle reach the row beneath, which is the button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setTicked(bool ticked)
    {
        m_ticked = ticked;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A margin of 2 leaves a 20 by 20 box at (2, 2), so the tick below runs through (7.6,
        // 12.4), (10.8, 15.6) and (16.8, 9.2).
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (!m_ticked) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xBD, 0xBD, 0xBD));
            p.drawEllipse(box);
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::primary());
        p.drawEllipse(box);
        QPen pen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        QPainterPath tick;
        tick.moveTo(box.left() + box.width() * 0.28, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.68);
        tick.lineTo(box.left() + box.width() * 0.74, box.top() + box.height() * 0.36);
        // The brush is still set, so the open path is filled too, in the circle's own colour and
        // thus unseen.
        p.drawPath(tick);
    }

private:
    bool m_ticked = false;
};

// The row the user taps: title on the left, tick on the right.
class TapRow : public QAbstractButton
{
public:
    TapRow(const QString &title, QWidget *parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(title);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 6, 4, 6);
        auto *label = new QLabel(title, this);
        label->setWordWrap(true);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_tick = new TickMark(this);
        row->addWidget(label, 1);
        row->addWidget(m_tick);
    }
    void showTicked(bool ticked)
    {
        setChecked(ticked);
        m_tick->setTicked(ticked);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    // The title and the tick are child widgets that paint themselves; this adds the hover or press
    // background and the frame that shows keyboard focus.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (isDown() || underMouse())
            p.fillRect(rect(), palette().color(QPalette::AlternateBase));
        if (hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
        }
    }

private:
    TickMark *m_tick;
};

} // namespace

CheckboxField::CheckboxField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                             QWidget *parent)
    : FormFieldWidget(std::move(definition), std::move(data), readOnly, std::move(onChanged), parent)
{
    const auto def = std::static_pointer_cast<const CheckboxFieldDef>(this->definition());
    auto *row = new TapRow(def->title(), this);
    row->setObjectName(QStringLiteral("checkbox"));
    m_row = row;
    // Read-only keeps the same row but cuts off focus and mouse, and connects no click handler.
    if (readOnly) {
        row->setFocusPolicy(Qt::NoFocus);
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->setCursor(Qt::ArrowCursor);
    } else {
        // A click toggles the check state itself; the value decides it instead.
        connect(row, &QAbstractButton::clicked, this, [this] { toggle(); });
    }
    body()->addWidget(row);
    if (def->message()) {
        m_message = new QLabel(*def->message(), this);
        m_message->setObjectName(QStringLiteral("message"));
        m_message->setWordWrap(true);
        body()->addWidget(m_message);
    }
    // Comes last, since it needs the row and the message; a virtual call in the base constructor
    // could not have reached this override.
    valueReplaced();
}

bool CheckboxField::ticked() const
{
    // Older entries hold 1 or texts such as "yes".
    return CheckboxFieldDef::isTrue(data());
}

void CheckboxField::valueReplaced()
{
    // Integers are turned into a plain yes/no: 1 becomes true, while 0 or 2 becomes false.
    if (data().isInt())
        setData(data().toInt() == 1);
    // The constructor puts a TapRow in m_row and nothing else does, so the cast holds. The header
    // can't name that type, which is local to this file.
    static_cast<TapRow *>(m_row)->showTicked(ticked());
    if (m_message)
        m_message->setVisible(ticked());
}

void CheckboxField::toggle()
{
    report(!ticked());
    // Redraws even if the value did not change, so the button's own flip cannot stay behind.
    valueReplaced();
}
