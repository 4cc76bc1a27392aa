/*
 * A one-line text editor whose typed text goes to the definition's suggestion source, with the
 * answer shown in a popup list at the box. Typing starts a request, its answer fills the list, and
 * a pick writes the text back and reports it. Text typed but not picked is reported when the box
 * loses focus or when pending input is committed. A request counter ties the asynchronous steps
 * together: typing and picking both raise it, so a late answer is dropped. A read-only editor has
 * just a label, and the members for editing stay null.
 */
#include "AutoComplete.h"
#include "LabelText.h"

#include "AutoCompleteDef.h"
#include "log_manager.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStringListModel>
#include <QVBoxLayout>
#include <exception>

using ombrel::Value;

namespace {

Qt::InputMethodHints hintsFor(KeyboardType type)
{
    switch (type) {
    case KeyboardType::phone: return Qt::ImhDialableCharactersOnly;
    case KeyboardType::number: return Qt::ImhFormattedNumbersOnly;
    case KeyboardType::emailAddress: return Qt::ImhEmailCharactersOnly;
    case KeyboardType::url: return Qt::ImhUrlCharactersOnly;
    case KeyboardType::text: break;
    }
    return Qt::ImhNone;
}

} // namespace

AutoComplete::AutoComplete(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                           QWidget *parent)
    : FormFieldWidget(std::move(definition), std::move(data), readOnly, std::move(onChanged), parent)
{
    // The cast is unchecked: the definition passed in must be an AutoCompleteDef.
    const auto def = std::static_pointer_cast<const AutoCompleteDef>(this->definition());
    const QString title = def->title();
    if (readOnly) {
        m_label = new QLabel(valueText(), this);
        m_label->setObjectName(QStringLiteral("value"));
        m_label->setWordWrap(true);
        m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_label->setAccessibleName(title);
        body()->addWidget(m_label);
        return;
    }

    auto *caption = new QLabel(literalLabel(title), this);
    caption->setObjectName(QStringLiteral("title"));
    caption->setWordWrap(true);
    m_box = new QLineEdit(valueText(), this);
    m_box->setObjectName(QStringLiteral("textBox"));
    m_box->setAccessibleName(title);
    m_box->setPlaceholderText(title);
    m_box->setInputMethodHints(hintsFor(def->inputType()));
    if (def->maxLength())
        m_box->setMaxLength(*def->maxLength());
    caption->setBuddy(m_box);
    body()->addWidget(caption);
    body()->addWidget(m_box);

    m_model = new QStringListModel(this);
    m_completer = new QCompleter(m_model, this);
    m_completer->setObjectName(QStringLiteral("suggestions"));
    // The suggestion source has already matched the text; show its answer as it is.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    // Attached with setWidget instead of QLineEdit::setCompleter, which would let the line edit
    // open and filter the list on its own.
    m_completer->setWidget(m_box);
    m_completer->popup()->setObjectName(QStringLiteral("suggestionList"));
    m_completer->popup()->setAccessibleName(title + QStringLiteral(": ") + tr("suggestions"));
    connect(m_completer, qOverload<const QString &>(&QCompleter::activated), this, &AutoComplete::choose);
    // textEdited fires for the user's typing but not for setText, so writing a pick or a replaced
    // value into the box starts no new request.
    connect(m_box, &QLineEdit::textEdited, this, [this](const QString &text) { askForSuggestions(text); });
    m_box->installEventFilter(this);
}

QString AutoComplete::valueText() const
{
    if (data().isNull())
        return QString();
    return data().isString() ? data().toStringValue() : data().toText();
}

QCoro::Task<void> AutoComplete::askForSuggestions(QString typed)
{
    // Raised before the empty check, so clearing the box also discards an answer still on its way.
    const quint64 request = ++m_request;
    if (typed.isEmpty()) {
        m_completer->popup()->hide();
        co_return;
    }
    QPointer<AutoComplete> self(this);
    // Held here: the form may drop this editor, and with it its definition, meanwhile.
    const auto def = std::static_pointer_cast<const AutoCompleteDef>(definition());
    // Stays empty when the source throws, which makes showSuggestions() hide the list.
    QStringList suggestions;
    try {
        suggestions = co_await def->suggestions(typed);
    } catch (const std::exception &e) {
        log_manager::logError(QStringLiteral("Error getting suggestions: ") + QString::fromUtf8(e.what()));
    }
    // A later text asked again: its answer is the one to show.
    if (!self || request != m_request)
        co_return;
    showSuggestions(suggestions);
}

void AutoComplete::showSuggestions(const QStringList &suggestions)
{
    QAbstractItemView *popup = m_completer->popup();
    if (suggestions.isEmpty()) {
        popup->hide();
        return;
    }
    m_model->setStringList(suggestions);
    m_completer->setCompletionPrefix(QString());
    m_completer->complete();
    // Nothing is chosen until the user moves into the list.
    popup->setCurrentIndex(QModelIndex());
    // complete() has already placed the popup; just its y is corrected here. For a box 30 high
    // with its top at y 600 and a popup 150 high, the popup's top goes to 630 when below, else to
    // 450.
    const bool below = std::static_pointer_cast<const AutoCompleteDef>(definition())->topOfForm();
    const QPoint corner = m_box->mapToGlobal(QPoint(0, below ? m_box->height() : 0));
    popup->move(popup->x(), below ? corner.y() : corner.y() - popup->height());
}

void AutoComplete::choose(const QString &suggestion)
{
    // Discards a request for the text typed before the pick, whose answer would reopen the list.
    ++m_request;
    m_completer->popup()->hide();
    m_box->setText(suggestion);
    report(Value(suggestion));
}

bool AutoComplete::eventFilter(QObject *watched, QEvent *event)
{
    // Opening the suggestion list moves the focus only in name.
    if (watched == m_box && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
        report(Value(m_box->text()));
    return FormFieldWidget::eventFilter(watched, event);
}

void AutoComplete::valueReplaced()
{
    if (m_label)
        m_label->setText(valueText());
    // setText moves the cursor to the end, so an equal text is left alone.
    if (m_box && m_box->text() != valueText())
        m_box->setText(valueText());
}

std::optional<QString> AutoComplete::validationError() const
{
    if (!definition()->required())
        return std::nullopt;
    // The box is checked rather than the value, as its text may not have been reported yet.
    const QString text = m_box ? m_box->text() : valueText();
    if (text.isEmpty())
        return tr("Please enter some text");
    return std::nullopt;
}

void AutoComplete::commitPendingInput()
{
    // Covers a commit made while the box still has the focus, when no FocusOut has reported the
    // text.
    if (m_box && m_box->text() != data().toStringValue())
        report(Value(m_box->text()));
}
