#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <stdexcept>

// The PDF exports of the form pages, made from the local store without a
// window: for scheduled backups and scripts (`quillon export ...`).
namespace headless_export {

// Why an export did not happen, in words for the person who ran it.
class ExportError : public std::runtime_error
{
public:
    explicit ExportError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

enum class Kind { form, namedRegister };

struct Name
{
    QString name;  // what --form or --register takes
    QString title; // the form's title
};

// Every form of the catalogue in its order, by form type.
QList<Name> formNames();
// The named registers.
QList<Name> registerNames();
// The usage lines and both lists of names, for --help.
QString helpText();

// Writes every listed submission of the form (or the register's form) as
// one PDF to `out`, as the form page's Download does, from the store in
// `folder` (ending with the separator); the number of submissions exported.
// The store must already hold the application's data: none is created.
// Throws ExportError (unknown name, no store or nothing stored, a path that
// cannot be written, a PDF that cannot be built).
QCoro::Task<qsizetype> exportPdf(Kind kind, QString name, QString folder, QString out);

} // namespace headless_export
