// The window's chrome without a server: the program's own pictures, the home
// screen's tabs at real window sizes, the keyboard, and the notices a user
// needs to see. The home screen's first update fails against an address
// where nothing listens, which leaves it idle on its local data.

#include "DataTestSupport.h"
#include "DialogHooks.h"
#include "Glyphs.h"
#include "HomePage.h"
#include "IntroSlidesPage.h"
#include "LoginPage.h"
#include "MainWindow.h"
#include "Navigator.h"
#include "Theme.h"
#include "TitleBar.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QSettings>
#include <QtTest>

using namespace testsupport;

namespace {

// A home screen over the login page, its first update over.
HomePage *openHome(MainWindow &window)
{
    auto *home = new HomePage;
    window.navigator()->show(home);
    // Gives the first update up to 20 seconds. On a timeout the caller gets nullptr and has to
    // check it, since QVERIFY leaves its function with a bare return and so can't be used in one
    // that returns a value.
    if (!QTest::qWaitFor([home] { return !home->isInitialLoading() && !home->isLoading(); }, 20000))
        return nullptr;
    return home;
}

// Pixels at least as light as `level` in every channel.
int lightPixels(const QImage &image, int level)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The bool adds 1 when all three channels pass: at level 235, (255, 240, 236) counts
            // and (255, 255, 200) doesn't.
            n += c.red() >= level && c.green() >= level && c.blue() >= level;
        }
    return n;
}

} // namespace

// Tests that need the program call app() first and make their MainWindow after it. Locals are
// destroyed in reverse order, so the window is gone before the fixture it runs on.
class TestChrome : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> app()
    {
        auto fixture = std::make_unique<AppFixture>();
        platform::PlatformServices::keyValueStore().setValue("QVL_SEEN_INTRO", "true");
        return fixture;
    }

private slots:
    void initTestCase()
    {
        Theme::apply(*qApp); // the real fonts and style sheet, as the program runs
    }

    void cleanup()
    {
        // Qt Test runs this after each test and each data row, failed ones too. An answer or hook
        // that a failed test left unused would otherwise meet the next test's dialog.
        DialogHooks::clear();
    }

    void everyGlyphIsDrawnInTheInkAskedFor()
    {
        // Three different channel values, so a mix-up of red, green and blue would show in the
        // comparison below.
        const QColor ink(0x01, 0x28, 0x75);
        for (Glyphs::Glyph kind : Glyphs::all()) {
            const QString path = Glyphs::resourcePath(kind);
            QVERIFY2(QFile::exists(path), qPrintable(path));
            const QIcon icon = Glyphs::icon(kind, ink);
            QVERIFY2(!icon.isNull(), qPrintable(path));
            // 60 is also the side of the intro slides' pictures, checked in
            // introFromTheMenuTakesTheKeys.
            for (int side : {16, 60}) {
                const QImage normal = icon.pixmap(side, side).toImage();
                // QIcon may return a smaller pixmap than asked for. The exact size also keeps the
                // pixel loops below inside the image.
                QCOMPARE(normal.size(), QSize(side, side));
                int solid = 0;
                int maxAlpha = 0;
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x) {
                        const QColor c = normal.pixelColor(x, y);
                        maxAlpha = qMax(maxAlpha, c.alpha());
                        solid += c.alpha() >= 128;
                        // Only opaque pixels are compared: at a smooth edge the colour is usually
                        // stored multiplied by its alpha, and rounding shifts it when it is read
                        // back.
                        if (c.alpha() == 255)
                            QCOMPARE(c.rgb(), ink.rgb());
                    }
                // At least 8 of the 256 pixels at side 16, or 30 of the 3600 at side 60, must be
                // half opaque or more.
                QVERIFY2(solid >= side / 2, qPrintable(path)); // a picture, not an empty square
                // A disabled button shows it fainter.
                const QImage disabled = icon.pixmap(side, side, QIcon::Disabled).toImage();
                int maxDisabled = 0;
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x)
                        maxDisabled = qMax(maxDisabled, disabled.pixelColor(x, y).alpha());
                // Compares the strongest pixel of each picture: above 0 means the disabled one is
                // still drawn, below maxAlpha that it is fainter.
                QVERIFY2(maxDisabled > 0 && maxDisabled < maxAlpha, qPrintable(path));
            }
        }
    }

    void homeTabsShowTheirWholeLabels_data()
    {
        QTest::addColumn<QSize>("size"); // empty: maximised
        QTest::newRow("1024 x 700") << QSize(1024, 700);
        // A default QSize is -1 x -1, for which isEmpty() is true; that picks showMaximized() in
        // the test.
        QTest::newRow("maximised") << QSize();
        QTest::newRow("1920 x 1080") << QSize(1920, 1080);
    }

    void homeTabsShowTheirWholeLabels()
    {
        QFETCH(QSize, size);
        auto fixture = app();
        MainWindow window;
        if (size.isEmpty()) {
            window.showMaximized();
        } else {
            window.resize(size);
            window.show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        HomePage *home = openHome(window);
        QVERIFY(home);
        // The number is the one in the tab's object name, not its place in this list, so tabs are
        // found by name whatever their order on screen.
        const QList<QPair<int, QString>> labels{{0, "About You"},       {1, "Daily Use"},
                                               {3, "Registers"},       {5, "Care Card"},
                                               {2, "If You Have An Accident"}, {4, "If You Employ People"}};
        for (const auto &[index, label] : labels) {
            auto *tab = home->findChild<QToolButton *>(QStringLiteral("tab_%1").arg(index));
            QVERIFY(tab && tab->isVisible());
            QCOMPARE(tab->accessibleName(), label);
            QVERIFY2(tab->toolTip().startsWith(label), qPrintable(tab->toolTip()));
            // Every word is shown, on as many lines as it takes...
            const QStringList lines = tab->text().split(u'\n');
            // Holds only if each line break stands in for one space: "Daily\nUse" joins to "Daily
            // Use", while a word split in two or cut short would not match.
            QCOMPARE(lines.join(u' '), label);
            for (const QString &line : lines)
                QVERIFY2(tab->fontMetrics().horizontalAdvance(line) < tab->width(), qPrintable(line));
            // ...and the tab has all the room its style asks for to draw them.
            QVERIFY2(tab->sizeHint().width() <= tab->width(),
                     qPrintable(QStringLiteral("%1: %2 > %3").arg(label).arg(tab->sizeHint().width()).arg(tab->width())));
            // Checked as well as the width, because a label broken into more lines needs less
            // width but more height.
            QVERIFY2(tab->sizeHint().height() <= tab->height(), qPrintable(label));
            QVERIFY(!tab->icon().isNull());
        }
    }

    void disabledAndFocusedTabsLookSo()
    {
        auto fixture = app();
        MainWindow window;
        window.resize(1024, 700);
        window.show();
        // A widget has the keyboard focus only while its window is the active one; the hasFocus()
        // check further down depends on this.
        QApplication::setActiveWindow(&window);
        HomePage *home = openHome(window);
        QVERIFY(home);
        auto *careCard = home->findChild<QToolButton *>("tab_5");
        auto *accident = home->findChild<QToolButton *>("tab_2");
        QVERIFY(careCard->isEnabled());
        QVERIFY(accident->isEnabled());
        // White label and picture on an enabled tab; nothing near white on a disabled one.
        careCard->setEnabled(false);
        // grab() draws the widget into a pixmap of its own, so the counts don't depend on what
        // covers the window.
        QVERIFY(lightPixels(accident->grab().toImage(), 235) > 0);
        QCOMPARE(lightPixels(careCard->grab().toImage(), 235), 0);
        // The same tab enabled again has light pixels, so the zero above came from its being
        // disabled and not from the way this tab is drawn.
        careCard->setEnabled(true);
        QVERIFY(lightPixels(careCard->grab().toImage(), 235) > 0);

        // The focused tab has a frame in its text colour; the others none.
        QVERIFY(!accident->hasFocus());
        // One pixel in from the left edge and halfway down: inside the frame, and clear of the
        // label and the corners.
        const QPoint edge(1, accident->height() / 2);
        const QColor navy = Theme::primary();
        QCOMPARE(accident->grab().toImage().pixelColor(edge).rgb(), navy.rgb());
        accident->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(accident->hasFocus());
        QCOMPARE(accident->grab().toImage().pixelColor(edge).rgb(), QColor(Qt::white).rgb());
        auto *employ = home->findChild<QToolButton *>("tab_4");
        // Another tab is still navy at the same spot, so the frame follows the focus and isn't put
        // on all tabs at once.
        QCOMPARE(employ->grab().toImage().pixelColor(edge).rgb(), navy.rgb());
        // Space opens the focused tab, as a click does.
        QTest::keyClick(employ, Qt::Key_Space);
        // QCOMPARE needs the same type on both sides, hence the optional; a home screen with no
        // tab selected would fail here too.
        QCOMPARE(home->selectedTab(), std::optional<int>(4));
    }

    void introFromTheMenuTakesTheKeys()
    {
        auto fixture = app();
        MainWindow window;
        window.resize(1024, 700);
        window.show();
        QApplication::setActiveWindow(&window);
        HomePage *home = openHome(window);
        QVERIFY(home);
        // The action's name ends in the value of the menu entry, and trigger() runs it without
        // opening the menu.
        auto *entry = home->findChild<QAction *>(QStringLiteral("menu_%1").arg(HomePage::ShowIntroduction));
        QVERIFY(entry);
        entry->trigger();
        auto *intro = qobject_cast<IntroSlidesPage *>(window.navigator()->top());
        QVERIFY(intro);
        // The test never sets this focus: the page has to take it, or the keys would go to the
        // widget that had it before.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(intro));

        // Its symbols are pictures, not characters standing in for them.
        const QList<QLabel *> icons = intro->findChildren<QLabel *>("introIcon");
        // One for each of the slides 0 to 4 that the keys step through below.
        QCOMPARE(icons.size(), 5);
        for (QLabel *icon : icons) {
            QVERIFY(icon->text().isEmpty());
            QVERIFY(!icon->pixmap().isNull());
            QCOMPARE(icon->pixmap().size(), QSize(60, 60));
        }

        // Tab reaches its buttons, and the one with the focus shows it.
        QTest::keyClick(intro, Qt::Key_Tab);
        QWidget *button = QApplication::focusWidget();
        QVERIFY(button && button != intro && intro->isAncestorOf(button));
        const QImage focused = button->grab().toImage();
        // Taking the focus away is the one change between the two grabs, so a difference in the
        // images is the button's focus mark.
        intro->setFocus(Qt::OtherFocusReason);
        QVERIFY(!button->hasFocus());
        QVERIFY(button->grab().toImage() != focused);
        // Enter on a focused dot shows that dot's slide.
        auto *thirdDot = intro->findChild<QAbstractButton *>(QStringLiteral("introDot_2"));
        QVERIFY(thirdDot);
        thirdDot->setFocus(Qt::TabFocusReason);
        QTest::keyClick(thirdDot, Qt::Key_Return);
        // Dots and slides both count from 0, so the third dot is introDot_2 and shows slide 2.
        QCOMPARE(intro->current(), 2);
        intro->setFocus(Qt::OtherFocusReason);
        // Two steps back, from slide 2 to slide 0, where the key checks below start.
        QTest::keyClick(intro, Qt::Key_Left);
        QTest::keyClick(intro, Qt::Key_Left);

        // Looks up the focused widget for every key, as real typing would, so these steps also
        // check that the page keeps the focus while slides change.
        auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
        key(Qt::Key_Right);
        QCOMPARE(intro->current(), 1);
        key(Qt::Key_Left);
        QCOMPARE(intro->current(), 0);
        for (int slide = 1; slide <= 4; ++slide) {
            key(Qt::Key_Return);
            QCOMPARE(intro->current(), slide);
        }
        // The fifth forward key, pressed on slide 4. Key_Enter is the one on the number pad,
        // Key_Return the main one; both have to move on.
        key(Qt::Key_Enter); // past the last slide: closed
        QTRY_COMPARE(window.navigator()->top(), static_cast<QWidget *>(home));
    }

    // A laptop's 1024x700, or the offscreen 800x600: the first window fits.
    void firstWindowFitsTheScreen()
    {
        auto fixture = app();
        // A geometry saved by an earlier run could otherwise decide the size, and this would no
        // longer be a first window.
        QSettings().remove(QStringLiteral("window/geometry"));
        MainWindow window;
        const QRect free = window.screen()->availableGeometry();
        QVERIFY2(free.contains(window.geometry()), qPrintable(QStringLiteral("%1x%2+%3+%4 in %5x%6")
                                                             .arg(window.width()).arg(window.height())
                                                             .arg(window.x()).arg(window.y())
                                                             .arg(free.width()).arg(free.height())));
        // On a screen 800 wide the window must be at least 600 wide. On one 1920 wide, three
        // quarters would be 1440, so a width of exactly 1000 passes as well.
        QVERIFY(window.width() >= free.width() * 3 / 4 || window.width() == 1000);
    }

    void f11TogglesFullScreen()
    {
        auto fixture = app();
        MainWindow window;
        window.resize(1024, 700);
        window.show();
        QApplication::setActiveWindow(&window);
        // Key handling tied to the active window needs this wait; the full-screen changes below
        // are polled because the window system may apply them later.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(!window.isFullScreen());
        QTest::keyClick(&window, Qt::Key_F11);
        QTRY_VERIFY(window.isFullScreen());
        QTest::keyClick(&window, Qt::Key_F11);
        QTRY_VERIFY(!window.isFullScreen());
    }

    void backIsAFullSizeButton()
    {
        auto fixture = app();
        MainWindow window;
        window.resize(1024, 700);
        window.show();
        QApplication::setActiveWindow(&window);
        auto *page = new QWidget;
        auto *bar = new TitleBar(QStringLiteral("Toolbox Meeting"), nullptr, page);
        window.navigator()->show(page);
        // Read once the page is on the stack, so going back must leave exactly one page fewer.
        const int depth = window.navigator()->depth();

        auto *back = bar->findChild<QPushButton *>("titleBarBack");
        QVERIFY(back && back->isVisible());
        QCOMPARE(back->accessibleName(), QStringLiteral("Back"));
        QVERIFY(!back->toolTip().isEmpty());
        QVERIFY(!back->icon().isNull());
        // The height of an ordinary button in the current style, but never under 32: a hint of 28
        // gives 32, one of 40 gives 40.
        const int standard = qMax(32, QPushButton(QStringLiteral("Back")).sizeHint().height());
        QVERIFY2(back->height() >= standard && back->width() >= standard,
                 qPrintable(QStringLiteral("%1 x %2 < %3").arg(back->width()).arg(back->height()).arg(standard)));
        // A bit test, since policies combine: StrongFocus contains TabFocus and passes, ClickFocus
        // alone doesn't.
        QVERIFY(back->focusPolicy() & Qt::TabFocus);
        back->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(back->hasFocus());
        QTest::keyClick(back, Qt::Key_Space);
        QTRY_COMPARE(window.navigator()->depth(), depth - 1);
    }

    void reportIssueCountsWhatIsTyped()
    {
        auto fixture = app();
        MainWindow window;
        window.show();
        HomePage *home = openHome(window);
        QVERIFY(home);

        QStringList counts;
        // Starting values that fail the checks at the end, so the test can't pass if the hook
        // never runs or returns early.
        int kept = -1;
        bool counterUnderBox = false;
        // Set up before reportIssue() opens the dialog. The hook writes to locals by reference,
        // which is sound because waitFor() below returns before they go out of scope.
        DialogHooks::beforeNextAnswer([&](QDialog *dialog) {
            auto *box = dialog->findChild<QPlainTextEdit *>("issueDetails");
            auto *counter = dialog->findChild<QLabel *>("issueDetailsCounter");
            if (!box || !counter || !counter->isVisible())
                return;
            // Both points are mapped to the dialog, as the two widgets may have different parents
            // and their own y values could not be compared.
            counterUnderBox = counter->mapTo(dialog, QPoint(0, 0)).y() >= box->mapTo(dialog, QPoint(0, box->height())).y();
            counts << counter->text();
            QTest::keyClicks(box, QStringLiteral("Crash on save"));
            counts << counter->text();
            // 13 characters are there already, so 242 of these 300 fit before the limit of 255 and
            // the rest must be dropped.
            QTest::keyClicks(box, QString(300, u'x'));
            counts << counter->text();
            // Measures the text itself, since a counter that merely stopped at 255 would hide a
            // box that had taken more.
            kept = int(box->toPlainText().size());
        });
        DialogHooks::answerNext("Cancel");
        QCoro::waitFor(home->reportIssue());
        QCOMPARE(counts, (QStringList{"0/255", "13/255", "255/255"}));
        QCOMPARE(kept, 255);
        QVERIFY(counterUnderBox);
    }

    void noSecretStoreIsSaidUnderTheForm_data()
    {
        QTest::addColumn<bool>("storeAnswers");
        QTest::addColumn<bool>("storeKeeps");
        QTest::addColumn<bool>("shownBefore");
        QTest::addColumn<bool>("shownAfterSignIn");
        QTest::newRow("no secret store") << false << false << true << true;
        QTest::newRow("working secret store") << true << true << false << false;
        // This store looks fine until it is asked to keep something, so the notice can appear only
        // after the sign-in.
        QTest::newRow("store that refuses the password") << true << false << false << true;
    }

    void noSecretStoreIsSaidUnderTheForm()
    {
        QFETCH(bool, storeAnswers);
        QFETCH(bool, storeKeeps);
        QFETCH(bool, shownBefore);
        QFETCH(bool, shownAfterSignIn);
        auto fixture = app();
        // Shared with the platform services, so the test can still read the probes and the kept
        // secrets afterwards.
        auto secrets = std::make_shared<MemoryCredentials>();
        secrets->answers = storeAnswers;
        secrets->keeps = storeKeeps;
        // Must come before the window, whose login page has the store probed as it starts.
        platform::PlatformServices::setCredentials(secrets);
        MainWindow window;
        window.show();
        auto *login = qobject_cast<LoginPage *>(window.navigator()->top());
        QVERIFY(login);
        QTRY_VERIFY(!login->loading());
        auto *form = login->findChild<QWidget *>("loginForm");
        QTRY_VERIFY(form->isVisible());
        // Without this wait the rows that expect no notice could pass before the store had been
        // asked at all.
        QTRY_VERIFY(secrets->probes > 0);
        auto *notice = login->findChild<QLabel *>("secretStoreNotice");
        QVERIFY(notice);
        QCOMPARE(notice->isVisible(), shownBefore);
        QCOMPARE(notice->text(),
                 QStringLiteral("Sign-in cannot be remembered on this computer: no secret store is available."));
        if (shownBefore) { // under the form, not over it, and not clipped
            QTRY_VERIFY(form->height() >= form->sizeHint().height()); // opened
            QVERIFY(notice->y() >= form->geometry().bottom());
            // Wrapped text needs more height the narrower the label is; less than this would cut
            // off its last lines.
            QVERIFY(notice->height() >= notice->heightForWidth(notice->width()));
        }

        // A sign-in the server accepted keeps the login as the login controller does; the
        // page beneath the home screen says so when the password could not be kept.
        const QString email = QStringLiteral("ana@harbour.example");
        const QString password = QStringLiteral("east-jetty-2");
        // The save comes first, so its outcome is known by the time loginDone() opens the home
        // screen.
        QCoro::waitFor(network_controller::saveLoginCredentials(email, password));
        QCoro::waitFor(login->loginDone(LoginResult{true, QString(), LoginResult::Outcome::accepted}, email, password,
                                        false));
        QTRY_VERIFY(qobject_cast<HomePage *>(window.navigator()->top()));
        // isVisible() would be false in each row here, as the home screen covers the login page.
        // isHidden() tells whether the label itself is hidden, whatever its parents are.
        QTRY_COMPARE(!notice->isHidden(), shownAfterSignIn);
        QCOMPARE(secrets->secrets.contains("password"), storeKeeps);
    }
};

QTEST_MAIN(TestChrome)
#include "tst_chrome.moc"
