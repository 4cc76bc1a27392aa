#include "pdf_assets.h"

#include "PdfError.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QRawFont>
#include <algorithm>
#include <optional>

namespace {

QString &rootDirectory()
{
    static QString dir = QStringLiteral(":/");
    return dir;
}

QHash<QString, PdfFont> &loadedFonts()
{
    static QHash<QString, PdfFont> fonts;
    return fonts;
}

// What the body faces can draw, asked of the fonts once per character.
struct BodyCoverage
{
    std::optional<QList<QRawFont>> faces; // empty when a face could not be loaded
    QHash<char32_t, bool> answers;
};

BodyCoverage &bodyCoverage()
{
    static BodyCoverage coverage;
    return coverage;
}

} // namespace

namespace pdf_assets {

void setRoot(const QString &directory)
{
    rootDirectory() = directory.endsWith(u'/') ? directory : directory + u'/';
    loadedFonts().clear();
    bodyCoverage() = {};
}

bool bodyFontsDraw(char32_t ucs4)
{
    BodyCoverage &coverage = bodyCoverage();
    if (!coverage.faces) {
        coverage.faces.emplace();
        try {
            for (const QString &path : bodyFonts) {
                const QRawFont face(load(path), 12);
                if (!face.isValid())
                    throw PdfError(QStringLiteral("Unable to decode font %1").arg(path));
                coverage.faces->append(face);
            }
        } catch (const PdfError &) {
            // The export itself fails on the missing face; until then nothing counts as drawable.
            coverage.faces->clear();
        }
    }
    if (coverage.faces->isEmpty())
        return false;
    if (const auto it = coverage.answers.constFind(ucs4); it != coverage.answers.cend())
        return *it;
    const bool drawn = std::all_of(coverage.faces->cbegin(), coverage.faces->cend(),
                                   [ucs4](const QRawFont &face) { return face.supportsCharacter(ucs4); });
    coverage.answers.insert(ucs4, drawn);
    return drawn;
}

QString root()
{
    return rootDirectory();
}

QByteArray load(const QString &assetPath)
{
    QFile file(rootDirectory() + assetPath);
    if (!file.open(QIODevice::ReadOnly))
        throw PdfError(QStringLiteral("Unable to load asset %1").arg(assetPath));
    return file.readAll();
}

PdfFont font(const QString &assetPath)
{
    const QString key = rootDirectory() + assetPath;
    if (const auto it = loadedFonts().constFind(key); it != loadedFonts().cend())
        return *it;
    const QByteArray bytes = load(assetPath);
    const QRawFont raw(bytes, 12);
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    if (!raw.isValid() || id < 0)
        throw PdfError(QStringLiteral("Unable to decode font %1").arg(assetPath));
    const PdfFont face{raw.familyName(), raw.styleName()};
    loadedFonts().insert(key, face);
    return face;
}

QImage image(const QString &assetPath)
{
    QImage picture;
    if (!picture.loadFromData(load(assetPath)))
        throw PdfError(QStringLiteral("Unable to decode image %1").arg(assetPath));
    return picture;
}

} // namespace pdf_assets
