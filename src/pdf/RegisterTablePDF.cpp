#include "RegisterTablePDF.h"

#include "FileFieldDef.h"
#include "PdfAlign.h"
#include "PdfDocument.h"
#include "PdfError.h"
#include "PdfHeading.h"
#include "PdfImage.h"
#include "PdfPadding.h"
#include "PdfRow.h"
#include "PdfTable.h"
#include "PdfText.h"
#include "StackTrace.h"
#include "app_paths.h"
#include "log_manager.h"
#include "pdf_assets.h"
#include "pdf_util.h"

#include <QCoroNetworkReply>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace ombrel;

namespace {

const QString logoKey = QStringLiteral("assets/logo.png");

// Photos are shown at most 100 points wide; more pixels than this only
// slow the export and grow the file.
constexpr int photoPixels = 480;

} // namespace

RegisterTablePDF::RegisterTablePDF(QString title, Columns columns, Options options)
    : title(std::move(title)), columns(std::move(columns)), definition(std::move(options.definition)),
      landscape(options.landscape), verticalForm(options.verticalForm), titleMap(std::move(options.titleMap)),
      textSizeMap(std::move(options.textSizeMap))
{
}

PdfTextStyle RegisterTablePDF::mainStyle()
{
    return pdf_util::getBaseStyle(pdf_assets::font(QStringLiteral("assets/fonts/Roboto-Medium.ttf")),
                                  pdf_assets::font(QStringLiteral("assets/fonts/Roboto-Bold.ttf")),
                                  pdf_assets::font(QStringLiteral("assets/fonts/Roboto-Italic.ttf")),
                                  pdf_assets::font(QStringLiteral("assets/fonts/Roboto-BoldItalic.ttf")));
}

PdfTextStyle RegisterTablePDF::titleStyle()
{
    return pdf_util::getBaseStyle(pdf_assets::font(pdf_assets::titleFont));
}

QCoro::Task<QString> RegisterTablePDF::getPDF(SubmissionList submissions, DefinitionPtr formDefinition)
{
    themeData = co_await getThemeData(submissions, formDefinition);
    PdfPageFormat format;
    format.landscape = landscape;
    PdfDocument document(
        format, [this](int) { return header(); }, [this](int page) { return footer(page); },
        getGenericPageContent(submissions), title);
    QString refused;
    const QString folder = app_paths::cacheFolder(&refused);
    if (folder.isEmpty())
        throw PdfError(QStringLiteral("Unable to write the PDF: ") + refused);
    const QString path = folder + u'/' + getFilename(formDefinition, submissions) + QStringLiteral(".pdf");
    // The writer follows links and keeps an old file's permissions: start from no file.
    QFile::remove(path);
    document.write(path);
    if (!app_paths::makePrivateFile(path))
        throw PdfError(QStringLiteral("Unable to restrict %1 to its owner").arg(path));
    co_return path;
}

PdfElementPtr RegisterTablePDF::header() const
{
    auto logo = std::make_shared<PdfPadding>(QMarginsF(0, 0, 10, 5),
                                             std::make_shared<PdfImage>(themeData.images.value(logoKey), 100));
    auto heading = std::make_shared<PdfHeading>(
        1, title, std::make_shared<PdfText>(title, pdf_util::getStyle(themeData.mainStyle, Qt::black, false, false, 18)));
    return std::make_shared<PdfPadding>(QMarginsF(0, cm, 0, 8), std::make_shared<PdfRow>(QList<PdfElementPtr>{logo, heading}));
}

PdfElementPtr RegisterTablePDF::footer(int pageNumber) const
{
    auto text = std::make_shared<PdfText>(QStringLiteral("Page %1").arg(pageNumber),
                                          pdf_util::getStyle(themeData.mainStyle, QColor(0x9E9E9E)));
    return std::make_shared<PdfPadding>(QMarginsF(0, cm, 0, 0), std::make_shared<PdfAlign>(Qt::AlignRight, text));
}

QCoro::Task<PdfThemeData> RegisterTablePDF::getThemeData(SubmissionList submissions, DefinitionPtr formDefinition)
{
    PdfThemeData theme;
    theme.mainStyle = mainStyle();
    theme.titleStyle = titleStyle();
    theme.images = co_await preloadImages(submissions, formDefinition);
    co_return theme;
}

QCoro::Task<QHash<QString, QImage>> RegisterTablePDF::preloadImages(SubmissionList submissions,
                                                                    DefinitionPtr formDefinition)
{
    QHash<QString, QImage> images;
    QNetworkAccessManager manager; // one for the whole export, so connections are reused
    if (formDefinition) {
        for (const FieldDefPtr &field : formDefinition->allFields()) {
            const auto *file = dynamic_cast<const FileFieldDef *>(field.get());
            if (!file || file->fileType() != FileType::PHOTO)
                continue;
            for (const SubmissionPtr &submission : submissions) {
                const Value *value = submission->data().find(field->id());
                if (!value || !value->isMap() || !value->toMap().contains(QStringLiteral("image_url")))
                    continue;
                const QString url = value->toMap().value(QStringLiteral("image_url")).toText();
                if (images.contains(url))
                    continue;
                if (std::optional<QImage> image = co_await preloadImage(url, &manager))
                    images.insert(url, *image);
            }
        }
    }
    images.insert(logoKey, pdf_assets::image(logoKey));
    co_return images;
}

QCoro::Task<std::optional<QImage>> RegisterTablePDF::preloadImage(QString url, QNetworkAccessManager *manager)
{
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(120000);
    QNetworkReply *reply = manager->get(request);
    co_await reply;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString failure;
    QImage image;
    if (reply->error() != QNetworkReply::NoError) {
        failure = reply->errorString();
    } else if (status >= 400) {
        failure = QStringLiteral("HTTP status %1").arg(status);
    } else {
        QByteArray bytes = reply->readAll();
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        // Decoding straight to the shown size is much faster for large photos.
        const QSize size = reader.size();
        if (size.width() > photoPixels)
            reader.setScaledSize(QSize(photoPixels, qMax(1, size.height() * photoPixels / size.width())));
        if (!reader.read(&image))
            failure = QStringLiteral("not an image");
    }
    if (!failure.isEmpty()) {
        log_manager::logError(QStringLiteral("Unable to load image %1: %2").arg(url, failure), currentStackTrace(1));
        co_return std::nullopt;
    }
    co_return image;
}

QList<PdfElementPtr> RegisterTablePDF::getGenericPageContent(const SubmissionList &submissions)
{
    QList<PdfElementPtr> content{getTable(getTableItemsFromSource(getSubmissionForm(submissions)))};
    content += getAdditionals(submissions);
    return content;
}

QStringList RegisterTablePDF::getExclusions(const SubmissionList &submissions) const
{
    QStringList excluded;
    // With nothing to show, every column stays (an empty register keeps its titles).
    if (!definition || !definition->excludeField || submissions.isEmpty())
        return excluded;
    for (const QString &key : columns.keys()) {
        const bool everywhere = std::all_of(submissions.begin(), submissions.end(), [&](const SubmissionPtr &s) {
            return definition->excludeField(key, s->data());
        });
        if (everywhere)
            excluded << key;
    }
    return excluded;
}

QStringList RegisterTablePDF::getTitles(const QStringList &exclusions) const
{
    QStringList titles;
    for (const QString &key : columns.keys()) {
        if (!exclusions.contains(key))
            titles << (titleMap ? titleMap->value(key, QString()) : key);
    }
    return titles;
}

QStringList RegisterTablePDF::getColumnKeys(const QStringList &exclusions) const
{
    QStringList keys;
    for (const QString &key : columns.keys()) {
        if (!exclusions.contains(key))
            keys << key;
    }
    return keys;
}

QList<std::optional<double>> RegisterTablePDF::getColumnFontSizes(const QStringList &keys) const
{
    QList<std::optional<double>> sizes;
    for (const QString &key : keys)
        sizes << (textSizeMap && textSizeMap->contains(key) ? textSizeMap->value(key) : 12.0);
    return sizes;
}

void RegisterTablePDF::updatePriorityOrder(Layout &layout) const
{
    if (priorityOrder.isEmpty())
        return;
    Layout front;
    for (const QString &wanted : priorityOrder) {
        for (qsizetype i = 0; i < layout.titles.size();) {
            if (layout.titles[i] != wanted) {
                ++i;
                continue;
            }
            front.titles << layout.titles.takeAt(i);
            front.keys << layout.keys.takeAt(i);
            front.sizes << layout.sizes.takeAt(i);
        }
    }
    layout.titles = front.titles + layout.titles;
    layout.keys = front.keys + layout.keys;
    layout.sizes = front.sizes + layout.sizes;
}

QList<QList<PDFMultiPageTable::Item>> RegisterTablePDF::getSubmissionForm(const SubmissionList &submissions)
{
    const QStringList exclusions = getExclusions(submissions);
    Layout layout;
    layout.titles = getTitles(exclusions);
    layout.keys = getColumnKeys(exclusions);
    layout.sizes = getColumnFontSizes(layout.keys);
    updatePriorityOrder(layout);
    log_manager::logInfo(QStringLiteral("Titles: ") + layout.titles.join(u','));

    QList<QList<PDFMultiPageTable::Item>> rows;
    QList<PDFMultiPageTable::Item> titleRow;
    for (const QString &t : layout.titles)
        titleRow << PDFTableCell(Value(t), true);
    rows << titleRow;
    for (const SubmissionPtr &submission : submissions)
        rows << getGenericSubmissionRows(submission, layout);
    return rows;
}

QList<PDFMultiPageTable::Item> RegisterTablePDF::getGenericSubmissionRows(const SubmissionPtr &submission,
                                                                          const Layout &layout)
{
    const ValueMap &data = submission->data();
    QList<PDFMultiPageTable::Item> row;
    row.reserve(layout.keys.size());
    for (qsizetype i = 0; i < layout.keys.size(); ++i) {
        const QString &key = layout.keys[i];
        const Column *column = columns.find(key);
        Value value = column && *column ? (*column)(data) : Value();
        if (definition && definition->excludeField && definition->excludeField(key, data))
            value = Value();
        row << PDFTableCell(value, false, layout.sizes[i], &themeData.images);
    }
    return row;
}

QList<QList<PdfElementPtr>> RegisterTablePDF::getTableItemsFromSource(const QList<QList<PDFMultiPageTable::Item>> &rows)
{
    QList<QList<PDFMultiPageTable::Item>> source = rows;
    if (verticalForm)
        source = pdf_util::transpose<PDFMultiPageTable::Item>(rows, [] { return PDFMultiPageTable::Item(Value(QString())); });
    return PDFMultiPageTable(source, themeData, verticalForm ? Qt::AlignLeft : Qt::AlignHCenter).layoutTable();
}

std::shared_ptr<PdfTable> RegisterTablePDF::getTable(QList<QList<PdfElementPtr>> rows) const
{
    PdfTable::Style style;
    style.borderWidth = 1;
    style.borderColor = QColor(0, 0, 0, 128);
    style.rowColor = [](int row) { return std::optional<QColor>(QColor(row % 2 == 0 ? 0xE7E8EC : 0xBCBDCA)); };
    style.repeatedRows = landscape ? 1 : 0;
    return std::make_shared<PdfTable>(std::move(rows), style);
}

QList<PdfElementPtr> RegisterTablePDF::getAdditionals(const SubmissionList &submissions) const
{
    QList<PdfElementPtr> items;
    if (additionalTitle)
        items << pdf_util::getTitle(*additionalTitle, Qt::AlignLeft, themeData.titleStyle);
    if (additionalItems) {
        for (const Value &value : additionalItems(submissions))
            items << pdf_util::getItem(value, themeData);
    }
    return items;
}
