/*
 * Lays out a coloured strip with a row for the back button, the title and an optional action, and
 * a second element below that row. The back button doesn't pop anything itself: it asks the
 * Navigator of the surrounding window, so a page's refusal or question applies here as it does for
 * the keyboard shortcuts.
 */
#include "TitleBar.h"

#include "Glyphs.h"
#include "Navigator.h"
#include "Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TitleBar::TitleBar(const QString &title, QWidget *bottom, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("titleBar"));
    // A plain child widget doesn't paint its palette's window colour unless this is on.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Theme::primary());
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(5, 5, 5, 5);

    auto *back = new QPushButton(this);
    back->setObjectName(QStringLiteral("titleBarBack"));
    back->setAccessibleName(tr("Back"));
    back->setToolTip(tr("Back (Alt+Left)"));
    back->setIcon(Glyphs::icon(Glyphs::Glyph::back, Qt::white));
    back->setIconSize({24, 24});
    back->setFlat(true);
    back->setAutoDefault(false);
    back->setCursor(Qt::PointingHandCursor);
    // As easy to hit as the platform's other push buttons.
    const int side = qMax(40, QPushButton(tr("Back")).sizeHint().height());
    back->setMinimumSize(side, side);
    // The transparent border reserves the 2px that the white focus border uses, so gaining focus
    // doesn't shift the icon.
    back->setStyleSheet(QStringLiteral("QPushButton { border: 2px solid transparent; border-radius: 6px; }"
                                       "QPushButton:hover { background: rgba(255, 255, 255, 15%); }"
                                       "QPushButton:pressed { background: rgba(255, 255, 255, 30%); }"
                                       "QPushButton:focus { border-color: white; }"));
    // Looked up at the click, because the bar usually isn't inside its window yet while it is
    // being constructed. Outside a navigator's window the click does nothing.
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *n = Navigator::of(this))
            n->back();
    });
    m_row->addWidget(back);

    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("titleBarTitle"));
    m_title->setFont(Theme::titleFont(22));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setContentsMargins(10, 10, 10, 10);
    m_title->setStyleSheet(QStringLiteral("color: white;"));
    // The stretch gives the title all spare width, which pushes an action to the trailing end.
    m_row->addWidget(m_title, 1);
    column->addLayout(m_row);
    column->addWidget(bottom ? bottom : new QWidget(this));
}

void TitleBar::setAction(QWidget *action)
{
    // The bar owns its action: a new one replaces and deletes the old, and null just removes it.
    if (m_action)
        m_action->deleteLater();
    m_action = action;
    if (action)
        m_row->addWidget(action);
}

QString TitleBar::title() const
{
    return m_title->text();
}
