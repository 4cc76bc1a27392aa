/*
 * Turns the SVG files in the resources into icons of a single colour. icon() looks up the file for
 * a glyph and wraps it in a TintedSvgEngine, which draws the shape at the size asked for and tints
 * it. Two caches keep this cheap: parsed SVGs by path, and finished pixmaps in QPixmapCache.
 */
#include "Glyphs.h"

#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace Glyphs {

namespace {

struct Entry
{
    Glyph kind;
    const char *file;
};

// The one table behind all() and resourcePath(). A glyph without an entry here gets an empty path,
// and so an icon that draws nothing.
const QList<Entry> &entries()
{
    static const QList<Entry> list{
        {Glyph::pencil, "pencil"},     {Glyph::cross, "cross"},         {Glyph::share, "share"},
        {Glyph::copy, "copy"},         {Glyph::download, "download"},   {Glyph::document, "document"},
        {Glyph::menu, "menu"},         {Glyph::list, "list"},           {Glyph::chevronDown, "chevron-down"},
        {Glyph::people, "people"},     {Glyph::clock, "clock"},         {Glyph::carousel, "carousel"},
        {Glyph::alert, "alert"},       {Glyph::briefcase, "briefcase"}, {Glyph::refresh, "refresh"},
        {Glyph::search, "search"},     {Glyph::trash, "trash"},         {Glyph::back, "back"},
        {Glyph::mail, "mail"},         {Glyph::eye, "eye"},             {Glyph::playCircle, "play-circle"}};
    return list;
}

// One parsed document per file for the whole run; drawing is then cheap.
QSvgRenderer *renderer(const QString &path)
{
    static QHash<QString, QSvgRenderer *> cache;
    auto it = cache.find(path);
    if (it == cache.end())
        it = cache.insert(path, new QSvgRenderer(path));
    return *it;
}

// Draws the SVG's shape in one colour: whatever fill or stroke the file uses,
// only its coverage counts.
class TintedSvgEngine : public QIconEngine
{
public:
    TintedSvgEngine(QString path, QColor ink) : m_path(std::move(path)), m_ink(std::move(ink)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Rendered in device pixels to stay sharp: a 24 by 24 rectangle at ratio 1.5 uses a 36 by
        // 36 pixmap, which the ratio set on it brings back to 24 on screen.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(rect.size() * ratio, mode, state);
        pm.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), pm);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        if (size.isEmpty() || isNull())
            return QPixmap();
        // Holds everything that changes the picture, alpha of the ink included. Anything new that
        // affects the drawing must be added, or a stale pixmap would be returned.
        const QString key = QStringLiteral("glyph:%1:%2:%3x%4:%5")
                                .arg(m_path, m_ink.name(QColor::HexArgb))
                                .arg(size.width())
                                .arg(size.height())
                                .arg(int(mode));
        QPixmap cached;
        if (QPixmapCache::find(key, &cached))
            return cached;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            // Keeps the glyph square and centred: in 32 by 24 the side is 24, drawn 4 pixels from
            // the left and 0 from the top.
            const int side = qMin(size.width(), size.height());
            const QRect square((size.width() - side) / 2, (size.height() - side) / 2, side, side);
            renderer(m_path)->render(&p, square);
            // SourceIn keeps the fill only where the SVG left coverage, so its own colours vanish
            // while its soft edges remain.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            QColor colour = m_ink;
            // Disabled icons have 0.4 of the ink's opacity; the other modes look alike.
            if (mode == QIcon::Disabled)
                colour.setAlphaF(colour.alphaF() * 0.4);
            p.fillRect(image.rect(), colour);
        }
        cached = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(key, cached);
        return cached;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine *clone() const override { return new TintedSvgEngine(m_path, m_ink); }
    QString key() const override { return QStringLiteral("QuillonGlyph"); }
    bool isNull() override { return !renderer(m_path)->isValid(); }

private:
    QString m_path;
    QColor m_ink;
};

} // namespace

QColor defaultInk()
{
    return QColor(0x33, 0x33, 0x33);
}

QList<Glyph> all()
{
    QList<Glyph> kinds;
    for (const Entry &e : entries())
        kinds << e.kind;
    return kinds;
}

QString resourcePath(Glyph kind)
{
    for (const Entry &e : entries())
        if (e.kind == kind)
            return QStringLiteral(":/icons/%1.svg").arg(QLatin1String(e.file));
    return QString();
}

QIcon icon(Glyph kind, const QColor &ink)
{
    return QIcon(new TintedSvgEngine(resourcePath(kind), ink));
}

} // namespace Glyphs
