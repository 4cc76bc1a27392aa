#pragma once

#include "FormAction.h"
#include "FormEditingController.h"
#include "Value.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class FormDisplay;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// One submission of one form being filled in, a page at a time: the page's
// fields, Prev / Next / Submit or the page's own action, validation before a
// page is left, and the submit sequence.
class EditForm : public QWidget
{
    Q_OBJECT
public:
    explicit EditForm(std::shared_ptr<FormEditingController> controller, QWidget *parent = nullptr);

    const std::shared_ptr<FormEditingController> &controller() const { return m_controller; }
    bool isMultipage() const;
    int pageIndex() const { return m_page; }
    int pageCount() const;
    bool loading() const { return m_loading; }
    FormDisplay *display() const { return m_display; }

    // The fields of the current page that are shown, in order.
    FieldList fieldsToShow() const;

    // The change callback of the field display.
    void update(SubmissionPtr submission, const std::optional<QString> &fieldName = std::nullopt,
                const ombrel::Value &fieldData = {});
    void next();
    void previous();
    QCoro::Task<void> submit(FormAction action, bool lastPage = true, std::optional<QString> message = std::nullopt);

    // The form's own submit, as a page action.
    static FormAction submitAction(const FormDefinition &definition);

protected:
    void showEvent(QShowEvent *event) override;

signals:
    // The page changed, or a submit ended; tests and the owner wait on it.
    void pageShown(int index);
    void submitFinished();

private:
    void buildProgress();
    void redraw();
    void rebuildDisplay();
    void rebuildActions();
    // Tab goes through the page's controls as they are drawn, then its buttons.
    void orderTabStops();
    void setLoading(bool loading);
    void scrollToTop();
    // The keyboard goes to the first control of the page that takes typing.
    void focusFirstInput();
    void runRight();
    // Takes what the page's boxes hold and validates it; a failure is scrolled into view.
    bool pagePasses();
    bool skipsToEnd(const FieldDefPtr &field, const ombrel::ValueMap &data) const;

    std::shared_ptr<FormEditingController> m_controller;
    int m_page = 0;
    bool m_loading = false;
    QStackedWidget *m_body;
    QScrollArea *m_scroll;
    QWidget *m_content;
    FormDisplay *m_display = nullptr;
    QWidget *m_progress = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QHBoxLayout *m_actions;
    QString m_actionsShown;
    QPointer<QPushButton> m_right;
    // The order last given to the Tab key.
    QList<QPointer<QWidget>> m_tabOrder;
};
