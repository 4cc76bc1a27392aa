// The search over the catalogue's forms against a real store: texts kept
// from one keystroke to the next (and from one search page to the next)
// find, after any edits, exactly what searching every form's list afresh
// finds.

#include "DataTestSupport.h"
#include "SubmissionSearch.h"
#include "all_forms.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace ombrel;
using namespace testsupport;

namespace {

const QStringList formTypes{"HealthAndSafetyMeetingRecord", "HazardousProductRecord", "Hazard", "Employee"};
const QStringList words{"alpha", "Beta", "gamma", "delta"};

QStringList hitIds(const QList<SubmissionSearch::Hit> &hits)
{
    QStringList out;
    for (const SubmissionSearch::Hit &h : hits)
        out << h.definition->id + u'/' + h.submission->id();
    return out;
}

// Every form's list read afresh and searched through, text by text.
QStringList searchedAfresh(const QString &text)
{
    QStringList out;
    for (const auto &d : all_forms::definitions(all_forms::pages())) {
        for (const SubmissionPtr &s : d->getSorted()) {
            if (SubmissionSearch::searchText(*s).contains(text.toLower()))
                out << d->id + u'/' + s->id();
        }
    }
    return out;
}

} // namespace

class TestSubmissionSearch : public QObject
{
    Q_OBJECT

private slots:
    void keptTextsFindWhatAFreshSearchFinds()
    {
        AppFixture app;
        const QList<all_forms::Page> pages = all_forms::pages();
        SubmissionSearch kept(all_forms::definitions(pages));
        QRandomGenerator random(11);
        QStringList stored;
        for (int round = 0; round < 60; ++round) {
            const QString formType = formTypes.at(random.bounded(formTypes.size()));
            const QString words2 = words.at(random.bounded(words.size())) + u' ' + words.at(random.bounded(words.size()));
            const int kind = stored.isEmpty() ? 0 : random.bounded(4);
            SubmissionPtr s;
            if (kind >= 2) {
                // An existing one, written again or deleted.
                const QString id = stored.at(random.bounded(stored.size()));
                for (const QString &type : formTypes) {
                    for (const SubmissionPtr &each : data_manager::getAllSubmissions(type)) {
                        if (each->id() == id)
                            s = each->copy();
                    }
                }
            }
            if (!s) {
                s = std::make_shared<QVLFormSubmission>(formType);
                s->setCreated(DateTime::local(2024, 1, 1 + random.bounded(20)));
            }
            if (kind == 3) {
                QVERIFY(s->deleteObject());
            } else {
                s->setData(ValueMap{{"Name", Value(words2)}, {"Product", Value(words2)}, {"Hazard", Value(words2)}});
                QVERIFY(s->write());
                if (!stored.contains(s->id()))
                    stored << s->id();
            }
            for (const QString &word : words) {
                const QStringList expected = searchedAfresh(word);
                QCOMPARE(hitIds(kept.search(word)), expected);
                QCOMPARE(hitIds(SubmissionSearch(all_forms::definitions(pages)).search(word)), expected);
            }
        }
        QVERIFY(!searchedAfresh(words.first()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSubmissionSearch)
#include "tst_submission_search.moc"
