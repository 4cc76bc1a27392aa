#pragma once

#include "FormDefinition.h"
#include "LeaveGuard.h"

#include <QWidget>

class EditForm;
class QStackedWidget;
class QTabBar;
class SubmissionPage;
struct FormEditingController;

// What a form button opens: the form's submissions on one tab and a new,
// empty form on the other.
class FormPage : public QWidget, public LeaveGuard
{
    Q_OBJECT
public:
    explicit FormPage(std::shared_ptr<const FormDefinition> definition, QWidget *parent = nullptr);

    enum Tab { listTab = 0, formTab = 1 };
    int currentTab() const;
    void setCurrentTab(int tab);
    SubmissionPage *list() const { return m_list; }
    // The new form, built now if its tab was never shown.
    EditForm *editor();

    // Leaving with input in the new form asks first.
    QCoro::Task<bool> mayLeave() override;

private:
    // Puts `view` where the new form stands, dropping what stood there.
    void replaceFormView(QWidget *view);
    // After a submit: the list, and a fresh form on the other tab.
    void reset();
    void newEditor();

    std::shared_ptr<const FormDefinition> m_definition;
    QTabBar *m_tabs;
    QStackedWidget *m_views;
    SubmissionPage *m_list;
    EditForm *m_editor = nullptr;
};
