#pragma once

#include <QString>
#include <stdexcept>

// An export that cannot go on: a missing asset, a file that cannot be written.
class PdfError : public std::runtime_error
{
public:
    explicit PdfError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};
