/*
 * Builds the two kinds of button and connects each to its callback. The text button is a
 * QPushButton marked for the application's style sheet; the action paints itself, and its size
 * hint and painting use the same margin, gap and icon size, so they must change together. The
 * connection owns the callback, which goes when the button does.
 */
#include "RoundButton.h"
#include "LabelText.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

// An icon over its label, the whole of it one button.
class ActionButton : public QAbstractButton
{
public:
    ActionButton(const QString &label, const QIcon &icon, int fontSize, int innerPadding, QWidget *parent = nullptr)
        : QAbstractButton(parent), m_gap(innerPadding)
    {
        setText(label);
        setIcon(icon);
        setIconSize({24, 24});
        QFont f = font();
        f.setPointSizeF(fontSize);
        setFont(f);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label);
    }

    QSize sizeHint() const override
    {
        // With a label 30 wide and 12 high and a gap of 5, the content is 30 by 24 + 5 + 12 = 41,
        // and the margins make it 50 by 61.
        const QFontMetrics fm(font());
        const int w = qMax(iconSize().width(), fm.horizontalAdvance(text()));
        const int h = iconSize().height() + m_gap + fm.height();
        return {w + 2 * margin, h + 2 * margin};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (isDown())
            p.fillRect(rect(), palette().color(QPalette::Midlight));
        const QRect inner = rect().adjusted(margin, margin, -margin, -margin);
        const QRect iconBox(inner.center().x() - iconSize().width() / 2, inner.top(), iconSize().width(),
                            iconSize().height());
        icon().paint(&p, iconBox, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        // QRect::bottom() is the last row inside, hence the + 1: an icon from row 10 to 33 puts
        // the text at row 39.
        const QRect textBox(inner.left(), iconBox.bottom() + 1 + m_gap, inner.width(),
                            inner.bottom() - iconBox.bottom() - m_gap);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        // Without Qt::TextShowMnemonic an "&" in the label is drawn as written.
        p.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop, text());
        // QAbstractButton paints nothing itself, so the focus frame has to be drawn here.
        if (hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
        }
    }

private:
    static constexpr int margin = 10;
    int m_gap;
};

} // namespace

QPushButton *RoundButton::roundedButton(const QString &label, std::function<void()> onPressed, int padding)
{
    auto *button = new QPushButton(literalLabel(label));
    // The style sheet set in Theme::apply selects raised buttons by this property.
    button->setProperty("raised", true);
    // Named after the label as given, before its "&" is doubled.
    button->setObjectName(QStringLiteral("roundedButton_") + label);
    button->setStyleSheet(QStringLiteral("QPushButton { margin-top: %1px; margin-bottom: %1px; color: white; }")
                              .arg(padding));
    if (onPressed)
        QObject::connect(button, &QPushButton::clicked, button, [onPressed = std::move(onPressed)] { onPressed(); });
    else
        button->setEnabled(false);
    return button;
}

QWidget *RoundButton::getAction(const QString &label, const QIcon &icon, std::function<void()> onTap, int fontSize,
                                int innerPadding)
{
    // Created without a parent: the caller must place or delete it. Unlike roundedButton, an empty
    // callback leaves the action enabled.
    auto *action = new ActionButton(label, icon, fontSize, innerPadding);
    action->setObjectName(QStringLiteral("action_") + label);
    if (onTap)
        QObject::connect(action, &QAbstractButton::clicked, action, [onTap = std::move(onTap)] { onTap(); });
    return action;
}
