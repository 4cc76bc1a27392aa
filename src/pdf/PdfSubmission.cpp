/*
 * Builds a file name in two steps: getFilenameContent joins the form's title with a submission
 * title or a date, and getFilename then runs the replacement table over the result.
 */
#include "PdfSubmission.h"

#include "DatePattern.h"

using namespace ombrel;

const QString &PdfSubmission::dtf()
{
    static const QString pattern = QStringLiteral("dd-MM-yyyy");
    return pattern;
}

const QList<std::pair<QStringList, QString>> &PdfSubmission::replacements()
{
    // Earlier rows win: "?" is removed by the first, so the dash of the second never applies. "A &
    // B: C?" ends as "A_and_B-_C".
    static const QList<std::pair<QStringList, QString>> table{
        {{"!", "?", QString::fromUtf8("\xC2\xAE"), "(", ")", "~", "#", "$", "%", "^"}, ""},
        {{"/", "\\", ":", "<", ">", "\"", "|", "?", "*"}, "-"},
        {{" "}, "_"},
        {{"&"}, "and"},
    };
    return table;
}

QString PdfSubmission::getFilenameContent(const DefinitionPtr &definition, const SubmissionList &submissions,
                                          const DateTime &today)
{
    const QString title = definition ? definition->title : QString();
    if (submissions.isEmpty())
        return title;
    // One submission is named by its own title, if the definition supplies a function for it;
    // several share the date.
    if (submissions.size() == 1) {
        QString name = definition && definition->getSubmissionTitle ? definition->getSubmissionTitle(submissions.first())
                                                                    : QString();
        // Spaces vanish from this part but later become underscores in the title: "Leave Form" and
        // "Jan Smit" give "Leave_Form-JanSmit".
        return title + u'-' + name.remove(u' ');
    }
    return title + u'-' + DatePattern::format(today, dtf());
}

QString PdfSubmission::getFilename(const DefinitionPtr &definition, const SubmissionList &submissions,
                                   const DateTime &today)
{
    QString name = getFilenameContent(definition, submissions, today);
    for (const auto &[characters, replacement] : replacements()) {
        for (const QString &c : characters)
            name.replace(c, replacement);
    }
    return name;
}
