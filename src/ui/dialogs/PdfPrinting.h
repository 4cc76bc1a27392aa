#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>

class QPrinter;
class QWidget;

// A PDF document to the printer or to a file, through the print dialog.
class PdfPrinting
{
public:
    enum class Outcome { printed, dismissed, notPdf, failed };

    // Opens the print dialog ("printDialog", window-modal to the window of
    // `context`) for the document named `docName`, and prints what it asks for.
    static QCoro::Task<Outcome> print(QByteArray pdf, QString docName, QWidget *context);

    // Puts the PDF on `printer`: the bytes as they are when it prints to a
    // PDF file, else every page (or the chosen range) drawn as a picture.
    static bool printPdf(const QByteArray &pdf, QPrinter *printer);
    static bool paintPdf(const QByteArray &pdf, QPrinter *printer);

    // Test hook: where the PDF goes instead of the print dialog.
    static void setPrintHookForTesting(std::function<void(const QByteArray &)> hook);
};
