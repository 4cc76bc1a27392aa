/*
 * Edits a selection from a set of options as a dropdown or a check list, or lists it with tick
 * marks when read-only. build() makes the widgets for one of these modes and runs again when the
 * value is replaced, while refresh() updates them in place after the user's own changes. Ticks and
 * typed text follow one path: read the selection as a list, change it, store it with setData,
 * refresh, then report. Besides the options, the list can hold a free entry: the definition's
 * other label, a colon and the typed text. Adding a new option is asynchronous, so the editor may
 * be gone when it resumes.
 */
#include "CheckboxSet.h"
#include "LabelText.h"

#include "CheckboxSetDef.h"
#include "Theme.h"
#include "UIUtil.h"
#include "input_dialog.h"
#include "loading_dialog.h"
#include "log_manager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <exception>

using ombrel::Value;
using ombrel::ValueList;

namespace {

QString textOf(const Value &v)
{
    return v.isString() ? v.toStringValue() : v.toText();
}

QLabel *boldLabel(const QString &text, int pixelSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("title"));
    label->setWordWrap(true);
    QFont f = label->font();
    f.setBold(true);
    f.setPixelSize(pixelSize);
    label->setFont(f);
    return label;
}

QLabel *smallRedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #d32f2f; font-size: 9pt;"));
    return label;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: #dddddd;"));
    return line;
}

// A tick in a filled circle, in the primary colour.
QPixmap checkCircle(int size)
{
    // Drawn at twice the pixel density for sharp edges: size 16 gives a 32 by 32 pixmap, while the
    // painter still works in 0 to 16.
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::primary());
    p.drawEllipse(QRectF(0, 0, size, size));
    QPen pen(Qt::white, size / 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath tick;
    tick.moveTo(size * 0.28, size * 0.52);
    tick.lineTo(size * 0.44, size * 0.68);
    tick.lineTo(size * 0.73, size * 0.36);
    p.drawPath(tick);
    return pixmap;
}

} // namespace

CheckboxSet::CheckboxSet(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                         QWidget *parent)
    : FormFieldWidget(std::move(definition), std::move(data), readOnly, std::move(onChanged), parent)
{
    build();
}

void CheckboxSet::valueReplaced()
{
    build();
}

// Makes the whole content anew from the definition and the value. The order matters: m_def must be
// set before a text value is decoded with it and before a build method reads its options.
void CheckboxSet::build()
{
    auto def = std::static_pointer_cast<const CheckboxSetDef>(definition());
    if (def->generator()) {
        // Definitions are shared by every form; the fresh options live in our own copy.
        auto fresh = std::static_pointer_cast<CheckboxSetDef>(def->copy());
        fresh->refreshOptions();
        def = fresh;
    }
    m_def = def;
    if (data().isString())
        setData(m_def->fromResult(data()));

    if (m_content) {
        // Later: the old content may be the sender that brought us here.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    // These point into the old content. They also tell the mode: a build method sets just the ones
    // it uses, and refresh() and errorShown() test them for null.
    m_dropdown = nullptr;
    m_boxes.clear();
    m_otherBox = nullptr;
    m_specifyOther = nullptr;
    m_errorLine = nullptr;

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("content"));
    if (readOnly())
        buildReadOnly(m_content);
    else if (m_def->dropdown())
        buildDropdown(m_content);
    else
        buildCheckList(m_content);
    body()->addWidget(m_content);
}

void CheckboxSet::buildReadOnly(QWidget *content)
{
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    ValueList items;
    if (data().isString())
        items = m_def->fromResult(data()).toList();
    else if (data().isList() || data().isSet())
        items = data().toList();
    else if (!data().isNull())
        items << Value(data().toText());
    const QStringList options = m_def->options().value_or(QStringList());
    QStringList shown;
    // Entries that are not among the options are logged and left out. The free entry falls under
    // this too, and is added after the loop by its typed part: with options Red and Blue, a
    // selection of Red and "Other: Teal" lists Red, then Teal.
    for (const Value &item : items) {
        if (item.isNull() || !options.contains(textOf(item))) {
            log_manager::logError(QStringLiteral("selection not found ") + item.toText());
            continue;
        }
        shown << textOf(item);
    }
    if (const std::optional<QString> other = otherText())
        shown << *other;

    const QPixmap icon = checkCircle(16);
    for (int i = 0; i < shown.size(); ++i) {
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        auto *mark = new QLabel(content);
        mark->setPixmap(icon);
        mark->setAccessibleName(tr("selected"));
        auto *text = new QLabel(shown.at(i), content);
        text->setObjectName(QStringLiteral("selection_%1").arg(i));
        text->setWordWrap(true);
        text->setAccessibleName(definition()->title() + QStringLiteral(": ") + shown.at(i));
        line->addWidget(mark, 0, Qt::AlignTop);
        line->addWidget(text, 1);
        column->addLayout(line);
        column->addWidget(divider(content));
    }
}

void CheckboxSet::buildDropdown(QWidget *content)
{
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(boldLabel(definition()->title(), 16, content));
    m_dropdown = new QComboBox(content);
    m_dropdown->setObjectName(QStringLiteral("dropdown"));
    m_dropdown->setAccessibleName(definition()->title());
    column->addWidget(m_dropdown);
    m_errorLine = new QFrame(content);
    m_errorLine->setFrameShape(QFrame::HLine);
    m_errorLine->setStyleSheet(QStringLiteral("color: #d32f2f;"));
    m_errorLine->hide();
    column->addWidget(m_errorLine);
    fillDropdown();
    // activated comes from the user's choice alone, also when the current item is picked again, so
    // picking a selected option takes it out.
    connect(m_dropdown, &QComboBox::activated, this, [this](int index) {
        const QString item = m_dropdown->itemData(index).toString();
        select(item, !isSelected(item));
    });
}

void CheckboxSet::fillDropdown()
{
    // Refilling moves the current index, which listeners must not take for a choice.
    const QSignalBlocker blocker(m_dropdown);
    m_dropdown->clear();
    const QStringList options = m_def->options().value_or(QStringList());
    for (const QString &option : options)
        m_dropdown->addItem(option, option);
    const ValueList items = selectedList();
    QStringList texts;
    for (const Value &item : items)
        texts << textOf(item);
    // Several choices are shown as one joined entry. With Red and Blue chosen from Red, Green and
    // Blue, the joined text matches no option and is appended so that it can be the current item;
    // Red alone matches its option and adds nothing.
    const QString shown = texts.join(u'`');
    if (!shown.isEmpty() && !options.contains(shown))
        m_dropdown->addItem(shown, shown);
    // The entry carries a marker as its data, which select() recognises and turns into a call of
    // addNewItem().
    if (m_def->addNew())
        m_dropdown->addItem(tr("ADD NEW..."), addNewItemValue());
    m_dropdown->setCurrentIndex(shown.isEmpty() ? -1 : m_dropdown->findData(shown));
}

void CheckboxSet::buildCheckList(QWidget *content)
{
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const QString title = definition()->title();
    column->addWidget(boldLabel(title, 20, content));

    const QStringList options = m_def->options().value_or(QStringList());
    for (const QString &option : options) {
        auto *box = new QCheckBox(literalLabel(option), content);
        box->setObjectName(QStringLiteral("checkBox_") + option);
        box->setAccessibleDescription(title);
        // toggled fires on setChecked as well, which is why refresh() blocks signals before it
        // sets a box.
        connect(box, &QCheckBox::toggled, this, [this, option](bool ticked) { select(option, ticked); });
        column->addWidget(box);
        // Kept in the order of the options; refresh() pairs box and option by index.
        m_boxes << box;
    }
    if (const std::optional<QString> other = m_def->other()) {
        auto *row = new QHBoxLayout;
        m_otherBox = new QCheckBox(tr("Other"), content);
        m_otherBox->setObjectName(QStringLiteral("otherBox"));
        m_otherBox->setAccessibleDescription(title);
        connect(m_otherBox, &QCheckBox::toggled, this, [this, label = *other](bool ticked) { select(label, ticked); });
        m_specifyOther = new QLineEdit(content);
        m_specifyOther->setObjectName(QStringLiteral("specifyOther"));
        m_specifyOther->setPlaceholderText(tr("Specify Other"));
        m_specifyOther->setAccessibleName(title + QStringLiteral(": ") + tr("Specify Other"));
        // What follows "Other: " is what the user typed; the space is ours.
        QString typed = otherText().value_or(QString());
        // For "Other: Teal", otherText() gives the text with its leading space and the box gets
        // Teal. Just one space goes; further ones were typed.
        if (typed.startsWith(u' '))
            typed.remove(0, 1);
        m_specifyOther->setText(typed);
        connect(m_specifyOther, &QLineEdit::textEdited, this, &CheckboxSet::updateOther);
        row->addWidget(m_otherBox);
        row->addWidget(m_specifyOther, 1);
        column->addLayout(row);
    }
    if (m_def->required()) {
        QLabel *hint = smallRedLabel(tr("Please select at least one"), content);
        hint->setObjectName(QStringLiteral("hint"));
        column->addWidget(hint);
    }
    m_errorLine = new QFrame(content);
    m_errorLine->setFrameShape(QFrame::HLine);
    m_errorLine->setStyleSheet(QStringLiteral("color: #d32f2f;"));
    m_errorLine->hide();
    column->addWidget(m_errorLine);
    if (m_def->addNew()) {
        auto *add = new QPushButton(tr("ADD NEW..."), content);
        add->setObjectName(QStringLiteral("addNew"));
        add->setProperty("raised", true);
        add->setAutoDefault(false);
        add->setAccessibleName(title + QStringLiteral(": ") + tr("ADD NEW..."));
        connect(add, &QPushButton::clicked, this, [this] { addNewItem(); });
        column->addWidget(add, 0, Qt::AlignLeft);
    }
    // Sets the ticks and the visibility of the free text box, which are still at their defaults
    // here.
    refresh();
}

// Shows the value held without rebuilding, so a box being typed into keeps its focus.
void CheckboxSet::refresh()
{
    if (m_dropdown) {
        fillDropdown();
        return;
    }
    const QStringList options = m_def->options().value_or(QStringList());
    for (int i = 0; i < m_boxes.size() && i < options.size(); ++i) {
        const QSignalBlocker blocker(m_boxes.at(i));
        m_boxes.at(i)->setChecked(isSelected(options.at(i)));
    }
    if (m_otherBox) {
        const QSignalBlocker blocker(m_otherBox);
        const bool ticked = isSelected(*m_def->other());
        m_otherBox->setChecked(ticked);
        m_specifyOther->setVisible(ticked);
    }
}

// Gives the held value as a list whatever its form: null is empty, a list or set is taken over, a
// text is decoded by the definition, and another single value such as 5 becomes a list of one.
ValueList CheckboxSet::selectedList() const
{
    if (data().isNull())
        return {};
    if (data().isList() || data().isSet())
        return data().toList();
    if (data().isString())
        return m_def->fromResult(data()).toList();
    return {data()};
}

bool CheckboxSet::isOtherEntry(const Value &item) const
{
    const std::optional<QString> &other = m_def->other();
    // The colon is part of the match, so the bare label is not a free entry.
    return other && item.isString() && item.toStringValue().startsWith(*other + u':');
}

bool CheckboxSet::isSelected(const QString &option) const
{
    if (data().isNull())
        return false;
    const ValueList items = selectedList();
    if (items.contains(Value(option)))
        return true;
    // The other option also counts as selected when the list holds its label with typed text.
    if (m_def->other() && option == *m_def->other())
        return std::any_of(items.begin(), items.end(), [this](const Value &v) { return isOtherEntry(v); });
    return false;
}

std::optional<QString> CheckboxSet::otherText() const
{
    if (!m_def->other())
        return std::nullopt;
    const ValueList items = selectedList();
    for (const Value &item : items) {
        if (isOtherEntry(item)) {
            const QString text = item.toStringValue();
            // Cuts after the first colon and keeps the space: "Other: Teal" has its colon at index
            // 5, so the result starts at 6.
            return text.mid(text.indexOf(u':') + 1);
        }
    }
    return std::nullopt;
}

void CheckboxSet::select(const QString &item, bool ticked)
{
    if (item == addNewItemValue() && m_def->addNew()) {
        addNewItem();
        return;
    }
    ValueList items = selectedList();
    const Value value(item);
    if (ticked && !items.contains(value)) {
        // A single choice replaces the old one: with Red held, ticking Blue leaves Blue alone.
        if (m_def->single())
            items.clear();
        items.append(value);
    } else if (!ticked && items.contains(value)) {
        items.removeAll(value);
    }
    // Stored before the refresh, which reads the value back. Unticking the last choice stores an
    // empty list, not null.
    setData(Value(items));
    refresh();
    report(Value(items));
}

// Runs as the user edits the free text: the old entry is dropped and the new one goes to the end.
// Red and "Other: Te" with the text Teal become Red and "Other: Teal"; a blank text adds no entry.
void CheckboxSet::updateOther(const QString &text)
{
    ValueList items = selectedList();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (isOtherEntry(items.at(i))) {
            items.removeAt(i);
            break;
        }
    }
    if (!text.trimmed().isEmpty())
        items.append(Value(*m_def->other() + QStringLiteral(": ") + text));
    setData(Value(items));
    refresh();
    report(Value(items));
}

QCoro::Task<void> CheckboxSet::addNewItem()
{
    // Becomes null if the editor is destroyed while the dialog or the add call is pending, so it
    // is tested after each wait before a member is used.
    QPointer<CheckboxSet> self(this);
    const std::optional<QString> name = co_await input_dialog::inputDialogString(this, tr("Enter name"));
    if (!self)
        co_return;
    if (!name || name->trimmed().isEmpty()) {
        // Cancelling clears the previous choice as well.
        setData(Value());
        refresh();
        report(Value());
        co_return;
    }
    // Copied into the coroutine, so the call does not depend on m_def, which a rebuild can replace
    // during the wait.
    const CheckboxSetDef::AddNew addNew = m_def->addNew();
    // A guarded pointer, because the overlay may be destroyed during the wait; deleting null does
    // nothing.
    QPointer<QWidget> overlay(loading_dialog::showLoading(this));
    QString added;
    bool failed = false;
    try {
        added = co_await addNew(*name);
    } catch (const std::exception &e) {
        failed = true;
        log_manager::logError(QStringLiteral("Error adding a new item: ") + QString::fromUtf8(e.what()));
    }
    // Done before the return below, so the overlay goes away after a failure too.
    delete overlay.data();
    if (!self || failed)
        co_return;
    // The listener gets the text as the add call returned it, while the field keeps the decoded
    // selection.
    report(Value(added));
    // The text is a one-choice selection once decoded.
    setData(m_def->fromResult(Value(added)));
    refresh();
    UIUtil::showMessage(this, added + QStringLiteral(" added"));
}

bool CheckboxSet::validate()
{
    if (m_def->required()) {
        log_manager::logInfo(QStringLiteral("validating:") + data().toText());
        log_manager::logInfo(QStringLiteral("other ") + data().toText());
    }
    return FormFieldWidget::validate();
}

std::optional<QString> CheckboxSet::validationError() const
{
    if (!m_def->required())
        return std::nullopt;
    const ValueList items = selectedList();
    // The add-new marker stands for an action, not a choice, so it does not satisfy a required
    // field.
    if (items.isEmpty() || items.first() == Value(addNewItemValue()))
        return tr("Please select a value");
    return std::nullopt;
}

void CheckboxSet::errorShown(bool failed)
{
    // Read-only content has no error line.
    if (m_errorLine)
        m_errorLine->setVisible(failed);
}
