#pragma once

#include "FormFieldWidget.h"

#include <QByteArray>
#include <QCoroTask>
#include <QStringList>
#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// An attachment: a photo or a document uploaded to the server as soon as it
// is picked. The value is the server's answer for the upload (a stored
// submission holds only the file ID).
class FileField : public FormFieldWidget
{
    Q_OBJECT
public:
    FileField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
              QWidget *parent = nullptr);

    std::optional<QString> validationError() const override;

    // The address of the file in an upload answer: "file_url", else
    // "image_url", else that of its "result" map.
    static std::optional<QString> fileAddress(const ombrel::ValueMap &map);
    // Picks a file instead of the file dialog: given the allowed extensions,
    // returns a path, or the empty text for "cancelled". An empty function
    // restores the dialog.
    static void setFilePickerForTesting(std::function<QString(const QStringList &extensions)> picker);

    const std::optional<ombrel::ValueMap> &uploadResult() const { return m_uploadResult; }

protected:
    void valueReplaced() override;
    void errorShown(bool failed) override;

private:
    bool isPhoto() const;
    void takeStoredValue();
    void redraw();
    QCoro::Task<QString> pickFile();
    QCoro::Task<void> attach();
    QCoro::Task<void> loadImage();
    void openAttachment();
    void clear();

    bool m_uploading = false;
    bool m_fetching = false;
    bool m_loadingImage = false;
    bool m_fetched = false;
    std::optional<ombrel::ValueMap> m_uploadResult;
    std::optional<QByteArray> m_imageBytes;

    QLabel *m_preview = nullptr;
    QWidget *m_previewSpinner = nullptr;
    QPushButton *m_open = nullptr;
    QWidget *m_uploadingBox = nullptr;
    QPushButton *m_attach = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_change = nullptr;
    QFrame *m_divider = nullptr;
};
