/*
 * Puts a form's submission list and its new-entry editor behind two tabs in the title bar. The tab
 * bar leads: its change signal switches m_views, and the editor is built on the first visit to its
 * tab, with an empty widget holding its place until then. A submit calls back through the
 * controller and queues reset(), which returns to the list and throws the used editor away.
 * m_editor is null exactly while the placeholder stands there, and mayLeave() relies on that to
 * know there is nothing to lose.
 */
#include "FormPage.h"

#include "EditForm.h"
#include "Glyphs.h"
#include "SubmissionPage.h"
#include "TitleBar.h"
#include "UIUtil.h"
#include "form_input.h"

#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// The same pictures as the introduction shows for them, white on the navy strip.
QIcon tabIcon(bool pencil)
{
    return Glyphs::icon(pencil ? Glyphs::Glyph::pencil : Glyphs::Glyph::list, Qt::white);
}

} // namespace

FormPage::FormPage(std::shared_ptr<const FormDefinition> definition, QWidget *parent)
    : QWidget(parent), m_definition(std::move(definition))
{
    setObjectName(QStringLiteral("formPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_tabs = new QTabBar;
    m_tabs->setObjectName(QStringLiteral("formTabs"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    m_tabs->setIconSize({24, 24});
    // The tabs, like the views below, are added in the order of the Tab enum, since its values are
    // used as indexes into both.
    m_tabs->addTab(tabIcon(false), QString());
    m_tabs->setTabToolTip(listTab, tr("Submissions"));
    m_tabs->setAccessibleTabName(listTab, tr("Submissions"));
    m_tabs->addTab(tabIcon(true), QString());
    m_tabs->setTabToolTip(formTab, tr("New form"));
    m_tabs->setAccessibleTabName(formTab, tr("New form"));
    m_tabs->setStyleSheet(QStringLiteral("QTabBar { background: transparent; }"
                                         "QTabBar::tab { background: transparent; padding: 8px; border: none;"
                                         " border-bottom: 3px solid transparent; }"
                                         "QTabBar::tab:selected { border-bottom: 3px solid white; }"));
    column->addWidget(new TitleBar(m_definition->title, m_tabs, this));

    m_views = new QStackedWidget(this);
    m_list = new SubmissionPage(m_definition, m_definition->getSubmissionTitle, m_views);
    m_views->addWidget(m_list);
    // The new form is built when its tab is first shown: most visits only read the list.
    m_views->addWidget(new QWidget(m_views));
    column->addWidget(m_views, 1);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) {
        // The editor is put in place before the index is switched, so the placeholder isn't shown
        // first.
        if (tab == formTab && !m_editor)
            newEditor();
        m_views->setCurrentIndex(tab);
    });
    // The first tab added is already current, so this may emit no signal; the view is therefore
    // set directly as well.
    m_tabs->setCurrentIndex(listTab);
    m_views->setCurrentIndex(listTab);

    // Ctrl+1 and Ctrl+2 switch between the list and the new form.
    for (int tab : {listTab, formTab}) {
        // The key is computed from the tab: listTab is 0 and gives Key_1, formTab is 1 and gives
        // Key_2.
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + tab)), this);
        connect(shortcut, &QShortcut::activated, this, [this, tab] { setCurrentTab(tab); });
    }
}

int FormPage::currentTab() const
{
    return m_tabs->currentIndex();
}

void FormPage::setCurrentTab(int tab)
{
    m_tabs->setCurrentIndex(tab);
}

void FormPage::newEditor()
{
    // The callback is stored in a shared controller, which can outlive this page, hence the
    // guarded pointer.
    QPointer<FormPage> self(this);
    auto controller = std::make_shared<FormEditingController>(
        FormEditingController{std::make_shared<QVLFormSubmission>(m_definition->id), m_definition, [self] {
                                  // Later: the editor is still finishing its submit.
                                  if (self)
                                      QMetaObject::invokeMethod(self, &FormPage::reset, Qt::QueuedConnection);
                              }});
    m_editor = new EditForm(controller, m_views);
    replaceFormView(m_editor);
}

void FormPage::replaceFormView(QWidget *view)
{
    // With the old view at index 1, inserting puts the new one there and moves the old to 2, from
    // where it is taken out. removeWidget() neither hides nor deletes it, so both are done here.
    QWidget *old = m_views->widget(formTab);
    m_views->insertWidget(formTab, view);
    m_views->removeWidget(old);
    old->hide();
    old->deleteLater();
}

EditForm *FormPage::editor()
{
    // Building the editor here doesn't switch tabs; the list stays visible if it was.
    if (!m_editor)
        newEditor();
    return m_editor;
}

void FormPage::reset()
{
    setCurrentTab(listTab);
    m_views->setCurrentIndex(listTab);
    // The next new form is built when its tab is shown again.
    replaceFormView(new QWidget(m_views));
    // Cleared so that the next visit to the tab, or editor(), builds a new one with a new
    // submission.
    m_editor = nullptr;
}

QCoro::Task<bool> FormPage::mayLeave()
{
    if (!m_editor)
        co_return true;
    // An editor that was opened but holds no input is left without a question.
    if (form_input::entered(*m_definition, m_editor->controller()->submission->data()).isEmpty())
        co_return true;
    const std::optional<bool> discard =
        co_await UIUtil::alertDialog(this, QStringLiteral("Discard this form?"),
                                     QStringLiteral("What you have entered has not been submitted and will be lost."));
    // A dialog closed without an answer counts as no, so the input is kept.
    co_return discard.value_or(false);
}
