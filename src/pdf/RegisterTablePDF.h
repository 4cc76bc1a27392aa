#pragma once

#include "OrderedMap.h"
#include "PDFMultiPageTable.h"
#include "PdfSubmission.h"
#include "PdfThemeData.h"

#include <QHash>
#include <functional>
#include <optional>

class PdfTable;
class QNetworkAccessManager;

// The named settings of RegisterTablePDF.
struct RegisterTablePDFOptions
{
    DefinitionPtr definition;
    bool landscape = true;
    std::optional<QHash<QString, double>> textSizeMap;
    std::optional<QHash<QString, QString>> titleMap;
    bool verticalForm = false;
};

// Submissions of one form as a PDF: a header with the logo and the title,
// one table (a title row and a row per submission, or sideways: titles down
// the first column and a column per submission), optional notes under it,
// and the page number in the footer.
class RegisterTablePDF : public PdfSubmission
{
public:
    using Column = std::function<ombrel::Value(const ombrel::ValueMap &data)>;
    using Columns = OrderedMap<Column>;

    using Options = RegisterTablePDFOptions;

    RegisterTablePDF(QString title, Columns columns, Options options = {});

    QString title;
    Columns columns;
    DefinitionPtr definition;
    bool landscape;
    bool verticalForm;
    std::optional<QHash<QString, QString>> titleMap;
    std::optional<QHash<QString, double>> textSizeMap;
    QStringList priorityOrder;
    std::optional<QString> additionalTitle;
    std::function<ombrel::ValueList(const SubmissionList &submissions)> additionalItems;

    QCoro::Task<QString> getPDF(SubmissionList submissions, DefinitionPtr definition) override;

    // The body and title faces; throw PdfError when a font asset is missing.
    static PdfTextStyle mainStyle();
    static PdfTextStyle titleStyle();

    static constexpr double cm = 72.0 / 2.54;

private:
    struct Layout
    {
        QStringList titles;
        QStringList keys;
        QList<std::optional<double>> sizes;
    };

    QCoro::Task<PdfThemeData> getThemeData(SubmissionList submissions, DefinitionPtr definition);
    QCoro::Task<QHash<QString, QImage>> preloadImages(SubmissionList submissions, DefinitionPtr definition);
    // Failures are logged under `label`, the URL when none is given; `bytes`,
    // when given, receives the file as fetched.
    static QCoro::Task<std::optional<QImage>> preloadImage(QString url, QNetworkAccessManager *manager,
                                                           QString label = QString(), QByteArray *bytes = nullptr);
    // A photo stored as its file ID: the copy kept at its upload, else the
    // file fetched from the address the upload was given, else from the
    // address the account's server gives for the ID (then kept as a copy).
    static QCoro::Task<std::optional<QImage>> preloadAttachment(QString fileId, QNetworkAccessManager *manager);
    // The data as the columns see it: each photo stored as a file ID becomes
    // the key of its loaded image, or "Photo not available".
    ombrel::ValueMap shownData(const ombrel::ValueMap &data) const;

    QList<PdfElementPtr> getGenericPageContent(const SubmissionList &submissions);
    QList<QList<PDFMultiPageTable::Item>> getSubmissionForm(const SubmissionList &submissions);
    QStringList getExclusions(const SubmissionList &submissions) const;
    QStringList getTitles(const QStringList &exclusions) const;
    QStringList getColumnKeys(const QStringList &exclusions) const;
    QList<std::optional<double>> getColumnFontSizes(const QStringList &keys) const;
    void updatePriorityOrder(Layout &layout) const;
    QList<PDFMultiPageTable::Item> getGenericSubmissionRows(const SubmissionPtr &submission, const Layout &layout);
    QList<QList<PdfElementPtr>> getTableItemsFromSource(const QList<QList<PDFMultiPageTable::Item>> &rows);
    std::shared_ptr<PdfTable> getTable(QList<QList<PdfElementPtr>> rows) const;
    QList<PdfElementPtr> getAdditionals(const SubmissionList &submissions) const;
    PdfElementPtr header() const;
    PdfElementPtr footer(int pageNumber) const;

    PdfThemeData themeData;
    // The ids of the form's photo fields.
    QStringList photoFields;
};
