#pragma once

// Helpers for widget tests: windows shown offscreen, and reading what the
// window shows the user.

#include <QApplication>
#include <QLabel>
#include <QSize>
#include <QStringList>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

namespace testsupport {

// A shown top-level window of `size` with a column layout, for the editors under test.
inline std::unique_ptr<QWidget> columnWindow(QSize size)
{
    auto window = std::make_unique<QWidget>();
    new QVBoxLayout(window.get());
    window->resize(size);
    window->show();
    return window;
}

// Shows the application's `window` at `size` with `page` on top; the page once
// the window has settled, null when it never appeared.
template <typename Window, typename Page>
Page *shownOnTop(Window &window, QSize size, Page *page)
{
    window.resize(size);
    window.show();
    window.navigator()->show(page);
    if (!QTest::qWaitForWindowExposed(&window))
        return nullptr;
    QApplication::setActiveWindow(&window);
    return page;
}

// The text of the snack bar while it is shown, its lines joined by '\n'; empty when hidden.
inline QString snackText(const QWidget *window)
{
    const auto *bar = window->findChild<QWidget *>(QStringLiteral("snackBar"));
    if (!bar || !bar->isVisible())
        return QString();
    QStringList texts;
    for (const QLabel *l : bar->findChildren<QLabel *>())
        texts << l->text();
    return texts.join('\n');
}

// What a button, or a label with a buddy, draws of `text`: "&&" is drawn as
// "&" and a lone "&" only underlines the next letter.
inline QString drawnText(const QString &text)
{
    QString drawn;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'&')
            drawn += text.at(i);
        else if (i + 1 < text.size() && text.at(i + 1) == u'&')
            drawn += text.at(++i);
    }
    return drawn;
}

} // namespace testsupport
