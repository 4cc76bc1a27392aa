// The job safety analysis and the toolbox meeting in the editor, and a
// register's form page, on a real X display (Xvfb), at 1024 x 700 and at full
// screen: every page is saved as a picture beside the test for people to look
// at, and checked for text that does not fit its place.

#include "DataTestSupport.h"
#include "EditForm.h"
#include "ExpandableTile.h"
#include "FormDisplay.h"
#include "FormPage.h"
#include "SubmissionPage.h"
#include "Theme.h"
#include "all_forms.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using namespace testsupport;

class ScreenshotEditor : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> app;
    QString artefacts;

    // Labels that cut their text short and buttons narrower than their label.
    static QStringList clipped(QWidget *root)
    {
        QStringList found;
        for (QLabel *label : root->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull())
                continue;
            if (label->width() + 1 < label->minimumSizeHint().width())
                found << QStringLiteral("label \"%1\"").arg(label->text());
        }
        for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
            if (!button->isVisible() || button->text().isEmpty())
                continue;
            const int needed = button->fontMetrics().horizontalAdvance(button->text());
            if (button->width() < needed)
                found << QStringLiteral("button \"%1\"").arg(button->text());
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        artefacts = QDir(QStringLiteral(QUILLON_ARTEFACTS)).absolutePath();
        QVERIFY(QDir().mkpath(artefacts));
        Theme::apply(*qApp);
    }
    void init() { app = std::make_unique<AppFixture>(); }
    void cleanup() { app.reset(); }

    void pages_data()
    {
        QTest::addColumn<QString>("formType");
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("JobSafetyAnalysis 1024x700") << "JobSafetyAnalysis" << false;
        QTest::newRow("JobSafetyAnalysis full screen") << "JobSafetyAnalysis" << true;
        QTest::newRow("HealthAndSafetyMeetingRecord 1024x700") << "HealthAndSafetyMeetingRecord" << false;
    }
    void pages()
    {
        QFETCH(QString, formType);
        QFETCH(bool, fullScreen);
        const auto definition = all_forms::definitionFor(all_forms::pages(), formType);
        auto submission = std::make_shared<QVLFormSubmission>(formType);
        // Filled in far enough to pass each page, with a rating that leads through every one.
        submission->setData(ombrel::ValueMap{{"Name", "Ana Smith"},
                                             {"AssessmentDate", "2024-03-05T00:00:00.000"},
                                             {"Location", "12 Quay Street, Wellington"},
                                             {"Description", "Loose decking on the east wharf"},
                                             {"HowMuchHarm", ombrel::ValueList{"One person killed"}},
                                             {"WhatChanceAccident", ombrel::ValueList{"Could happen"}},
                                             {"HazardAssessment", "Extreme"},
                                             {"Site", "Harbour wharf"}});
        auto controller = std::make_shared<FormEditingController>(FormEditingController{submission, definition, {}});
        QWidget window;
        window.setWindowTitle(definition->title);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto *editor = new EditForm(controller, &window);
        column->addWidget(editor);
        if (fullScreen) {
            // Xvfb has no window manager to size a full-screen window: the screen's size is given.
            window.setGeometry(QGuiApplication::primaryScreen()->geometry());
            window.showFullScreen();
        } else {
            window.resize(1024, 700);
            window.show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        for (int page = 0; page < editor->pageCount(); ++page) {
            if (page > 0)
                editor->next();
            QCOMPARE(editor->pageIndex(), page);
            QTest::qWait(100);
            auto *scroll = editor->findChild<QScrollArea *>("formScroll");
            QVERIFY2(!scroll->horizontalScrollBar()->isVisible(), "the page is wider than the window");
            const QStringList cut = clipped(editor);
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
            const QString file = QStringLiteral("%1/editor-%2-page%3.png").arg(artefacts, tag).arg(page + 1);
            QVERIFY(window.grab().save(file));
        }
    }

    void formPageList()
    {
        const auto definition = all_forms::definitionFor(all_forms::pages(), "Hazard");
        AppFixture::stored("Hazard", {{"Hazard", "Slippery wharf edge"},
                                      {"Harm", "Falls into the water"},
                                      {"Controls", "Non-slip strips\r\nEdge barrier"}});
        AppFixture::stored("Hazard", {{"Hazard", "Forklift traffic"}});
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto *page = new FormPage(definition, &window);
        column->addWidget(page);
        window.resize(1024, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(page->list()->isLoaded());
        const auto tiles = page->list()->findChildren<ExpandableTile *>();
        QVERIFY(!tiles.isEmpty());
        tiles.first()->setExpanded(true);
        QTest::qWait(100);
        const QStringList cut = clipped(page);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
        QVERIFY(window.grab().save(artefacts + QStringLiteral("/formpage-Hazard-list.png")));
        page->setCurrentTab(FormPage::formTab);
        QTest::qWait(100);
        QVERIFY(window.grab().save(artefacts + QStringLiteral("/formpage-Hazard-new.png")));
    }
};

QTEST_MAIN(ScreenshotEditor)
#include "screenshot_editor.moc"
