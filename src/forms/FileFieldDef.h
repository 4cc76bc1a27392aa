#pragma once

#include "FieldTypes.h"
#include "FormFieldDef.h"

// The named settings of FileFieldDef.
struct FileFieldDefSettings
{
    bool required = false;
    FileType fileType = FileType::PHOTO;
};

// An attachment uploaded to the server; the submission keeps its file ID.
class FileFieldDef : public FormFieldDef
{
public:
    using Settings = FileFieldDefSettings;

    FileFieldDef(QString title, QString id, Settings settings = {})
        : FormFieldDef(std::move(title), std::move(id), settings.required, false), m_fileType(settings.fileType)
    {
    }

    FileType fileType() const { return m_fileType; }

    QString className() const override { return QStringLiteral("FileFieldDef"); }
    FieldDefPtr copy() const override { return std::make_shared<FileFieldDef>(*this); }
    ombrel::Value getResult(const ombrel::Value &value, int depth = 0) const override;

private:
    FileType m_fileType;
};
