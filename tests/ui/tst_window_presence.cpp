// The running window's answer to a second start: whatever state it is in,
// it ends up shown, not minimised, on top.

#include "window_presence.h"

#include <QWidget>
#include <QtTest>

// Puts a real widget into the state named by a data row, calls bringForward once and checks the
// window's flags. The row's text steers both the set-up and the expected result by its prefix and
// suffix, so the wording of a new row matters.
class TestWindowPresence : public QObject
{
    Q_OBJECT

private slots:
    void comesForward_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("minimised") << "minimised";
        QTest::newRow("hidden") << "hidden";
        QTest::newRow("maximised and minimised") << "maximised and minimised";
        QTest::newRow("behind another window") << "behind";
    }

    void comesForward()
    {
        QFETCH(QString, state);
        QWidget window;
        QWidget other;
        window.resize(300, 200);
        if (state != "hidden")
            window.show();
        if (state.startsWith("maximised"))
            window.setWindowState(Qt::WindowMaximized);
        // For "maximised and minimised" both conditions match; OR-ing keeps the maximised flag
        // that the check below expects to survive.
        if (state.endsWith("minimised"))
            window.setWindowState(window.windowState() | Qt::WindowMinimized);
        if (state == "behind") {
            other.show();
            other.raise();
            QApplication::setActiveWindow(&other);
        }

        window_presence::bringForward(&window);
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
        QCOMPARE(window.isMaximized(), state.startsWith("maximised")); // kept as it was
        QVERIFY(window.windowState() & Qt::WindowActive);
    }
};

QTEST_MAIN(TestWindowPresence)
#include "tst_window_presence.moc"
