/*
 * Shows text as a selectable label when read-only, and otherwise as a one-line or multi-line box
 * under its title. User edits pass through textEdited, which refreshes the counter and reports the
 * new text, while values from outside arrive through valueReplaced and are not reported back. Just
 * one of the label, line edit and plain text edit is created, so the other methods test these
 * pointers to learn the mode.
 */
#include "TextEntryField.h"
#include "LabelText.h"

#include "TextFieldDef.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

Qt::InputMethodHints hintsFor(KeyboardType type)
{
    switch (type) {
    case KeyboardType::phone:
        return Qt::ImhDialableCharactersOnly;
    case KeyboardType::number:
        return Qt::ImhFormattedNumbersOnly;
    case KeyboardType::emailAddress:
        return Qt::ImhEmailCharactersOnly;
    case KeyboardType::url:
        return Qt::ImhUrlCharactersOnly;
    case KeyboardType::text:
        break;
    }
    return Qt::ImhNone;
}

// A text box breaks lines at "\n" alone.
QString boxText(const QString &shown)
{
    return QString(shown).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

} // namespace

TextEntryField::TextEntryField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                               QWidget *parent)
    : FormFieldWidget(std::move(definition), std::move(data), readOnly, std::move(onChanged), parent)
{
    const auto def = std::static_pointer_cast<const TextFieldDef>(this->definition());
    const QString text = boxText(shownText(this->data()));
    if (readOnly) {
        m_label = new QLabel(text, this);
        m_label->setObjectName(QStringLiteral("text"));
        m_label->setWordWrap(true);
        m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        body()->addWidget(m_label);
        return;
    }
    auto *title = new QLabel(literalLabel(def->title()), this);
    title->setObjectName(QStringLiteral("label"));
    title->setWordWrap(true);
    body()->addWidget(title);
    if (def->lines() < 2) {
        m_line = new QLineEdit(text, this);
        m_line->setObjectName(QStringLiteral("textBox"));
        m_line->setInputMethodHints(hintsFor(def->inputType()));
        // A QLineEdit enforces its limit itself; the multi-line box has no such setting and is cut
        // in its change handler.
        if (def->maxLength())
            m_line->setMaxLength(*def->maxLength());
        m_line->setAccessibleName(def->title());
        title->setBuddy(m_line);
        // textEdited fires for user input alone, so setText in valueReplaced reports nothing.
        connect(m_line, &QLineEdit::textEdited, this, [this](const QString &t) { textEdited(t); });
        body()->addWidget(m_line);
    } else {
        m_lines = new QPlainTextEdit(this);
        m_lines->setObjectName(QStringLiteral("textBox"));
        // Filled before textChanged is connected, so the starting text is not reported as an edit.
        m_lines->setPlainText(text);
        m_lines->setTabChangesFocus(true);
        m_lines->setAccessibleName(def->title());
        const QFontMetrics fm(m_lines->font());
        // Frame and document margin count at top and bottom, plus 4 spare pixels. With a frame of
        // 1, a margin of 4 and three lines of 16, the box is 3 * 16 + 14 = 62 high.
        const int frame = 2 * (m_lines->frameWidth() + int(m_lines->document()->documentMargin())) + 4;
        m_lines->setFixedHeight(def->lines() * fm.lineSpacing() + frame);
        title->setBuddy(m_lines);
        connect(m_lines, &QPlainTextEdit::textChanged, this, [this, def] {
            // textChanged also fires for setPlainText, so the flag keeps text set by code from
            // being handled as an edit.
            if (m_settingText)
                return;
            QString t = m_lines->toPlainText();
            if (def->maxLength() && t.size() > *def->maxLength()) {
                // Typed or pasted past the limit: keep the first part, as a line edit does.
                t.truncate(*def->maxLength());
                // With a limit of 5, pasting "abcdefg" leaves "abcde". The flag silences the
                // nested signal, so the shortened text is reported once, below.
                m_settingText = true;
                m_lines->setPlainText(t);
                m_lines->moveCursor(QTextCursor::End);
                m_settingText = false;
            }
            textEdited(t);
        });
        body()->addWidget(m_lines);
    }
    if (def->maxLength()) {
        m_counter = new QLabel(this);
        m_counter->setObjectName(QStringLiteral("counter"));
        m_counter->setAlignment(Qt::AlignRight);
        m_counter->setStyleSheet(QStringLiteral("color: #666; font-size: 8pt;"));
        body()->addWidget(m_counter);
        updateCounter(text.size());
    }
}

// A list of "a" and "b" gives "a\r\nb". The boxes turn that into "\n", and an edit reports one
// string, not a list.
QString TextEntryField::shownText(const ombrel::Value &value)
{
    if (value.isString())
        return value.toStringValue();
    if (value.isList()) {
        QStringList lines;
        for (const ombrel::Value &item : value.toList())
            lines.append(item.isString() ? item.toStringValue() : item.toText());
        return lines.join(QStringLiteral("\r\n"));
    }
    return QString();
}

QWidget *TextEntryField::input() const
{
    if (m_line)
        return m_line;
    return m_lines;
}

std::optional<QString> TextEntryField::validationError() const
{
    if (!definition()->required())
        return std::nullopt;
    // Judges what the box holds at this moment and falls back to the data when read-only. Text is
    // not trimmed, so a single space counts as filled in.
    const QString text = m_line ? m_line->text() : m_lines ? m_lines->toPlainText() : shownText(data());
    if (text.isEmpty())
        return definition()->title() + QStringLiteral(" is required");
    return std::nullopt;
}

void TextEntryField::valueReplaced()
{
    const QString text = boxText(shownText(data()));
    if (m_label) {
        m_label->setText(text);
        return;
    }
    m_settingText = true;
    // Equal text is left alone, because setting it again would move the cursor of someone typing.
    if (m_line && m_line->text() != text)
        m_line->setText(text);
    if (m_lines && m_lines->toPlainText() != text)
        m_lines->setPlainText(text);
    m_settingText = false;
    updateCounter(text.size());
}

void TextEntryField::errorShown(bool failed)
{
    // An empty style sheet takes the red border away again; a read-only field has no box to mark.
    if (QWidget *box = input())
        box->setStyleSheet(failed ? QStringLiteral("border: 1px solid #d32f2f;") : QString());
}

void TextEntryField::textEdited(const QString &text)
{
    updateCounter(text.size());
    report(text);
}

void TextEntryField::updateCounter(qsizetype length)
{
    const auto max = std::static_pointer_cast<const TextFieldDef>(definition())->maxLength();
    // The counter exists only for an editable field with a limit; 12 characters of 50 show as
    // "12/50".
    if (m_counter && max)
        m_counter->setText(QStringLiteral("%1/%2").arg(length).arg(*max));
}
