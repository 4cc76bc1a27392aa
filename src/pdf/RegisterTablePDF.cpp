/*
 * Turns submissions into a table PDF in three steps: load, build, write. getPDF fills themeData
 * with fonts and pictures first, because the header, the footer and the table cells read it. The
 * loading step also fills photoFields, which decides whether columns get the raw record or the
 * copy from shownData, where a photo stored by file ID is named by its key in themeData.images.
 * Rows start as plain cells with the titles first, are turned sideways for a vertical form, and
 * then become page elements. A photo that cannot be loaded is logged and the export goes on, while
 * an unusable output folder ends it with a PdfError.
 */
#include "RegisterTablePDF.h"

#include "Config.h"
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
#include "attachment_copies.h"
#include "data_manager.h"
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
#include <QSet>

using namespace ombrel;

namespace {

const QString logoKey = QStringLiteral("assets/logo.png");

// Photos are shown at most 100 points wide; more pixels than this only
// slow the export and grow the file.
constexpr int photoPixels = 480;

const QString photoNotAvailable = QStringLiteral("Photo not available");

// The file ID that a photo field holds in a stored submission: text, or a
// number; none for the older upload result map and for nothing.
std::optional<QString> fileIdOf(const Value &value)
{
    QString id;
    if (value.isString())
        id = value.toStringValue().trimmed();
    else if (value.isInt() || value.isBigInt())
        id = value.toText();
    // Blank text counts as no ID, so preloadImages looks for no photo and shownData leaves the
    // value as it is.
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

// Where the photo of a file ID is kept in the theme's images.
QString attachmentKey(const QString &fileId)
{
    // The prefix keeps file IDs apart from the URLs and asset paths that are keys in the same
    // hash: ID 42 becomes "attachment:42".
    return QStringLiteral("attachment:") + fileId;
}

// The picture in `bytes`, decoded straight to the size shown (much faster
// for large photos); none, with the reason in `failure`, when it is none.
std::optional<QImage> decodePhoto(QByteArray bytes, QString *failure)
{
    // QBuffer reads through a pointer to the array, so `bytes` is this function's own copy and
    // lives as long as the reader.
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // Turns the picture as its metadata asks. size() and setScaledSize() work on the picture
    // before that turn, so a 4000 x 3000 photo marked as rotated is read as 480 x 360 and comes
    // out as 360 x 480.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // 4000 x 3000 becomes 480 wide and 3000 * 480 / 4000 = 360 high. For a strip of 5000 x 5 the
    // division gives 0, which qMax raises to 1. A format that cannot tell its size reports a width
    // of -1 and is read unscaled.
    if (size.width() > photoPixels)
        reader.setScaledSize(QSize(photoPixels, qMax(1, size.height() * photoPixels / size.width())));
    QImage image;
    if (!reader.read(&image)) {
        *failure = QStringLiteral("not an image");
        return std::nullopt;
    }
    return image;
}

} // namespace

// priorityOrder, additionalTitle and additionalItems are not set here. The caller assigns them
// before getPDF; left empty, they change nothing.
RegisterTablePDF::RegisterTablePDF(QString title, Columns columns, Options options)
    : title(std::move(title)), columns(std::move(columns)), definition(std::move(options.definition)),
      landscape(options.landscape), verticalForm(options.verticalForm), titleMap(std::move(options.titleMap)),
      textSizeMap(std::move(options.textSizeMap))
{
}

PdfTextStyle RegisterTablePDF::mainStyle()
{
    // Entries 0 to 3 are read without a check, so the list must hold at least four faces.
    const QStringList &faces = pdf_assets::bodyFonts;
    return pdf_util::getBaseStyle(pdf_assets::font(faces[0]), pdf_assets::font(faces[1]), pdf_assets::font(faces[2]),
                                  pdf_assets::font(faces[3]));
}

PdfTextStyle RegisterTablePDF::titleStyle()
{
    return pdf_util::getBaseStyle(pdf_assets::font(pdf_assets::titleFont));
}

// The arguments are taken by value because the coroutine outlives the call that started it. The
// object must stay alive until the task ends and run one export at a time, since themeData and
// photoFields are shared state. `formDefinition` supplies the photo fields and the file name,
// whereas column exclusions come from the member `definition`.
QCoro::Task<QString> RegisterTablePDF::getPDF(SubmissionList submissions, DefinitionPtr formDefinition)
{
    // Must finish before the document is built: the cells take their pictures from themeData, and
    // shownData checks there which photos were loaded.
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
    // The top margin of one `cm` is 72 / 2.54, about 28.35 points.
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
    // The styles come before the pictures, so a missing font asset ends the export before any
    // photo is fetched.
    theme.mainStyle = mainStyle();
    theme.titleStyle = titleStyle();
    theme.images = co_await preloadImages(submissions, formDefinition);
    co_return theme;
}

QCoro::Task<QHash<QString, QImage>> RegisterTablePDF::preloadImages(SubmissionList submissions,
                                                                    DefinitionPtr formDefinition)
{
    QHash<QString, QImage> images;
    // Starts afresh on each export, or the photo fields of an earlier definition would still be
    // swapped in shownData.
    photoFields.clear();
    QNetworkAccessManager manager; // one for the whole export, so connections are reused
    if (formDefinition) {
        QSet<QString> fileIds; // each photo is looked for once, found or not
        for (const FieldDefPtr &field : formDefinition->allFields()) {
            const auto *file = dynamic_cast<const FileFieldDef *>(field.get());
            if (!file || file->fileType() != FileType::PHOTO)
                continue;
            // Noted before any photo is loaded, so that shownData also handles the fields whose
            // photos turn out to be unavailable.
            photoFields << field->id();
            for (const SubmissionPtr &submission : submissions) {
                const Value *value = submission->data().find(field->id());
                if (!value)
                    continue;
                if (const std::optional<QString> fileId = fileIdOf(*value)) {
                    if (fileIds.contains(*fileId))
                        continue;
                    fileIds.insert(*fileId);
                    std::optional<QImage> image = co_await preloadAttachment(*fileId, &manager);
                    // A failed photo gets no entry; the absent key is what makes shownData show
                    // the notice instead.
                    if (image)
                        images.insert(attachmentKey(*fileId), *image);
                    continue;
                }
                // The older form: the upload result, with the photo's address.
                if (!value->isMap() || !value->toMap().contains(QStringLiteral("image_url")))
                    continue;
                // This kind is kept under its bare URL. shownData does not touch such maps,
                // because fileIdOf finds no ID in them.
                const QString url = value->toMap().value(QStringLiteral("image_url")).toText();
                if (images.contains(url))
                    continue;
                if (std::optional<QImage> image = co_await preloadImage(url, &manager))
                    images.insert(url, *image);
            }
        }
    }
    // Outside the check for a definition, as header() looks up the logo for every export.
    images.insert(logoKey, pdf_assets::image(logoKey));
    co_return images;
}

QCoro::Task<std::optional<QImage>> RegisterTablePDF::preloadAttachment(QString fileId, QNetworkAccessManager *manager)
{
    // The ID comes with the record, from anywhere: only a well-formed one
    // names a file or reaches the log.
    if (!attachment_copies::isFileId(fileId)) {
        log_manager::logWarning(QStringLiteral("Photo not available: its stored file ID is not one"));
        co_return std::nullopt;
    }
    if (const std::optional<QByteArray> copy = attachment_copies::copyOf(fileId)) {
        QString failure;
        if (std::optional<QImage> image = decodePhoto(*copy, &failure))
            co_return image;
        // A copy that cannot be decoded does not end the search: it is logged, and the code goes
        // on to the address as if there were no copy.
        log_manager::logWarning(QStringLiteral("The kept copy of photo %1 is %2").arg(fileId, failure));
    }
    std::optional<QString> address = attachment_copies::addressOf(fileId);
    // Attached on another device, or before copies were kept: the account's
    // server still knows the file by its ID.
    std::optional<ValueMap> found;
    if (!address) {
        found = co_await data_manager::getFile(fileId);
        // An answer about another file must not be kept under this ID.
        if (found && found->value(QStringLiteral("ID")).toText() == fileId)
            address = attachment_copies::addressIn(*found);
    }
    // The usual rule for outside addresses: https, or plain http on this machine only.
    QString reason;
    // Each branch that fails just sets `reason`, so one log line at the end covers them all and
    // names the photo by its ID, not by its address.
    if (!address) {
        reason = QStringLiteral("no copy is kept here and the server gave no address of it");
    } else if (!Config::isSecureOrLoopback(*address)) {
        reason = QStringLiteral("its address is not https (plain http is allowed only for this machine)");
    } else {
        // Receives the file as fetched, so that a kept copy is the full original and not the
        // picture reduced for print.
        QByteArray bytes;
        // Awaited into a local: g++ 12 miscompiles co_await inside a condition.
        std::optional<QImage> fetched =
            co_await preloadImage(*address, manager, QStringLiteral("photo ") + fileId, &bytes);
        if (fetched) {
            // `found` is set only when no address was known here and the server was asked. An
            // answer with another ID leaves `address` empty and never gets this far, so the bytes
            // are kept under the right ID.
            if (found) // the next PDF needs no network
                attachment_copies::keep(bytes, *found);
            co_return fetched;
        }
        reason = QStringLiteral("the file server did not give it");
    }
    log_manager::logWarning(QStringLiteral("Photo %1 not available: %2").arg(fileId, reason));
    co_return std::nullopt;
}

QCoro::Task<std::optional<QImage>> RegisterTablePDF::preloadImage(QString url, QNetworkAccessManager *manager,
                                                                  QString label, QByteArray *bytes)
{
    QNetworkRequest request{QUrl(url)};
    // In milliseconds: a transfer that makes no progress for two minutes is aborted and reported
    // through reply->error(), so a stalled server cannot hold up the export for good.
    request.setTransferTimeout(120000);
    QNetworkReply *reply = manager->get(request);
    co_await reply;
    // The reply is deleted once control is back in the event loop. Nothing below awaits again, so
    // it can still be read here; a co_await added further down would break that.
    reply->deleteLater();
    // A reply without an HTTP status gives 0, which passes the check for 400 and above.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString failure;
    std::optional<QImage> image;
    if (reply->error() != QNetworkReply::NoError) {
        // The error text names the address: not with a label that stands for it.
        failure = label.isEmpty() ? reply->errorString() : QStringLiteral("network error %1").arg(int(reply->error()));
    } else if (status >= 400) {
        failure = QStringLiteral("HTTP status %1").arg(status);
    } else {
        const QByteArray fetched = reply->readAll();
        image = decodePhoto(fetched, &failure);
        // Handed over even when decoding failed, so a caller must check the returned picture
        // before using the bytes.
        if (bytes)
            *bytes = fetched;
    }
    if (!image) {
        log_manager::logError(QStringLiteral("Unable to load image %1: %2").arg(label.isEmpty() ? url : label, failure),
                              currentStackTrace(1));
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
        // A column goes only if every submission excludes it. One excluded by some submissions
        // stays, and getGenericSubmissionRows blanks those cells. On an empty list all_of is true,
        // which is why that case returns earlier.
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
    // Walks the columns in the same order and with the same test as getColumnKeys, so title i
    // belongs to key i. A key missing from titleMap gets an empty title rather than being skipped,
    // which would shift the titles after it.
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
    // Sizes are looked up by column key, not by printed title, and a column without an entry gets
    // 12.
    for (const QString &key : keys)
        sizes << (textSizeMap && textSizeMap->contains(key) ? textSizeMap->value(key) : 12.0);
    return sizes;
}

void RegisterTablePDF::updatePriorityOrder(Layout &layout) const
{
    // priorityOrder holds titles, not keys. With titles A, B, C and the order C, A, the front
    // becomes C, A and the rest B, giving C, A, B. Wanted titles that no column has are passed
    // over.
    if (priorityOrder.isEmpty())
        return;
    Layout front;
    for (const QString &wanted : priorityOrder) {
        for (qsizetype i = 0; i < layout.titles.size();) {
            if (layout.titles[i] != wanted) {
                ++i;
                continue;
            }
            // takeAt moves the next title into place i, so i is not advanced here. The three lists
            // must lose and gain the same entries together, or cells would land under the wrong
            // title.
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
    // The copy is made only when the form has photo fields; otherwise the columns read the record
    // itself.
    const ValueMap shown = photoFields.isEmpty() ? ValueMap() : shownData(data);
    QList<PDFMultiPageTable::Item> row;
    row.reserve(layout.keys.size());
    for (qsizetype i = 0; i < layout.keys.size(); ++i) {
        const QString &key = layout.keys[i];
        const Column *column = columns.find(key);
        // The columns see the swapped photo values, but excludeField is asked about the stored
        // data, as in getExclusions, so both reach the same verdict. A key without a column
        // function gives an empty value and the row keeps its length.
        Value value = column && *column ? (*column)(photoFields.isEmpty() ? data : shown) : Value();
        if (definition && definition->excludeField && definition->excludeField(key, data))
            value = Value();
        // The cell gets a pointer to the images, so themeData must stay in place while the cells
        // are in use.
        row << PDFTableCell(value, false, layout.sizes[i], &themeData.images);
    }
    return row;
}

ValueMap RegisterTablePDF::shownData(const ValueMap &data) const
{
    ValueMap shown = data;
    for (const QString &id : photoFields) {
        const Value *value = data.find(id);
        if (!value)
            continue;
        if (const std::optional<QString> fileId = fileIdOf(*value)) {
            const QString key = attachmentKey(*fileId);
            // With ID 42 loaded, the field holds "attachment:42", the key to the picture;
            // otherwise it holds the notice text.
            shown.insert(id, themeData.images.contains(key) ? Value(key) : Value(photoNotAvailable));
        }
    }
    return shown;
}

QList<QList<PdfElementPtr>> RegisterTablePDF::getTableItemsFromSource(const QList<QList<PDFMultiPageTable::Item>> &rows)
{
    QList<QList<PDFMultiPageTable::Item>> source = rows;
    // Three submissions with five columns make 4 rows of 5 cells, which become 5 rows of 4 with
    // the titles down the left.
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
    // The titles are row 0 of a table that is not turned, so one repeated row is the title row.
    // Portrait repeats none.
    style.repeatedRows = landscape ? 1 : 0;
    return std::make_shared<PdfTable>(std::move(rows), style);
}

QList<PdfElementPtr> RegisterTablePDF::getAdditionals(const SubmissionList &submissions) const
{
    QList<PdfElementPtr> items;
    if (additionalTitle)
        items << pdf_util::getTitle(*additionalTitle, Qt::AlignLeft, themeData.titleStyle);
    // An empty std::function throws when called, hence the check. The title and the items are
    // independent: either can be printed without the other.
    if (additionalItems) {
        for (const Value &value : additionalItems(submissions))
            items << pdf_util::getItem(value, themeData);
    }
    return items;
}
