// Renders one hand-drawn SVG of assets/art to a PNG or JPEG of a given size.
// Usage: render_art <in.svg> <out.png|out.jpg> <width> <height> [font-dir]
// Any warning from the SVG reader fails the run, and so does a feature that
// QtSvg skips without a word (filters, masks, style sheets and classes,
// foreign objects, text on a path), so that a picture never reaches the
// application half-drawn.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <cstdio>

namespace {

int svgWarnings = 0;
QtMessageHandler previousHandler = nullptr;

void countSvgWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && QByteArray(context.category ? context.category : "").startsWith("qt.svg"))
        ++svgWarnings;
    previousHandler(type, context, message);
}

int fail(const QString& message)
{
    std::fprintf(stderr, "render_art: %s\n", qPrintable(message));
    return 1;
}

// The first element or attribute QtSvg would silently ignore, or "".
QString unsupportedFeature(const QString& path)
{
    static const QStringList elements{"filter", "mask", "style", "foreignObject", "textPath", "clipPath", "pattern", "marker"};
    static const QStringList attributes{"class", "style", "filter", "mask", "clip-path"};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        if (elements.contains(name))
            return QString("<%1> at line %2").arg(name).arg(xml.lineNumber());
        for (const QXmlStreamAttribute& attribute : xml.attributes()) {
            if (attributes.contains(attribute.name().toString()))
                return QString("%1= at line %2").arg(attribute.name().toString()).arg(xml.lineNumber());
        }
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    // Text needs a font database, which needs a platform; no display is used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return fail("usage: render_art <in.svg> <out.png|out.jpg> <width> <height> [font-dir]");

    const QString in = args.at(1);
    const QString out = args.at(2);
    bool okWidth = false, okHeight = false;
    const int width = args.at(3).toInt(&okWidth);
    const int height = args.at(4).toInt(&okHeight);
    if (!okWidth || !okHeight || width <= 0 || height <= 0)
        return fail("bad size " + args.at(3) + "x" + args.at(4));
    if (args.size() > 5) {
        // The bundled faces win over whatever the machine has installed.
        const QDir fonts(args.at(5));
        for (const QString& name : fonts.entryList({"*.ttf", "*.otf"}, QDir::Files))
            QFontDatabase::addApplicationFont(fonts.filePath(name));
    }

    const QString unsupported = unsupportedFeature(in);
    if (!unsupported.isEmpty())
        return fail(in + " uses " + unsupported + ", which QtSvg does not draw");

    previousHandler = qInstallMessageHandler(countSvgWarnings);
    QSvgRenderer renderer(in);
    if (!renderer.isValid())
        return fail("cannot read " + in);

    const bool jpeg = out.endsWith(".jpg", Qt::CaseInsensitive) || out.endsWith(".jpeg", Qt::CaseInsensitive);
    QImage image(width, height, jpeg ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    // JPEG has no transparency: what the picture leaves open shows white.
    image.fill(jpeg ? Qt::white : Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter);
    }
    if (svgWarnings > 0)
        return fail(QString("%1 warning(s) while reading %2").arg(svgWarnings).arg(in));

    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!image.save(out, jpeg ? "JPG" : "PNG", jpeg ? 90 : -1))
        return fail("cannot write " + out);
    return 0;
}
