/*
 * Lets the user attach, change or clear one file, uploads it at once and shows a scaled picture
 * for a photo or an open button for a document. attach() runs the sequence: pickFile() gives a
 * path, the upload gives an answer map, report() passes that on as the value, and loadImage()
 * fetches the picture. Each step changes a few flags and optionals and then calls redraw(), which
 * derives the visibility of the widgets from them. The coroutines can outlive the widget, so they
 * check a QPointer to it after waiting and before touching members.
 */
#include "FileField.h"

#include "DialogFolder.h"
#include "FieldTypes.h"
#include "FileFieldDef.h"
#include "QVLHTMLDisplay.h"
#include "RoundButton.h"
#include "StackTrace.h"
#include "UIUtil.h"
#include "data_manager.h"
#include "log_manager.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <memory>

using ombrel::Value;
using ombrel::ValueMap;

namespace {

// Returned by reference so that the setter can replace the function held in the static. While it
// is empty it tests false in pickFile(), and the dialog is used.
std::function<QString(const QStringList &)> &filePicker()
{
    static std::function<QString(const QStringList &)> picker;
    return picker;
}

// Both letter cases are listed because pickFile() turns these into name patterns, which may be
// matched case-sensitively: "*.jpg" alone could miss "A.JPG". A mixed form such as "Jpg" is not in
// the list.
QStringList extensionsFor(bool photo)
{
    if (photo)
        return {QStringLiteral("JPG"), QStringLiteral("JPEG"), QStringLiteral("BMP"), QStringLiteral("PNG"),
                QStringLiteral("GIF"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("bmp"),
                QStringLiteral("png"), QStringLiteral("gif")};
    return {QStringLiteral("PDF"), QStringLiteral("DOC"), QStringLiteral("DOCX"),
            QStringLiteral("pdf"), QStringLiteral("doc"), QStringLiteral("docx")};
}

// One manager for every preview: it outlives the editors that start downloads.
QNetworkAccessManager *network()
{
    // The application object owns the manager and deletes it; the QPointer then turns null, so a
    // later call makes a new one instead of returning a dangling pointer.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

// The address is taken by value because the coroutine frame must keep it across the wait. Empty
// optional means the request failed; an empty body still comes back as an empty array.
QCoro::Task<std::optional<QByteArray>> download(QString url)
{
    QNetworkRequest request{QUrl(url)};
    // In milliseconds, so one minute without progress aborts the transfer, and the reply then ends
    // in the error branch below.
    request.setTransferTimeout(60000);
    QNetworkReply *reply = network()->get(request);
    // Released through deleteLater() on both return paths, since the coroutine may be resumed from
    // the reply's own signal, where deleting it directly would be unsafe.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply;
    // Zero when no HTTP response arrived at all, for example when the host was not found.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        // Not the error text: it holds the address.
        log_manager::logError(QStringLiteral("Error loading image: HTTP status %1, network error %2")
                                  .arg(status)
                                  .arg(int(reply->error())),
                              ombrel::currentStackTrace());
        co_return std::nullopt;
    }
    co_return reply->readAll();
}

QProgressBar *spinner(const QString &name, QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(name);
    // An equal minimum and maximum make the bar a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 6);
    return bar;
}

} // namespace

void FileField::setFilePickerForTesting(std::function<QString(const QStringList &extensions)> picker)
{
    filePicker() = std::move(picker);
}

// The first key present decides, even when its value is null: a map with a null "file_url" and a
// filled "image_url" yields no address. The "result" map is searched only if neither key exists,
// by the same rules.
std::optional<QString> FileField::fileAddress(const ValueMap &map)
{
    for (const char *key : {"file_url", "image_url"}) {
        if (map.contains(QLatin1String(key))) {
            const Value url = map.value(QLatin1String(key));
            if (url.isNull())
                return std::nullopt;
            return url.isString() ? url.toStringValue() : url.toText();
        }
    }
    const Value result = map.value(QStringLiteral("result"));
    if (result.isMap())
        return fileAddress(result.toMap());
    return std::nullopt;
}

FileField::FileField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                     QWidget *parent)
    : FormFieldWidget(std::move(definition), std::move(data), readOnly, std::move(onChanged), parent)
{
    // Read through this-> because the parameter of the same name hides the method and has already
    // been moved from.
    const QString title = this->definition()->title();

    auto *preview = new QWidget(this);
    preview->setObjectName(QStringLiteral("previewArea"));
    auto *previewColumn = new QVBoxLayout(preview);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    m_preview = new QLabel(preview);
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setAccessibleName(title);
    m_previewSpinner = spinner(QStringLiteral("previewSpinner"), preview);
    m_open = RoundButton::roundedButton(tr("Open Attachment"), [this] { openAttachment(); }, 0);
    m_open->setObjectName(QStringLiteral("openAttachment"));
    m_open->setAccessibleName(title + QStringLiteral(": ") + tr("Open Attachment"));
    previewColumn->addWidget(m_preview);
    previewColumn->addWidget(m_previewSpinner);
    previewColumn->addWidget(m_open);

    // Read-only fields stop here, so the action buttons, the uploading box and the divider stay
    // null. redraw() and errorShown() check for this before using them.
    if (readOnly) {
        body()->addWidget(preview, 0, Qt::AlignLeft);
        redraw();
        return;
    }

    auto *caption = new QLabel(title, this);
    caption->setObjectName(QStringLiteral("title"));
    caption->setWordWrap(true);
    body()->addWidget(caption);

    auto *actions = new QWidget(this);
    auto *actionColumn = new QVBoxLayout(actions);
    actionColumn->setContentsMargins(0, 0, 0, 0);
    m_uploadingBox = new QWidget(actions);
    auto *uploadingColumn = new QVBoxLayout(m_uploadingBox);
    uploadingColumn->setContentsMargins(0, 0, 0, 0);
    uploadingColumn->addWidget(spinner(QStringLiteral("uploadingSpinner"), m_uploadingBox), 0, Qt::AlignHCenter);
    auto *uploadingText = new QLabel(tr("uploading..."), m_uploadingBox);
    uploadingText->setObjectName(QStringLiteral("uploadingText"));
    uploadingColumn->addWidget(uploadingText, 0, Qt::AlignHCenter);
    m_attach = RoundButton::roundedButton(tr("Attach"), [this] { attach(); }, 0);
    m_attach->setObjectName(QStringLiteral("attach"));
    m_clear = RoundButton::roundedButton(tr("Clear"), [this] { clear(); }, 0);
    m_clear->setObjectName(QStringLiteral("clear"));
    m_change = RoundButton::roundedButton(tr("Change"), [this] { attach(); }, 0);
    m_change->setObjectName(QStringLiteral("change"));
    for (QPushButton *b : {m_attach, m_clear, m_change}) {
        b->setAccessibleName(title + QStringLiteral(": ") + b->text());
        // Keeps Enter in a surrounding dialog from pressing one of these buttons.
        b->setAutoDefault(false);
        actionColumn->addWidget(b);
    }
    actionColumn->addWidget(m_uploadingBox);

    auto *row = new QHBoxLayout;
    row->addWidget(preview, 1, Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(actions, 0, Qt::AlignRight | Qt::AlignVCenter);
    body()->addLayout(row);
    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    body()->addWidget(m_divider);
    errorShown(false);
    redraw();
}

bool FileField::isPhoto() const
{
    // The cast is unchecked: this widget must only be created with a FileFieldDef.
    return std::static_pointer_cast<const FileFieldDef>(definition())->fileType() == FileType::PHOTO;
}

// A stored answer becomes the upload result once; a stored file ID alone has none.
void FileField::takeStoredValue()
{
    // redraw() calls this every time, so m_fetched keeps a value already taken from being taken
    // again. With neither a result nor a value the flag stays unset, and a value that arrives
    // later is still picked up.
    if ((!m_uploadResult && data().isNull()) || m_fetched)
        return;
    m_fetching = true;
    m_fetched = true;
    m_uploadResult = data().isMap() ? std::optional<ValueMap>(data().toMap()) : std::nullopt;
    m_fetching = false;
}

void FileField::redraw()
{
    takeStoredValue();
    QPixmap image;
    if (isPhoto() && m_imageBytes)
        image.loadFromData(*m_imageBytes);
    // Shrinks to fit 200 by 200 with the proportions kept, so 800 by 400 becomes 200 by 100.
    // Smaller pictures are not enlarged.
    if (image.width() > 200 || image.height() > 200)
        image = image.scaled(QSize(200, 200), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!image.isNull())
        m_preview->setPixmap(image);
    else
        m_preview->clear();
    m_preview->setVisible(!image.isNull());
    m_previewSpinner->setVisible(isPhoto() && !m_imageBytes && (m_loadingImage || m_fetching));
    // Needs an upload result, since openAttachment() takes the address from it; a stored bare file
    // ID therefore shows no button.
    m_open->setVisible(!isPhoto() && m_uploadResult && !m_loadingImage);
    if (readOnly())
        return;
    m_uploadingBox->setVisible(m_uploading);
    m_attach->setVisible(!m_uploading && data().isNull());
    m_clear->setVisible(!m_uploading && !data().isNull());
    m_change->setVisible(!m_uploading && !data().isNull());
}

// Gives the chosen path, or an empty string when the user cancels or the dialog is gone, which
// attach() treats as nothing to do.
QCoro::Task<QString> FileField::pickFile()
{
    const QStringList extensions = extensionsFor(isPhoto());
    if (filePicker())
        co_return filePicker()(extensions);
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    auto *dialog = new QFileDialog(window(), definition()->title());
    dialog->setObjectName(QStringLiteral("filePicker"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setDirectory(dialog_folder::startFolder());
    dialog->setNameFilter((isPhoto() ? tr("Images") : tr("Documents")) + QStringLiteral(" (") +
                          patterns.join(u' ') + u')');
    // The dialog may be destroyed while it is awaited, so it is read through the guard afterwards.
    QPointer<QFileDialog> guard(dialog);
    const int result = co_await UIUtil::openDialog(this, dialog);
    if (result != QDialog::Accepted || !guard)
        co_return QString();
    const QString chosen = guard->selectedFiles().value(0);
    dialog_folder::remember(chosen);
    co_return chosen;
}

QCoro::Task<void> FileField::attach()
{
    QPointer<FileField> self(this);
    const QString path = co_await pickFile();
    if (!self || path.isEmpty())
        co_return;
    // Set before the redraw so that Attach, Clear and Change are hidden while the upload runs, and
    // a second one cannot be started from them.
    m_uploading = true;
    redraw();
    std::optional<ValueMap> answer;
    try {
        answer = co_await data_manager::sendFile(path, isPhoto());
    } catch (const std::exception &e) {
        log_manager::logError(QStringLiteral("Error uploading file: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    m_uploading = false;
    // An exception leaves the answer empty, so a failed transfer and an answer without "success"
    // end in the same branch.
    if (!answer || answer->value(QStringLiteral("status")).toStringValue() != QLatin1String("success")) {
        // The field keeps its previous value.
        UIUtil::showMessage(this, tr("Error uploading file"));
        redraw();
        co_return;
    }
    // Lets the next redraw() take the result from the field's value again.
    m_fetched = false;
    // With a "result" key only its map is kept, and a result that is not a map counts as none, so
    // a null value is reported. Without the key the whole answer, "status" included, becomes the
    // value.
    if (answer->contains(QStringLiteral("result"))) {
        const Value result = answer->value(QStringLiteral("result"));
        m_uploadResult = result.isMap() ? std::optional<ValueMap>(result.toMap()) : std::nullopt;
    } else {
        m_uploadResult = *answer;
    }
    // The previous picture is dropped first; otherwise it would stay visible, and the spinner
    // hidden, during the new download.
    m_imageBytes.reset();
    report(m_uploadResult ? Value(*m_uploadResult) : Value());
    co_await loadImage();
    if (!self)
        co_return;
    m_loadingImage = false;
    m_fetching = false;
    redraw();
}

// Needs m_uploadResult to be set and does nothing without it. For a document there is no download,
// so the loading flag is cleared again without waiting.
QCoro::Task<void> FileField::loadImage()
{
    if (!m_uploadResult)
        co_return;
    QPointer<FileField> self(this);
    m_loadingImage = true;
    redraw();
    const std::optional<QString> url = fileAddress(*m_uploadResult);
    std::optional<QByteArray> bytes;
    // Only a photo shows its bytes; a document is opened from its address.
    if (url && !url->isEmpty() && isPhoto()) {
        bytes = co_await download(*url);
        // A trial decode, so that bytes which are no picture are logged and dropped rather than
        // stored.
        if (bytes && QPixmap().loadFromData(*bytes) == false) {
            log_manager::logError(QStringLiteral("Error loading image: the file is not an image"));
            bytes.reset();
        }
    }
    if (!self)
        co_return;
    // Also assigned after a failure, when it is empty, which leaves the preview hidden.
    m_imageBytes = bytes;
    m_loadingImage = false;
    redraw();
}

void FileField::openAttachment()
{
    const std::optional<QString> url = m_uploadResult ? fileAddress(*m_uploadResult) : std::nullopt;
    if (!url || url->isEmpty()) {
        UIUtil::showMessage(this, tr("File url not found!"));
        return;
    }
    QVLHTMLDisplay::openUrl(*url);
}

// The result and picture are reset before report(), so code that reacts to the change does not
// find the old file still held here.
void FileField::clear()
{
    m_imageBytes.reset();
    m_uploadResult.reset();
    report(Value());
    redraw();
}

void FileField::valueReplaced()
{
    // Another value: its upload result is taken afresh.
    m_fetched = false;
    m_uploadResult.reset();
    m_imageBytes.reset();
    redraw();
}

// An optional field passes in any state; a required one passes once an upload result is held.
std::optional<QString> FileField::validationError() const
{
    if (!definition()->required() || m_uploadResult)
        return std::nullopt;
    return tr("Please attach an image");
}

void FileField::errorShown(bool failed)
{
    // The divider doubles as the error mark, red on failure and grey otherwise; a read-only field
    // has none.
    if (m_divider)
        m_divider->setStyleSheet(failed ? QStringLiteral("color: #d32f2f;") : QStringLiteral("color: #dddddd;"));
}
