// Hazard rating by harm and chance, and the controls that a safe work method
// statement takes from the hazard register.

#include "DataTestSupport.h"
#include "Json.h"
#include "hazard_forms.h"

#include <QtTest>

using namespace ombrel;
using namespace testsupport;

// Checks two calculations of hazard_forms: updateHazardRisk, which turns a harm answer and a
// chance answer into a level, and updateHazardControls, which gathers the controls of chosen
// hazards. The expected results are written out in the constants below, so tests address options
// by index and look levels up by row and column. answers() and one() build the form data. The
// tests that only rate work on plain maps, while those that read the store create an AppFixture
// first.
Q_DECLARE_METATYPE(ombrel::Value)

namespace {

// The index is the column in the matrix. Entries 0 and 1 contain commas, one with a blank after it
// and one without, which the reopening test relies on.
const QStringList harm{"Scratch, bruise, no treament", "Cuts,bruises requiring First Aid", "Broken bones or hospital",
                       "One person killed", "Several people killed"};
// Runs from most to least likely, and the index is the row in the matrix.
const QStringList chance{"Absolutely will happen!", "Probably will happen", "Could happen", "Not very likely to happen",
                         "Almost no chance of happening"};

// The written-out matrix: one row per chance, one column per harm.
const QList<QStringList> matrix{
    {"High", "High", "Extreme", "Extreme", "Extreme"},
    {"Medium", "High", "High", "Extreme", "Extreme"},
    {"Low", "Medium", "High", "Extreme", "Extreme"},
    {"Low", "Low", "Medium", "High", "Extreme"},
    {"Low", "Low", "Medium", "High", "High"},
};

// A null argument leaves its key out altogether, which stands for a question not yet answered.
ValueMap answers(const Value &harmAnswer, const Value &chanceAnswer, const Value &current = Value())
{
    ValueMap data;
    if (!current.isNull())
        data.insert("HazardAssessment", current);
    if (!harmAnswer.isNull())
        data.insert("HowMuchHarm", harmAnswer);
    if (!chanceAnswer.isNull())
        data.insert("WhatChanceAccident", chanceAnswer);
    return data;
}

// A choice is held as a list even when there is only one.
Value one(const QString &choice)
{
    return Value::fromStringList({choice});
}

// Writes either a submission or, with asDefault, a DefaultRecord whose answers are JSON text under
// Data.
void storeHazard(const QString &name, const Value &controls, bool asDefault = false)
{
    const ValueMap data{{"Hazard", Value(name)}, {"Controls", controls}};
    if (!asDefault) {
        AppFixture::stored("Hazard", data);
        return;
    }
    auto d = std::make_shared<DefaultRecord>();
    d->setValue("FormType", "Hazard");
    d->setValue("Data", QString::fromUtf8(Json::dumpValue(Value(data))));
    Ombrel::write(d);
}

} // namespace

// Qt Test runs each private slot as a test, except the ones ending in _data, which supply the rows
// for the slot of the same name.
class TestHazards : public QObject
{
    Q_OBJECT

private slots:
    void optionsAsWritten()
    {
        QCOMPARE(hazard_forms::harmOptions(), harm);
        QCOMPARE(hazard_forms::chanceOptions(), chance);
    }

    void everyCellOfTheMatrix_data()
    {
        QTest::addColumn<QString>("harmAnswer");
        QTest::addColumn<QString>("chanceAnswer");
        QTest::addColumn<QString>("level");
        // Gives 25 rows. For example c = 2 and h = 1 pairs "Could happen" with the cuts and
        // expects "Medium".
        for (int c = 0; c < 5; ++c) {
            for (int h = 0; h < 5; ++h)
                QTest::addRow("%s / %s", qPrintable(chance[c]), qPrintable(harm[h])) << harm[h] << chance[c] << matrix[c][h];
        }
    }

    void everyCellOfTheMatrix()
    {
        QFETCH(QString, harmAnswer);
        QFETCH(QString, chanceAnswer);
        QFETCH(QString, level);
        // The current rating is "Low", so code that merely kept it would fail in the 20 cells with
        // another level.
        QCOMPARE(hazard_forms::updateHazardRisk(answers(one(harmAnswer), one(chanceAnswer), Value("Low"))), level);
    }

    void incompleteAnswersKeepTheRating_data()
    {
        QTest::addColumn<Value>("harmAnswer");
        QTest::addColumn<Value>("chanceAnswer");
        QTest::addColumn<Value>("current");
        QTest::addColumn<QString>("expected");
        // With no earlier rating to keep, the result is a dash.
        QTest::newRow("new form, harm only") << one(harm[2]) << Value() << Value() << "-";
        QTest::newRow("harm only after a rating") << one(harm[2]) << Value() << Value("High") << "High";
        // An answer cleared to an empty list counts as missing, so "Extreme" stays.
        QTest::newRow("one answer cleared") << one(harm[2]) << Value(ValueList{}) << Value("Extreme") << "Extreme";
        // Plain text works like a one-item list: row 0, column 0 gives "High" and replaces
        // "Medium".
        QTest::newRow("stored texts read as their choices") << Value(harm[0]) << Value(chance[0]) << Value("Medium")
                                                           << "High";
        // Only a whole option matches; this is just the part of harm[0] before its comma.
        QTest::newRow("stored text not among the options") << Value("Scratch") << Value(chance[0]) << Value("Medium")
                                                          << "Medium";
        // One letter more than harm[0] is enough for no match.
        QTest::newRow("not among the options") << one("Scratch, bruise, no treatment") << one(chance[0]) << Value()
                                               << "-";
        // harm[4] with chance[4] gives "High"; taking harm[0] instead would give "Low".
        QTest::newRow("first choice counts") << Value::fromStringList({harm[4], harm[0]}) << one(chance[4]) << Value()
                                             << "High";
    }

    void incompleteAnswersKeepTheRating()
    {
        QFETCH(Value, harmAnswer);
        QFETCH(Value, chanceAnswer);
        QFETCH(Value, current);
        QFETCH(QString, expected);
        QCOMPARE(hazard_forms::updateHazardRisk(answers(harmAnswer, chanceAnswer, current)), expected);
    }

    // An analysis stored and opened again, its answers decoded or still in
    // their stored form: a new chance rates afresh, commas in the harm or not.
    void reopenedAnalysisRatesAfresh_data()
    {
        QTest::addColumn<QString>("harmAnswer");
        QTest::addColumn<QString>("newChance");
        QTest::addColumn<QString>("level");
        QTest::newRow("comma and space") << harm[0] << chance[0] << "High";
        QTest::newRow("bare comma") << harm[1] << chance[1] << "High";
        QTest::newRow("no comma") << harm[2] << chance[2] << "High";
    }

    void reopenedAnalysisRatesAfresh()
    {
        QFETCH(QString, harmAnswer);
        QFETCH(QString, newChance);
        QFETCH(QString, level);
        AppFixture app;
        FieldList fields;
        for (const FieldList &page : hazard_forms::jobSafetyAnalysisPages())
            fields << page;
        auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("JobSafetyAnalysis"));
        // The least likely chance gives "Low", "Low" and "Medium" for the three rows, so the later
        // "High" has to be a new rating.
        ValueMap data = answers(one(harmAnswer), one(chance[4]));
        data.insert("HazardAssessment", Value(hazard_forms::updateHazardRisk(data)));
        QVERIFY(data.value("HazardAssessment").toText() != level);
        s->setData(data);
        s->packFields(fieldCodecs(fields));
        QVERIFY(s->write());

        const auto stored = std::dynamic_pointer_cast<QVLFormSubmission>(Ombrel::getByID("QVLFormSubmission", s->id()));
        QVERIFY(stored);
        ValueMap decoded = QVLFormSubmission::fromData(fieldCodecs(fields), *stored)->data();
        // A harm text with commas must come back as one choice, not split at them.
        QCOMPARE(decoded.value("HowMuchHarm"), one(harmAnswer));
        ValueMap asStored = stored->data();
        // Both maps still hold the old HazardAssessment, so failing to match the harm would return
        // that old level.
        for (ValueMap *reopened : {&decoded, &asStored}) {
            reopened->insert("WhatChanceAccident", one(newChance));
            QCOMPARE(hazard_forms::updateHazardRisk(*reopened), level);
        }
    }

    void controlsOfTheChosenHazards()
    {
        AppFixture app;
        storeHazard("Sharp tools", Value("Wear gloves"));
        storeHazard("Open trench ", Value("Barrier tape\r\nSpotter"), true);
        storeHazard("Noise", Value("Ear muffs"));
        // Chosen names match whatever their case and surrounding blanks.
        const ValueMap chosen{{"HazardText", Value::fromStringList({" SHARP tools", "open trench", "Unknown"})}};
        // The result follows neither the order of choice nor that of storing. "Unknown" adds
        // nothing, not even an empty line, and the unchosen "Noise" stays out.
        QCOMPARE(hazard_forms::updateHazardControls(chosen), QStringLiteral("Barrier tape\r\nSpotter\r\nWear gloves"));
        // The stored form of the choice reads the same.
        const ValueMap stored{{"HazardText", Value("Sharp tools`Noise")}};
        // A backtick separates the choices in the stored text.
        QCOMPARE(hazard_forms::updateHazardControls(stored), QStringLiteral("Ear muffs\r\nWear gloves"));
        QCOMPARE(hazard_forms::updateHazardControls(ValueMap{}), QString());
    }
};

// Runs on a QCoreApplication, without a display. The moc include is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_GUILESS_MAIN(TestHazards)
#include "tst_hazards.moc"
