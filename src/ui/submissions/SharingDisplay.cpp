/*
 * Stacks a heading, the submission's title and a shadowed card that holds the sharing code and a
 * copy button. The widget does no sharing itself: it gets the finished code, keeps it in m_code
 * and puts it on the clipboard when the button is clicked. The copy icon and the card's tint are
 * computed here rather than loaded.
 */
#include "SharingDisplay.h"

#include "Theme.h"

#include <QClipboard>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Two overlapping sheets: the usual picture of "copy".
QIcon copyIcon()
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 3));
    // The rear sheet is only outlined. The front one is filled white, so it hides the rear sheet's
    // lines where they overlap, from x 18 to 30 and y 14 to 34.
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(8, 6, 22, 28), 3, 3);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(18, 14, 22, 28), 3, 3);
    return QIcon(pixmap);
}

// Mixes each channel linearly: amount 0 gives `from`, 1 gives `to`. A channel going from 1.0 to
// 0.5 at 0.2 becomes 0.9. Alpha is not carried over, so the result is opaque.
QColor blend(QColor from, QColor to, double amount)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * amount,
                            from.greenF() + (to.greenF() - from.greenF()) * amount,
                            from.blueF() + (to.blueF() - from.blueF()) * amount);
}

} // namespace

SharingDisplay::SharingDisplay(const QString &title, const QString &code, QWidget *parent)
    : QWidget(parent), m_code(code)
{
    setObjectName(QStringLiteral("sharingDisplay"));
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);

    auto *heading = new QLabel(QStringLiteral("Share Submission"), this);
    heading->setObjectName(QStringLiteral("sharingHeading"));
    QFont headline = heading->font();
    // Scales the inherited font, so the heading follows the user's base size: 10pt becomes 17pt.
    headline.setPointSizeF(headline.pointSizeF() * 1.7);
    heading->setFont(headline);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    column->addSpacing(10);

    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("sharingTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    column->addSpacing(10);

    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("sharingCard"));
    // The name selector keeps the background and rounded corners to the card itself, away from the
    // label and button inside it.
    card->setStyleSheet(QStringLiteral("#sharingCard { background: %1; border-radius: 4px; }")
                            .arg(blend(Qt::white, Theme::primary(), 0.2).name()));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 4);
    // The card takes ownership of the effect.
    card->setGraphicsEffect(shadow);
    auto *inside = new QVBoxLayout(card);
    inside->setContentsMargins(16, 16, 16, 16);
    inside->setSpacing(0);

    auto *codeLabel = new QLabel(code, card);
    codeLabel->setObjectName(QStringLiteral("sharingCode"));
    QFont bold = codeLabel->font();
    bold.setBold(true);
    bold.setPixelSize(22);
    codeLabel->setFont(bold);
    codeLabel->setAlignment(Qt::AlignCenter);
    codeLabel->setWordWrap(true);
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // At most three lines of the code.
    codeLabel->setMaximumHeight(QFontMetrics(bold).lineSpacing() * 3);
    inside->addWidget(codeLabel);
    inside->addSpacing(20);

    auto *copy = new QToolButton(card);
    copy->setObjectName(QStringLiteral("copyCode"));
    copy->setIcon(copyIcon());
    copy->setIconSize({28, 28});
    copy->setAutoRaise(true);
    copy->setToolTip(QStringLiteral("Copy"));
    copy->setAccessibleName(QStringLiteral("Copy"));
    copy->setCursor(Qt::PointingHandCursor);
    // Copies the stored code rather than the label's visible text, so it is complete even when the
    // label's height limit cuts off a long one.
    connect(copy, &QToolButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_code); });
    inside->addWidget(copy, 0, Qt::AlignHCenter);

    column->addWidget(card);
}
