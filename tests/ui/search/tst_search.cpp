// The search page against a real store: every keystroke searches the whole
// JSON text of each submission's data, ignoring case, over the catalogue's
// forms in order; deleted submissions never show; a change to the store is
// seen at the next keystroke.

#include "DataTestSupport.h"
#include "ExpandableTile.h"
#include "PageStackWindow.h"
#include "SearchPage.h"
#include "SubmissionDisplay.h"
#include "all_forms.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QtTest>

using namespace ombrel;
using namespace testsupport;

namespace {

// The stored submissions, by the names the tables use.
struct Records
{
    QHash<QString, QString> ids;
    QHash<QString, QString> names; // ID to name

    void add(const QString &name, const SubmissionPtr &s)
    {
        ids.insert(name, s->id());
        names.insert(s->id(), name);
    }
};

QList<ExpandableTile *> tiles(const SearchPage &page)
{
    return page.findChildren<ExpandableTile *>();
}

QLabel *noItems(const SearchPage &page)
{
    return page.findChild<QLabel *>(QStringLiteral("noItems"));
}

// Types the text a key at a time, as a user would.
void type(SearchPage &page, const QString &text)
{
    QTest::keyClicks(page.searchBox(), text);
    QCOMPARE(page.searchBox()->text().right(text.size()), text);
}

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_app;
    Records m_records;

    // The names of the submissions the page lists, in order, checked against its tiles.
    QStringList listed(const SearchPage &page)
    {
        QStringList found;
        const QList<ExpandableTile *> shown = tiles(page);
        if (shown.size() != page.hits().size())
            return {QStringLiteral("%1 tiles for %2 hits").arg(shown.size()).arg(page.hits().size())};
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const SubmissionSearch::Hit &hit = page.hits().at(i);
            // The whole title: the header shows it elided to its width.
            if (shown.at(i)->header()->toolTip() != hit.definition->title + u' ')
                return {QStringLiteral("tile titled \"%1\"").arg(shown.at(i)->header()->toolTip())};
            found << m_records.names.value(hit.submission->id(), hit.submission->id());
        }
        return found;
    }

private slots:
    void init()
    {
        m_app = std::make_unique<AppFixture>();
        m_records = {};
        m_records.add("meeting", AppFixture::stored("HealthAndSafetyMeetingRecord",
                                                    {{"Site", Value("Harbour Street depot")},
                                                     {"Topic", Value("Toolbox talk on ladders")}}));
        m_records.add("hazard", AppFixture::stored("Hazard", {{"Hazard", Value("Wet floor")},
                                                              {"Controls", Value("Signs out")}}));
        m_records.add("analysis", AppFixture::stored("JobSafetyAnalysis", {{"Description", Value("Roof repair")},
                                                                           {"HazardAssessment", Value("High")}}));
        m_records.add("plan", AppFixture::stored("TrainingPlanRecord", {{"Topic", Value("First aid refresher")}}));
        const SubmissionPtr gone = AppFixture::stored("HealthAndSafetyMeetingRecord",
                                                      {{"Site", Value("Toolbox yard")}, {"Topic", Value("Cranes")}});
        gone->deleteObject();
        m_records.add("deleted", gone);
    }

    void cleanup() { m_app.reset(); }

    void finds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("upper case") << "TOOLBOX" << QStringList{"meeting"};
        QTest::newRow("lower case") << "toolbox" << QStringList{"meeting"};
        QTest::newRow("mixed case") << "tOOLbox TALK" << QStringList{"meeting"};
        QTest::newRow("only in a deleted one") << "yard" << QStringList{};
        QTest::newRow("key shared with a deleted one") << "site" << QStringList{"meeting"};
        // Forms in catalogue order: the analysis comes before the register.
        QTest::newRow("part of keys") << "hazard" << QStringList{"analysis", "hazard"};
        QTest::newRow("key and value") << "\"topic\":\"first" << QStringList{"plan"};
        QTest::newRow("nowhere") << "asbestos" << QStringList{};
    }

    void finds()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        SearchPage page(all_forms::definitions(all_forms::pages()));
        type(page, text);
        QCOMPARE(listed(page), expected);
        QLabel *none = noItems(page);
        QCOMPARE(none != nullptr, expected.isEmpty());
        if (none)
            QCOMPARE(none->text(), QStringLiteral("No items found"));
    }

    void followsStoreChanges()
    {
        SearchPage page(all_forms::definitions(all_forms::pages()));
        type(page, "harb");
        QCOMPARE(listed(page), QStringList{"meeting"});

        m_records.add("new plan", AppFixture::stored("TrainingPlanRecord", {{"Topic", Value("Harbour induction")}}));
        type(page, "o");
        QCOMPARE(listed(page), (QStringList{"meeting", "new plan"}));

        SubmissionPtr meeting = page.hits().first().submission;
        meeting->deleteObject();
        type(page, "u");
        QCOMPARE(listed(page), QStringList{"new plan"});

        page.searchBox()->clear();
        QVERIFY(tiles(page).isEmpty());
        QVERIFY(noItems(page));
    }

    // Opened over another page, it takes the keyboard into its box: a name
    // typed straight away (with its space) is searched for, and the page stays.
    void openedPageTakesTheKeyboard()
    {
        PageStackWindow shell;
        QPointer<SearchPage> page = shell.open(new SearchPage(all_forms::definitions(all_forms::pages())));
        QVERIFY(page);
        QTest::keyClicks(QApplication::focusWidget(), "Tama Wiremu");
        QCOMPARE(shell.navigator->top(), static_cast<QWidget *>(page.data()));
        QCOMPARE(page->searchBox()->text(), QStringLiteral("Tama Wiremu"));
    }

    void tileOpensToTheSubmission()
    {
        SearchPage page(all_forms::definitions(all_forms::pages()));
        type(page, "wet floor");
        const QList<ExpandableTile *> shown = tiles(page);
        QCOMPARE(shown.size(), 1);
        QVERIFY(!shown.first()->content()); // built on first opening only
        shown.first()->header()->setFocus();
        QTest::keyClick(shown.first()->header(), Qt::Key_Space);
        QVERIFY(shown.first()->isExpanded());
        auto *display = qobject_cast<SubmissionDisplay *>(shown.first()->content());
        QVERIFY(display);
        QCOMPARE(display->submission()->id(), m_records.ids.value("hazard"));
    }
};

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
