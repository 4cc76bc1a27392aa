// The kit's own reading pages: the induction and training sections chosen by
// the member's type and opened by mouse or keyboard, the two-sided care card
// turned by click, keys and drags, and both opened from the home screen.
// Screenshots of each page are left in the working folder for review.

#include "CareCard.h"
#include "DataTestSupport.h"
#include "ExpandableTile.h"
#include "HomePage.h"
#include "InductionTrainingPage.h"
#include "MainWindow.h"
#include "Navigator.h"
#include "Theme.h"
#include "TitleBar.h"
#include "WidgetTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

using namespace testsupport;

namespace {

// A member with these fields signed in; none at all when `fields` is null.
std::unique_ptr<AppFixture> signedIn(const std::optional<ombrel::ValueMap> &fields)
{
    auto fixture = std::make_unique<AppFixture>();
    platform::PlatformServices::keyValueStore().setValue("QVL_SEEN_INTRO", "true");
    if (fields)
        storeSignedInMember(*fields);
    return fixture;
}

void saveScreenshot(QWidget *page, const QString &name)
{
    page->grab().save(QDir::current().filePath(name));
}

QWidget *careSide(CareCard *card, int index)
{
    return card->findChild<QWidget *>(QStringLiteral("careCardPage_%1").arg(index));
}

// The card stands still on `index`, that side filling the view.
bool restsOn(CareCard *card, int index)
{
    const QWidget *view = card->findChild<QWidget *>("careCardView");
    return card->currentSlide() == index && card->position() == index
           && careSide(card, index)->geometry() == view->rect()
           && !careSide(card, 1 - index)->geometry().intersects(view->rect());
}

} // namespace

class TestKitPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Theme::apply(*qApp); }

    // The sections follow the member's type; a type the kit has no list for
    // reads the general workplace sections. All start closed.
    void sectionsPerMemberType_data()
    {
        QTest::addColumn<std::optional<ombrel::ValueMap>>("member");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("variant");
        QTest::newRow("no member") << std::optional<ombrel::ValueMap>() << 10 << "kovel";
        QTest::newRow("member without type")
            << std::optional<ombrel::ValueMap>(ombrel::ValueMap{{"BusinessName", "Harbour Cafe"}}) << 10 << "kovel";
        QTest::newRow("V") << std::optional<ombrel::ValueMap>(ombrel::ValueMap{{"Type", "V"}}) << 9 << "vesh";
        QTest::newRow("d") << std::optional<ombrel::ValueMap>(ombrel::ValueMap{{"Type", "d"}}) << 8 << "dask";
        QTest::newRow("L") << std::optional<ombrel::ValueMap>(ombrel::ValueMap{{"Type", "L"}}) << 8 << "lumo";
        QTest::newRow("unknown Z") << std::optional<ombrel::ValueMap>(ombrel::ValueMap{{"Type", "Z"}}) << 10 << "kovel";
    }
    void sectionsPerMemberType()
    {
        QFETCH(std::optional<ombrel::ValueMap>, member);
        QFETCH(int, count);
        QFETCH(QString, variant);
        auto fixture = signedIn(member);
        InductionTrainingPage page;
        QCOMPARE(page.findChild<TitleBar *>()->title(), QStringLiteral("INDUCTION & TRAINING INFORMATION"));
        const QJsonArray sections = InductionTrainingPage::sectionsFor(InductionTrainingPage::memberKey());
        QCOMPARE(page.sections().size(), count);
        QCOMPARE(sections.size(), count);
        for (int n = 1; n <= count; ++n) {
            auto *tile = page.findChild<ExpandableTile *>(QStringLiteral("section_%1").arg(n));
            QVERIFY(tile);
            QVERIFY(!tile->isExpanded());
            QVERIFY(!tile->content());
            const QJsonObject section = sections.at(n - 1).toObject();
            QCOMPARE(section.value("Image").toString(), QStringLiteral("assets/images/%1_pg_%2.png").arg(variant).arg(n));
            QCOMPARE(tile->header()->accessibleName(), section.value("Title").toString());
            QCOMPARE(tile->header()->objectName(), QStringLiteral("sectionHeader_%1").arg(n));
        }
    }

    // Space and Enter on a focused header open and close its section: the
    // picture as wide as the list in its own proportions, then the points.
    void sectionOpensFromTheKeyboard()
    {
        auto fixture = signedIn(ombrel::ValueMap{{"Type", "V"}});
        MainWindow window;
        auto *page = shownOnTop(window, {900, 700}, new InductionTrainingPage);
        QVERIFY(page);
        saveScreenshot(page, "induction-training-closed.png");

        auto *header = page->findChild<QToolButton *>("sectionHeader_2");
        auto *title = header->findChild<QLabel *>("sectionTitle_2");
        QVERIFY(title->isVisible());
        QVERIFY(header->height() >= title->sizeHint().height());
        QVERIFY(title->geometry().right() <= header->width());

        header->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(header->hasFocus());
        QTest::keyClick(header, Qt::Key_Space);
        auto *tile = page->findChild<ExpandableTile *>("section_2");
        QVERIFY(tile->isExpanded());
        auto *body = page->findChild<QWidget *>("sectionBody_2");
        QVERIFY(body);
        QTRY_VERIFY(body->isVisible());
        auto *picture = body->findChild<QWidget *>("sectionPicture_2");
        QCOMPARE(picture->property("asset").toString(), QStringLiteral("assets/images/vesh_pg_2.png"));
        const QSize pictureSize = picture->property("pictureSize").toSize();
        QVERIFY(!pictureSize.isEmpty());
        QTRY_COMPARE(picture->width(), body->width());
        // In its own proportions once the list has been laid out again.
        QTRY_VERIFY(qAbs(picture->height() - picture->width() * pictureSize.height() / pictureSize.width()) <= 1);
        auto *text = body->findChild<QLabel *>("sectionText_2");
        const QJsonObject section = InductionTrainingPage::sectionsFor("v").at(1).toObject();
        QCOMPARE(text->text(), section.value("Content").toString());
        QVERIFY(text->text().count(u'\n') >= 1);
        // A gap of 20 under the picture, and 20 around the text.
        QCOMPARE(text->geometry().top() - picture->geometry().bottom() - 1, 40);
        QCOMPARE(text->geometry().left(), 20);
        QCOMPARE(body->width() - text->geometry().right() - 1, 20);
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
        // The other sections stay closed.
        QVERIFY(!page->findChild<ExpandableTile *>("section_1")->isExpanded());
        saveScreenshot(page, "induction-training-open.png");
        page->findChild<QScrollArea *>("inductionSections")->ensureWidgetVisible(text);
        saveScreenshot(page, "induction-training-points.png");

        QTest::keyClick(header, Qt::Key_Return);
        QVERIFY(!tile->isExpanded());
        QVERIFY(!body->isVisible());
    }

    // Front first, the back behind it, for every variant, and the video button.
    void careCardSides_data()
    {
        QTest::addColumn<QString>("variant");
        for (const char *v : {"kovel", "vesh", "dask", "lumo"})
            QTest::newRow(v) << QString::fromLatin1(v);
    }
    void careCardSides()
    {
        QFETCH(QString, variant);
        auto fixture = signedIn(std::nullopt);
        MainWindow window;
        auto *card = shownOnTop(window, {900, 700}, new CareCard(variant));
        QVERIFY(card);
        QCOMPARE(card->findChild<TitleBar *>()->title(), QStringLiteral("Care Card"));
        QCOMPARE(careSide(card, 0)->property("asset").toString(),
                 QStringLiteral("assets/images/care-card-%1-front.jpg").arg(variant));
        QCOMPARE(careSide(card, 1)->property("asset").toString(),
                 QStringLiteral("assets/images/care-card-%1-back.jpg").arg(variant));
        QVERIFY(!careSide(card, 0)->property("pictureSize").toSize().isEmpty());
        QVERIFY(!careSide(card, 1)->property("pictureSize").toSize().isEmpty());
        QTRY_VERIFY(restsOn(card, 0));
        // The card takes the height the button leaves.
        QVERIFY(card->findChild<QWidget *>("careCardView")->height() > card->height() / 2);
        auto *play = card->findChild<QPushButton *>("playVideoButton");
        QVERIFY(play->isVisible());
        QVERIFY(play->isEnabled());
        QCOMPARE(play->findChild<QLabel *>("playVideoLabel")->text(), QStringLiteral("Play Video"));
        if (variant == QLatin1String("kovel"))
            saveScreenshot(card, "care-card-kovel.png");
    }

    // A click turns the card either way; the arrow keys go to the side they
    // point at and no further; Space does what a click does.
    void careCardClicksAndKeys()
    {
        auto fixture = signedIn(std::nullopt);
        MainWindow window;
        auto *card = shownOnTop(window, {900, 700}, new CareCard("kovel"));
        auto *view = card->findChild<QWidget *>("careCardView");
        QTRY_VERIFY(view->hasFocus());
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() / 3, view->height() / 2));
        QCOMPARE(card->currentSlide(), 1);
        QTRY_VERIFY(restsOn(card, 1));
        saveScreenshot(card, "care-card-kovel-back.png");
        card->changeSlide();
        QTRY_VERIFY(restsOn(card, 0));

        const QList<QPair<Qt::Key, int>> keys{{Qt::Key_Right, 1}, {Qt::Key_Right, 1}, {Qt::Key_Left, 0},
                                               {Qt::Key_Left, 0},  {Qt::Key_Space, 1}, {Qt::Key_Return, 0}};
        for (const auto &[key, slide] : keys) {
            QTest::keyClick(view, key);
            QTRY_VERIFY2(restsOn(card, slide), qPrintable(QStringLiteral("key %1").arg(key)));
        }
    }

    // A drag past a fifth of the card's width turns it; a shorter one springs back.
    void careCardDrags_data()
    {
        QTest::addColumn<int>("startSlide");
        QTest::addColumn<double>("fraction"); // of the width, positive to the right
        QTest::addColumn<int>("endSlide");
        QTest::newRow("front, long drag left") << 0 << -0.4 << 1;
        QTest::newRow("front, short drag left") << 0 << -0.1 << 0;
        QTest::newRow("front, drag right") << 0 << 0.4 << 0;
        QTest::newRow("back, long drag right") << 1 << 0.4 << 0;
        QTest::newRow("back, short drag right") << 1 << 0.1 << 1;
    }
    void careCardDrags()
    {
        QFETCH(int, startSlide);
        QFETCH(double, fraction);
        QFETCH(int, endSlide);
        auto fixture = signedIn(std::nullopt);
        MainWindow window;
        auto *card = shownOnTop(window, {900, 700}, new CareCard("dask"));
        auto *view = card->findChild<QWidget *>("careCardView");
        card->animateToSlide(startSlide);
        QTRY_VERIFY(restsOn(card, startSlide));
        const QPoint from(view->width() / 2, view->height() / 2);
        const QPoint to = from + QPoint(int(fraction * view->width()), 0);
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, (from + to) / 2);
        QTest::mouseMove(view, to);
        // The card follows the pointer while it is held.
        QVERIFY(qAbs(card->position() - std::clamp(startSlide - fraction, 0.0, 1.0)) < 0.01);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
        QTRY_VERIFY(restsOn(card, endSlide));
    }

    // The home screen opens both pages: the card of the member's trade (never
    // selected as a tab) and the induction and training sections.
    void homeOpensThePages_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("variant");
        QTest::newRow("x") << "x" << "kovel";
        QTest::newRow("L") << "L" << "lumo";
        QTest::newRow("V") << "V" << "vesh";
    }
    void homeOpensThePages()
    {
        QFETCH(QString, type);
        QFETCH(QString, variant);
        auto fixture = signedIn(ombrel::ValueMap{{"Type", type}});
        MainWindow window;
        window.resize(1024, 700);
        window.show();
        auto *home = new HomePage;
        window.navigator()->show(home);
        QTRY_VERIFY_WITH_TIMEOUT(!home->isInitialLoading() && !home->isLoading(), 20000);
        Navigator *navigator = window.navigator();

        auto *careTab = home->findChild<QToolButton *>("tab_5");
        QVERIFY(careTab->isEnabled());
        QTest::mouseClick(careTab, Qt::LeftButton);
        auto *card = qobject_cast<CareCard *>(navigator->top());
        QVERIFY(card);
        QCOMPARE(card->variant(), variant);
        QVERIFY(!home->selectedTab());
        navigator->back();
        QTRY_COMPARE(navigator->top(), static_cast<QWidget *>(home));

        QTest::mouseClick(home->findChild<QToolButton *>("tab_4"), Qt::LeftButton);
        auto *button = home->findChild<QPushButton *>("formButton_Induction and Training Information");
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        button->click();
        auto *page = qobject_cast<InductionTrainingPage *>(navigator->top());
        QVERIFY(page);
        QCOMPARE(page->sections().size(), InductionTrainingPage::sectionsFor(type.toLower()).size());
    }
};

QTEST_MAIN(TestKitPages)
#include "tst_kit_pages.moc"
