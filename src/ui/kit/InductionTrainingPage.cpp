/*
 * Builds a scrolling list of expandable sections from a JSON table, chosen by the signed-in
 * member's type. The constructor calls getInfoCards(), which looks up the list with memberKey()
 * and sectionsFor() and has getSectionDisplay() turn each entry into a tile. A tile gets its
 * styled header at once, while its picture and text come from a builder function handed to it. The
 * tiles are kept in m_sections in table order, and their numbers, counted from 1, go into the
 * object names.
 */
#include "InductionTrainingPage.h"

#include "AdjustableScrollController.h"
#include "ExpandableTile.h"
#include "Member.h"
#include "Theme.h"
#include "TitleBar.h"
#include "kit_content.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A picture as wide as the list, as tall as its proportions ask.
class WidePicture : public QWidget
{
public:
    // The asset path and pixel size are published as dynamic properties, readable from outside
    // without access to this local class.
    WidePicture(const QString &assetPath, QWidget *parent) : QWidget(parent), m_picture(kit_content::resourcePath(assetPath))
    {
        setProperty("asset", assetPath);
        setProperty("pictureSize", m_picture.size());
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag on the size policy, layouts would ignore heightForWidth().
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return !m_picture.isNull(); }
    // Multiplies before dividing, so integer rounding comes in just once: an 800 x 600 picture at
    // width 400 gives 400 * 600 / 800 = 300. A picture that failed to load takes no height, which
    // also avoids dividing by zero.
    int heightForWidth(int width) const override
    {
        return m_picture.isNull() ? 0 : width * m_picture.height() / m_picture.width();
    }
    QSize sizeHint() const override { return m_picture.isNull() ? QSize() : QSize(400, heightForWidth(400)); }
    // Lets the list become narrower than the picture; the painting scales it down.
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_picture.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fits the whole picture into the widget, at the top and centred across. An 800 x 600
        // picture in a 400 x 200 widget is drawn 266 x 200, starting at x = 67.
        const QSize shown = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
        p.drawPixmap(QRect(QPoint((width() - shown.width()) / 2, 0), shown), m_picture);
    }

private:
    QPixmap m_picture;
};

} // namespace

InductionTrainingPage::InductionTrainingPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("inductionTrainingPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TitleBar(QStringLiteral("INDUCTION & TRAINING INFORMATION"), nullptr, this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("inductionSections"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    adjustable_scroll_controller::getScrollController(scroll);
    auto *list = new QWidget(scroll);
    auto *items = new QVBoxLayout(list);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);
    scroll->setWidget(list);
    // The tiles are created without a parent here, so the list takes ownership of them.
    for (ExpandableTile *tile : getInfoCards()) {
        tile->setParent(list);
        items->addWidget(tile);
    }
    items->addStretch(1);
    column->addWidget(scroll, 1);
}

// The fallback letter goes through the same toLower() as a real type, so lookups in the table use
// lower-case keys throughout.
QString InductionTrainingPage::memberKey()
{
    const auto member = Member::getCurrent();
    const QString type = member ? member->type() : QString();
    return (type.isEmpty() ? QStringLiteral("K") : type).toLower();
}

QJsonArray InductionTrainingPage::sectionsFor(const QString &key)
{
    const QJsonObject table = kit_content::table();
    const QJsonValue list = table.value(key);
    // A key present with an empty array keeps its empty list; the fallback applies when the value
    // is missing or is not an array. If "k" is missing as well, the result is empty and the page
    // has just its title bar.
    return list.isArray() ? list.toArray() : table.value(QStringLiteral("k")).toArray();
}

// Appends to m_sections, so it is meant to run once per page; the constructor makes that call.
QList<ExpandableTile *> InductionTrainingPage::getInfoCards()
{
    const QJsonArray sections = sectionsFor(memberKey());
    for (qsizetype i = 0; i < sections.size(); ++i)
        m_sections << getSectionDisplay(sections.at(i).toObject(), int(i) + 1);
    return m_sections;
}

ExpandableTile *InductionTrainingPage::getSectionDisplay(const QJsonObject &section, int n)
{
    // A missing or non-string title becomes a single space, while a missing image or text becomes
    // an empty string.
    const QString title = section.value(QStringLiteral("Title")).toString(QStringLiteral(" "));
    const QString image = section.value(QStringLiteral("Image")).toString();
    const QString content = section.value(QStringLiteral("Content")).toString();

    // The builder captures copies because it can run long after `section` has gone out of scope.
    // The body is made without a parent and handed to the tile.
    auto *tile = new ExpandableTile(title, [n, image, content] {
        auto *body = new QWidget;
        body->setObjectName(QStringLiteral("sectionBody_%1").arg(n));
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        if (!image.isEmpty()) {
            auto *picture = new WidePicture(image, body);
            picture->setObjectName(QStringLiteral("sectionPicture_%1").arg(n));
            column->addWidget(picture);
            column->addSpacing(20);
        }
        auto *text = new QLabel(content, body);
        text->setObjectName(QStringLiteral("sectionText_%1").arg(n));
        // Plain text, so angle brackets in the content show as written instead of being read as
        // markup.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont f = text->font();
        f.setPixelSize(16);
        text->setFont(f);
        auto *around = new QVBoxLayout;
        around->setContentsMargins(20, 20, 20, 20);
        around->addWidget(text);
        column->addLayout(around);
        return body;
    });
    tile->setObjectName(QStringLiteral("section_%1").arg(n));

    // The header's own text stays a space, so the open/closed arrow keeps its
    // place at the start; the label beside it carries the two sizes of the title.
    QToolButton *header = tile->header();
    header->setObjectName(QStringLiteral("sectionHeader_%1").arg(n));
    header->setText(QStringLiteral(" "));
    header->setFocusPolicy(Qt::StrongFocus);
    // A first character outside the 16-bit range takes two QChars, and splitting the pair would
    // break it. "Fire" becomes "F" at 24 px and "ire" at 22 px; an empty title gives two empty
    // parts.
    const qsizetype firstLength = title.size() > 1 && title.at(0).isHighSurrogate() ? 2 : 1;
    auto *label = new QLabel(header);
    label->setObjectName(QStringLiteral("sectionTitle_%1").arg(n));
    label->setTextFormat(Qt::RichText);
    // The label is rich text, so the values are escaped. Passing them in one arg() call keeps a
    // "%2" inside a title from being taken as a placeholder.
    label->setText(QStringLiteral("<span style=\"font-family: '%1'; font-weight: bold;\">"
                                  "<span style=\"font-size: 24px;\">%2</span>"
                                  "<span style=\"font-size: 22px;\">%3</span></span>")
                       .arg(Theme::titleFamily().toHtmlEscaped(), title.left(firstLength).toHtmlEscaped(),
                            title.mid(firstLength).toHtmlEscaped()));
    // Clicks on the title have to reach the header button beneath, which opens and closes the
    // tile.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(header);
    // The left margin leaves room for the header's arrow.
    row->setContentsMargins(header->iconSize().width() + 16, 10, 8, 10);
    row->addWidget(label, 1);
    return tile;
}
