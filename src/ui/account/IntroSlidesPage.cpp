/*
 * Turns the list from getPages() into one stacked slide and one dot per entry, then funnels arrow
 * keys, Enter, mouse drags and dot clicks into showSlide(), which limits the index and restyles
 * the dots. The stack's current index is the single record of where the user is; current() reads
 * it back, so no second counter can drift. Closing goes through skip(), which asks the enclosing
 * Navigator to pop the page. The slides and dots are built once in the constructor, and their
 * order must match, because a dot knows its slide by position alone.
 */
#include "IntroSlidesPage.h"

#include "Navigator.h"
#include "Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

QList<IntroSlidesPage::IntroPage> IntroSlidesPage::getPages()
{
    // A no-break space keeps the words on both sides of it on one line, so a wrapped sentence
    // cannot break there.
    const QChar nbsp(0x00A0);
    // Each inner list is one slide and each triple one block on it: heading, text, icon. An empty
    // {} leaves that optional unset, which getContent() takes as "leave it out".
    return {
        {{QStringLiteral("Welcome"), QStringLiteral("Please check we have the correct") + nbsp + QStringLiteral("details for your business"), {}},
         {{}, QStringLiteral("Open the extended menu in the top") + nbsp + QStringLiteral("right of your screen and open Info"), Glyphs::Glyph::menu}},
        {{QStringLiteral("About you"), QStringLiteral("We encourage you to begin by reading the About You section"), {}},
         {{}, QStringLiteral("This symbol enables you to send a copy of your policy"), Glyphs::Glyph::share}},
        {{QStringLiteral("Care Card"), QStringLiteral("When you open the Care Card you can flip it by swiping left/right"), {}}},
        {{QStringLiteral("Form pages"), QStringLiteral("Tap on a form to edit and see its submissions"), {}},
         {{}, QStringLiteral("Clicking this symbol will enable you to create a new form"), Glyphs::Glyph::pencil},
         {{}, QStringLiteral("This symbol will show you a list of all created forms"), Glyphs::Glyph::list},
         {{}, QStringLiteral("In this section you may see a small arrow. Click this for more options such as edit, delete and email"),
          Glyphs::Glyph::chevronDown}},
        {{QStringLiteral("Testing"), QStringLiteral("If you are filling in a test/dummy form please write TEST in the location field"), {}}}};
}

IntroSlidesPage::IntroSlidesPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("introSlidesPage"));
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    m_slides = new QStackedWidget(this);
    m_slides->setObjectName(QStringLiteral("introSlides"));
    const QList<IntroPage> pages = getPages();
    for (int i = 0; i < pages.size(); ++i) {
        auto *slide = new QWidget(m_slides);
        slide->setObjectName(QStringLiteral("introSlide_%1").arg(i));
        auto *items = new QVBoxLayout(slide);
        // Equal stretches above and below keep the blocks vertically centred, however many a slide
        // has.
        items->addStretch(1);
        for (const IntroContent &item : pages[i])
            items->addWidget(getContent(item));
        items->addStretch(1);
        m_slides->addWidget(slide);
    }
    column->addWidget(m_slides, 1);

    auto *dots = new QHBoxLayout;
    dots->addStretch(1);
    for (int i = 0; i < pages.size(); ++i) {
        auto *dot = new QToolButton(this);
        dot->setObjectName(QStringLiteral("introDot_%1").arg(i));
        dot->setAccessibleName(tr("Slide %1").arg(i + 1));
        dot->setText(QStringLiteral("●"));
        dot->setAutoRaise(true);
        // The index is captured by value, since the loop variable is gone by the time a dot is
        // clicked.
        connect(dot, &QToolButton::clicked, this, [this, i] { showSlide(i); });
        m_dots << dot;
        dots->addWidget(dot);
    }
    dots->addStretch(1);
    column->addLayout(dots);
    auto *skipButton = new QPushButton(QStringLiteral("Skip"), this);
    skipButton->setObjectName(QStringLiteral("introSkip"));
    skipButton->setFlat(true);
    connect(skipButton, &QPushButton::clicked, this, &IntroSlidesPage::skip);
    column->addWidget(skipButton, 0, Qt::AlignHCenter);
    // Comes last because showSlide() needs the slides to limit the index and the dots to mark the
    // current one.
    showSlide(0);
}

// Returns a box without a parent; the caller must put it in a layout, which gives it to the slide.
// The heading is optional, and the text stands alone or shares a row with its icon.
QWidget *IntroSlidesPage::getContent(const IntroContent &item)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(10, 10, 10, 10);
    if (item.heading) {
        auto *heading = new QLabel(*item.heading, box);
        QFont f = heading->font();
        f.setPixelSize(26);
        f.setBold(true);
        heading->setFont(f);
        column->addWidget(heading);
        column->addSpacing(10);
    }
    auto *text = new QLabel(item.text, box);
    text->setWordWrap(true);
    QFont f = text->font();
    f.setPixelSize(18);
    text->setFont(f);
    if (!item.icon) {
        column->addWidget(text);
        return box;
    }
    auto *row = new QHBoxLayout;
    // Stretch 1 gives the text the spare width, so the icon keeps its own size at the right edge.
    row->addWidget(text, 1);
    row->addSpacing(20);
    auto *icon = new QLabel(box);
    icon->setPixmap(Glyphs::icon(*item.icon, Theme::primary()).pixmap(60, 60));
    icon->setObjectName(QStringLiteral("introIcon"));
    row->addWidget(icon);
    column->addLayout(row);
    return box;
}

int IntroSlidesPage::current() const
{
    return m_slides->currentIndex();
}

void IntroSlidesPage::showSlide(int index)
{
    // Callers may pass current() + 1 or current() - 1 unchecked: with five slides, 5 becomes 4 and
    // -1 becomes 0, so the ends do not wrap round. At least one slide must exist, as std::clamp
    // needs an upper bound no lower than 0.
    index = std::clamp(index, 0, int(m_slides->count()) - 1);
    m_slides->setCurrentIndex(index);
    // Every dot is restyled, not just two, so the previously current one shrinks from 14 to 8
    // pixels without being remembered.
    for (int i = 0; i < m_dots.size(); ++i)
        m_dots[i]->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-size: %2px; border: none; }")
                                     .arg(Theme::primary().name())
                                     .arg(i == index ? 14 : 8)
                                 + Theme::focusFrame(QStringLiteral("QToolButton")));
}

// Does nothing when the page is shown outside a Navigator.
void IntroSlidesPage::skip()
{
    if (Navigator *n = Navigator::of(this))
        n->pop();
}

void IntroSlidesPage::keyPressEvent(QKeyEvent *event)
{
    const bool last = current() == m_slides->count() - 1;
    switch (event->key()) {
    case Qt::Key_Right: showSlide(current() + 1); break;
    case Qt::Key_Left: showSlide(current() - 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A focused dot or "Skip" does what it says, as Space would.
        if (auto *button = qobject_cast<QAbstractButton *>(focusWidget()); button && isAncestorOf(button))
            button->click();
        else if (last)
            skip();
        else
            showSlide(current() + 1);
        break;
    default: QWidget::keyPressEvent(event);
    }
}

void IntroSlidesPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Opened from the menu, the keys would otherwise still go to the page beneath.
    setFocus(Qt::OtherFocusReason);
}

void IntroSlidesPage::mousePressEvent(QMouseEvent *event)
{
    // Remembers where the drag began; mouseReleaseEvent() compares against it.
    m_pressX = int(event->position().x());
    QWidget::mousePressEvent(event);
}

void IntroSlidesPage::mouseReleaseEvent(QMouseEvent *event)
{
    // A drag of a fifth of the width turns the page, like a swipe.
    if (m_pressX >= 0) {
        // Negative when the pointer moved left, which brings the next slide. On a page 500 wide
        // the limit is 100: from x 400 to 290 gives -110 and goes forward, while a move of exactly
        // 100 stays put.
        const int dx = int(event->position().x()) - m_pressX;
        if (std::abs(dx) > width() / 5)
            showSlide(current() + (dx < 0 ? 1 : -1));
    }
    // Back to the "no press" mark, so a release without a press of its own turns nothing.
    m_pressX = -1;
    QWidget::mouseReleaseEvent(event);
}
