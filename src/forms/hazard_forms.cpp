/*
 * Rates a hazard from two answers, gathers the controls for chosen hazards, and builds the job
 * safety analysis pages and the hazard defaults form. The analysis hands updateHazardRisk to its
 * HazardFieldDef; that function finds both answers in the option lists and uses their positions to
 * read a letter from harmLevels. The three lists therefore act as one table and have to change
 * together. updateHazardControls stands apart from the rating: it takes the hazards from the form
 * data and their controls from data_manager.
 */
#include "hazard_forms.h"

#include "AddressFieldDef.h"
#include "AutoCompleteDef.h"
#include "CheckboxFieldDef.h"
#include "CheckboxSetDef.h"
#include "ContentFieldDef.h"
#include "DateFieldDef.h"
#include "HazardFieldDef.h"
#include "MergeSort.h"
#include "RepeatingFormDef.h"
#include "TextFieldDef.h"
#include "TitleFieldDef.h"
#include "data_manager.h"
#include "suggestions.h"

using namespace ombrel;

namespace hazard_forms {

// Runs from least to most harm, and the position is the column in a harmLevels row. Answers are
// matched by their full text, so rewording an option also affects answers already stored with the
// old wording.
const QStringList &harmOptions()
{
    static const QStringList options{"Scratch, bruise, no treament", "Cuts,bruises requiring First Aid",
                                     "Broken bones or hospital", "One person killed", "Several people killed"};
    return options;
}

// Runs from most to least likely, the opposite direction to the harm list; the position selects
// the harmLevels row.
const QStringList &chanceOptions()
{
    static const QStringList options{"Absolutely will happen!", "Probably will happen", "Could happen",
                                     "Not very likely to happen", "Almost no chance of happening"};
    return options;
}

// Each row needs one letter per harm option. "Could happen" is index 2, which selects LMHEE;
// "Cuts,bruises requiring First Aid" is index 1, which selects M, so the level is Medium.
const QStringList &harmLevels()
{
    static const QStringList levels{"HHEEE", "MHHEE", "LMHEE", "LLMHE", "LLMHH"};
    return levels;
}

namespace {

// The first chosen answer. An analysis opened again holds its answers as
// stored, so a text counts as the choices it encodes.
std::optional<QString> firstChoice(const ValueMap &data, const QString &key, const QStringList &options)
{
    const Value *v = data.find(key);
    if (v && v->isString())
        return CheckboxSetDef::storedChoices(v->toText(), options).first();
    // A missing key, a value of another type and an empty list all count as unanswered. The empty
    // test has to come before first(), which needs at least one element.
    if (!v || !v->isList() || v->toList().isEmpty())
        return std::nullopt;
    const Value &first = v->toList().first();
    if (!first.isString())
        return std::nullopt;
    return first.toText();
}

} // namespace

QString updateHazardRisk(const ValueMap &data)
{
    // Read before the answers are looked at, because each early return below gives it back: the
    // last rating, or "-" when the data holds none as text.
    const Value current = data.value(QStringLiteral("HazardAssessment"));
    const QString unchanged = current.isString() ? current.toText() : QStringLiteral("-");
    const auto harm = firstChoice(data, QStringLiteral("HowMuchHarm"), harmOptions());
    const auto chance = firstChoice(data, QStringLiteral("WhatChanceAccident"), chanceOptions());
    if (!harm || !chance)
        return unchanged;
    // indexOf gives -1 for a text that is not among the options; testing for that keeps both at()
    // calls below in range.
    const qsizetype harmIndex = harmOptions().indexOf(*harm);
    const qsizetype chanceIndex = chanceOptions().indexOf(*chance);
    if (harmIndex < 0 || chanceIndex < 0)
        return unchanged;
    // Chance picks the row and harm the letter. The table is 5 by 5, so swapping them would still
    // run but read the wrong cell: chance 0 with harm 4 gives E, the reverse gives L. L has no
    // case of its own and ends in the default.
    switch (harmLevels().at(chanceIndex).at(harmIndex).toLatin1()) {
    case 'E':
        return QStringLiteral("Extreme");
    case 'H':
        return QStringLiteral("High");
    case 'M':
        return QStringLiteral("Medium");
    default:
        return QStringLiteral("Low");
    }
}

QString updateHazardControls(const ValueMap &data)
{
    QStringList lines;
    // Each chosen hazard adds one entry in the order it was chosen; values that are not text add
    // nothing.
    for (const Value &hazard : data_manager::confirmList(data.value(QStringLiteral("HazardText")))) {
        if (hazard.isString())
            lines << data_manager::getControlsForHazard(hazard.toText());
    }
    // Compares the first UTF-16 unit alone: "Barrier" against "Apron" gives 66 - 65 = 1, so
    // "Apron" goes first, and plain capitals sort ahead of small letters. The emptiness test
    // protects at(0), which needs a character, and makes an empty entry equal to whatever it is
    // compared with.
    forms_detail::mergeSort(lines, [](const QString &a, const QString &b) {
        if (a.isEmpty() || b.isEmpty())
            return 0;
        return int(a.at(0).unicode()) - int(b.at(0).unicode());
    });
    return lines.join(QStringLiteral("\r\n"));
}

namespace {

FieldDefPtr line(const QString &title, const QString &id)
{
    return std::make_shared<TextFieldDef>(title, id, TextFieldDef::Settings{.maxLength = 255});
}

// The message is optional: four of the questions name an action to take, while the PPE question
// passes nullopt.
FieldDefPtr step(const QString &title, const QString &id, std::optional<QString> message)
{
    return std::make_shared<CheckboxFieldDef>(title, id, CheckboxFieldDef::Settings{.message = std::move(message)});
}

FormDefinition::Pages buildJsa()
{
    const FieldList situation{
        std::make_shared<AutoCompleteDef>(
            "Name of person doing assessment", "Name",
            AutoCompleteDef::Settings{.suggestions = suggestions::containing([] { return data_manager::getEmployees(); }),
                                      .topOfForm = true}),
        std::make_shared<DateFieldDef>("Date of assessment", "AssessmentDate"),
        std::make_shared<AddressFieldDef>("Location", "Location", AddressFieldDef::Settings{.required = true}),
        std::make_shared<TextFieldDef>("Describe the new situation, task or hazard you have seen", "Description",
                                       TextFieldDef::Settings{.maxLength = 100}),
    };
    // HowMuchHarm and WhatChanceAccident are the keys updateHazardRisk reads, and the options come
    // from the same functions it searches. Changing an ID or an option list here alone would leave
    // the rating at its old value.
    const FieldList rating{
        std::make_shared<CheckboxSetDef>("How much harm could result?", "HowMuchHarm", harmOptions(),
                                         CheckboxSetDef::Settings{.required = true, .dropdown = true, .single = true}),
        std::make_shared<CheckboxSetDef>("What chance of an accident?", "WhatChanceAccident", chanceOptions(),
                                         CheckboxSetDef::Settings{.required = true, .dropdown = true, .single = true}),
        std::make_shared<HazardFieldDef>(updateHazardRisk),
    };
    const FieldList controls{
        step("Ask, can the hazard be removed from the site and work still continue?", "CanRemove", "Remove the Hazard"),
        step("Ask, can the hazard be replaced with something that presents a lower risk?", "CanReplace",
             "Replace the Hazard"),
        step("Ask, can the hazard be isolated to prevent people being harmed?", "CanIsolate", "Isolate the Hazard"),
        step("Ask, can the job procedure be changed to one with lower risk?", "CanChangeProcedure", "Change procedues"),
        step("Ask, do workers, and others, need personal protective equipment (PPE)?", "NeedPPE", std::nullopt),
        std::make_shared<ContentFieldDef>("In the list below record ALL the Controls from STEPS 2, 3, 4 & 5 for this "
                                          "hazard\n        Apply <b>ALL</b> appropriate Controls at each site you work."),
        line("List 1", "Control1"),
        line("List 2", "Control2"),
        line("List 3", "Control3"),
        line("List 4", "Control4"),
        line("List 5", "Control5"),
        line("List 6", "Control6"),
    };
    const FieldList handOver{
        std::make_shared<TitleFieldDef>("Add the hazard into your Hazard Register", "AddHazTitle"),
        std::make_shared<ContentFieldDef>(
            QStringLiteral("Using a blank line on your Hazard Register do the following:</br>\n"
                           "\u2022 Under <b>HAZARD</b> itemise the hazard you have identified</br>\n"
                           "\u2022 Under <b>HARM</b> describe the harm that it could cause</br>\n"
                           "\u2022 Under <b>CONTROLS</b> list the \u201ccontrols\u2019 you have identified above</br>\n"
                           "\u2022 Under <b>ASSESS</b> indicate how often the \u201ccontrols\u201d should be checked for "
                           "effectiveness")),
    };
    // The lists are returned in page order, so the hazard is rated before its controls are chosen.
    return {situation, rating, controls, handOver};
}

} // namespace

// The pages are built on the first call; later calls return the same objects.
const FormDefinition::Pages &jobSafetyAnalysisPages()
{
    static const FormDefinition::Pages pages = buildJsa();
    return pages;
}

const FieldList &defaultHazardFields()
{
    static const FieldList fields{
        std::make_shared<TextFieldDef>("Add extra Controls", "Controls",
                                       TextFieldDef::Settings{.lines = 4, .maxLength = 255}),
        std::make_shared<RepeatingFormDef>("Annual review", "AnnualReviewText",
                                           FieldList{std::make_shared<DateFieldDef>("Date", "date")},
                                           RepeatingFormDef::Settings{.reorderable = true}),
    };
    return fields;
}

} // namespace hazard_forms
