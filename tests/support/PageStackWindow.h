#pragma once

// A window with a page stack like the application's, for pages that are
// opened over another one. Its first page holds a box with the keyboard, as
// the page a user comes from usually has.

#include "Navigator.h"

#include <QApplication>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace testsupport {

struct PageStackWindow
{
    QWidget window;
    QStackedWidget *stack;
    Navigator *navigator;

    explicit PageStackWindow(QSize size = {1024, 700})
    {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        stack = new QStackedWidget(&window);
        column->addWidget(stack);
        navigator = new Navigator(stack, &window);
        auto *first = new QWidget;
        auto *box = new QLineEdit(first);
        box->setObjectName(QStringLiteral("firstPageBox"));
        navigator->show(first);
        window.resize(size);
        window.show();
        QApplication::setActiveWindow(&window);
        box->setFocus();
    }

    // Shows `page` on top, as the application opens a page; null when the window never appeared.
    template <typename Page>
    Page *open(Page *page)
    {
        if (!QTest::qWaitForWindowExposed(&window))
            return nullptr;
        navigator->show(page);
        return page;
    }
};

} // namespace testsupport
