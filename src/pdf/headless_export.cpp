#include "headless_export.h"

#include "Ombrel.h"
#include "PdfError.h"
#include "all_forms.h"
#include "local_store.h"
#include "pdf_export.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace headless_export {

namespace {

struct Register
{
    const char *name;
    const char *formType;
};

// Each register layout and the form whose records it lists.
constexpr Register registers[] = {
    {"hazard-register", "Hazard"},
    {"incident-and-injury-register", "IncidentAndInjuryRecord"},
    {"induction-register", "InductionRecord"},
    {"hazardous-substances-register", "HazardousProductRecord"},
    {"toolbox-meetings", "HealthAndSafetyMeetingRecord"},
};

std::shared_ptr<const FormDefinition> find(const QList<all_forms::Page> &pages, Kind kind, const QString &name)
{
    QString formType;
    if (kind == Kind::form) {
        for (const auto &d : all_forms::definitions(pages)) {
            if (d->id.compare(name, Qt::CaseInsensitive) == 0)
                return d;
        }
    } else {
        for (const Register &r : registers) {
            if (name.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0)
                return all_forms::definitionFor(pages, QLatin1String(r.formType));
        }
    }
    return nullptr;
}

// Leaves the store as it found it, even when the export fails half-way.
struct StoreOpened
{
    ~StoreOpened() { ombrel::Ombrel::reset(); }
};

QString column(const QList<Name> &names)
{
    qsizetype width = 0;
    for (const Name &n : names)
        width = qMax(width, n.name.size());
    QString text;
    for (const Name &n : names)
        text += QStringLiteral("  %1  %2\n").arg(n.name.leftJustified(width), n.title);
    return text;
}

} // namespace

QList<Name> formNames()
{
    QList<Name> names;
    for (const auto &d : all_forms::definitions(all_forms::pages()))
        names.append({d->id, d->title});
    return names;
}

QList<Name> registerNames()
{
    const QList<all_forms::Page> pages = all_forms::pages();
    QList<Name> names;
    for (const Register &r : registers) {
        const auto d = all_forms::definitionFor(pages, QLatin1String(r.formType));
        names.append({QLatin1String(r.name), d ? d->title : QString()});
    }
    return names;
}

QString helpText()
{
    return QStringLiteral("Export without a window, from the local store:\n"
                          "  quillon export --form NAME --out FILE.pdf      every submission of one form\n"
                          "  quillon export --register NAME --out FILE.pdf  a named register\n\n"
                          "Forms (NAME):\n")
        + column(formNames()) + QStringLiteral("\nRegisters (NAME):\n") + column(registerNames());
}

QCoro::Task<qsizetype> exportPdf(Kind kind, QString name, QString folder, QString out)
{
    const QList<all_forms::Page> pages = all_forms::pages();
    const std::shared_ptr<const FormDefinition> definition = find(pages, kind, name);
    if (!definition)
        throw ExportError(QStringLiteral("no %1 named \"%2\" (quillon --help lists the names)")
                              .arg(kind == Kind::form ? QStringLiteral("form") : QStringLiteral("register"), name));

    const QString database = local_store::databasePath(folder);
    if (!QFileInfo(database).isFile())
        throw ExportError(QStringLiteral("no local store at %1: sign in with the application first").arg(database));

    // Fails before any work when the file cannot be written; replaced whole
    // only once the PDF is complete.
    QSaveFile target(out);
    // Unbuffered, so that a short write shows (buffered, commit() hides it).
    if (!target.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw ExportError(QStringLiteral("cannot write %1: %2").arg(out, target.errorString()));

    StoreOpened opened;
    try {
        // An export reads records only: the remembered secrets are not needed.
        co_await local_store::open(folder, {.settle = {}, .loadSecrets = false});
    } catch (const std::exception &e) {
        throw ExportError(QStringLiteral("cannot open the store at %1: %2").arg(database, QString::fromUtf8(e.what())));
    }
    const SubmissionList submissions = definition->getSorted();
    if (submissions.isEmpty())
        throw ExportError(QStringLiteral("nothing to export: the store at %1 holds no %2 submissions")
                              .arg(database, definition->title));

    QString built;
    try {
        built = co_await pdf_export::getPdfFile(submissions, definition);
    } catch (const PdfError &e) {
        throw ExportError(QStringLiteral("the PDF could not be built: %1").arg(e.message()));
    }
    QFile pdf(built);
    const bool read = pdf.open(QIODevice::ReadOnly);
    const QByteArray bytes = read ? pdf.readAll() : QByteArray();
    pdf.close();
    // The copy in the cache folder holds the user's records: not left behind.
    QFile::remove(built);
    if (!read || bytes.isEmpty())
        throw ExportError(QStringLiteral("the PDF could not be built: %1 is missing").arg(built));
    if (target.write(bytes) != bytes.size() || !target.commit())
        throw ExportError(QStringLiteral("cannot write %1: %2").arg(out, target.errorString()));
    co_return submissions.size();
}

} // namespace headless_export
