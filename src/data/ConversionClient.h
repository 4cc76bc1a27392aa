#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <stdexcept>

// The HTML-to-PDF conversion service at conversion/base_url of the global
// settings: the page goes up as one file part, the PDF comes back.
class ConversionClient
{
public:
    // One failed conversion, with the stack where it was noticed, for the log.
    // The message never holds the service's address.
    class Error : public std::runtime_error
    {
    public:
        explicit Error(const QString &message);
        QString trace;
    };

    // The service's answer to `html`. Throws Error when no service is set or
    // the request fails.
    static QCoro::Task<QByteArray> convertToPdf(QString html);
};
