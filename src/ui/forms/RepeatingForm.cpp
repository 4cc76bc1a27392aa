/*
 * Edits a list of rows, each a map from sub-field id to value, and keeps one blank row at the end
 * for new entries. What the user types goes through rowChanged into the row's map, then
 * syncRowFields and tidy adjust the controls, and the filled rows are reported as the new value.
 * Values from outside go through valueReplaced, which reuses rows so that typing is not
 * interrupted, while deleting and reordering rebuild everything. Row maps are the working state
 * and data() the last list stored, so rebuildAll needs setData to run before it.
 */
#include "RepeatingForm.h"

#include "Glyphs.h"
#include "RepeatingFormDef.h"
#include "RoundButton.h"
#include "UIUtil.h"
#include "form_fields.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using ombrel::Value;
using ombrel::ValueList;
using ombrel::ValueMap;

// Holds plain pointers to widgets that belong to their Qt parents. Destroying a Row leaves its
// frame on screen, so dropWidget has to be called on the frame as well.
struct RepeatingForm::Row
{
    // Identifies the row to its callbacks, since its index shifts and the Row object is replaced
    // on a rebuild. Numbers are not reused, so a late signal from an old editor finds no row.
    int serial = 0;
    QFrame *frame = nullptr;
    QVBoxLayout *fields = nullptr;
    QToolButton *remove = nullptr;
    // The row's values as the user left them.
    ValueMap map;
    // Built for the blank row: its editors read a scratch copy and skip validation.
    bool builtBlank = false;
    QList<std::pair<QString, QWidget *>> elements;
};

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: #c8c8c8;"));
    return line;
}

void dropWidget(QWidget *widget)
{
    // Later: the widget may be the sender of the signal that brought us here.
    widget->hide();
    // The widget remains a child until the event loop deletes it, and a search by name could
    // otherwise find it instead of its replacement.
    widget->setObjectName(QString());
    widget->deleteLater();
}

} // namespace

// Decides what counts as an entry: a non-empty text, a non-empty list or set, or a date. Other
// kinds, such as a number, do not make a row filled. A text of one space does, as nothing is
// trimmed.
bool RepeatingForm::isFilled(const Value &value)
{
    if (value.isString())
        return !value.toStringValue().isEmpty();
    if (value.isList() || value.isSet())
        return !value.toList().isEmpty();
    return value.isDateTime();
}

bool RepeatingForm::isFilledRow(const ValueMap &row)
{
    return std::any_of(row.begin(), row.end(), [](const ValueMap::Entry &e) { return isFilled(e.second); });
}

// The definition must be a RepeatingFormDef, because the cast is unchecked. It is read back from
// the base, as the parameter has been moved from by then.
RepeatingForm::RepeatingForm(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                             QWidget *parent)
    : FormFieldWidget(std::move(definition), std::move(data), readOnly, std::move(onChanged), parent),
      m_def(std::static_pointer_cast<const RepeatingFormDef>(this->definition()))
{
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("repeatingFrame"));
    frame->setStyleSheet(
        QStringLiteral("QFrame#repeatingFrame { background: rgba(173, 216, 230, 51); border-radius: 10px; }"));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(m_def->title(), frame);
    title->setObjectName(QStringLiteral("title"));
    title->setWordWrap(true);
    QFont f = title->font();
    f.setBold(true);
    f.setPixelSize(16);
    title->setFont(f);
    header->addWidget(title, 1);
    if (!readOnly && m_def->reorderable()) {
        m_reorder = RoundButton::roundedButton(tr("Re-Order"), [this] { reorder(); }, 0);
        m_reorder->setObjectName(QStringLiteral("reorder"));
        m_reorder->setAccessibleName(m_def->title() + QStringLiteral(": ") + tr("Re-Order"));
        m_reorder->setAutoDefault(false);
        header->addWidget(m_reorder);
    }
    column->addLayout(header);

    m_rowsHost = new QWidget(frame);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(4);
    column->addWidget(m_rowsHost);
    body()->addWidget(frame);

    // Stored without a report, so opening a form does not count as a change by the user.
    setData(Value(decodedRows()));
    rebuildAll();
    if (!readOnly) {
        // A row left behind by the focus may now go, or be built afresh.
        connect(qApp, &QApplication::focusChanged, this, [this] { scheduleTidy(); });
    }
}

// Defined here, where Row is a complete type, as the row pointers need that to delete what they
// own.
RepeatingForm::~RepeatingForm() = default;

FieldList RepeatingForm::includedFields(const ValueMap &row) const
{
    if (!m_def->includeField())
        return m_def->fields();
    FieldList fields;
    for (const FieldDefPtr &field : m_def->fields()) {
        if (m_def->includeField()(row, field->id()))
            fields << field;
    }
    return fields;
}

ValueList RepeatingForm::decodedRows() const
{
    Value value = data();
    // A stored form may hold the rows as one text, which the definition decodes. Whatever is then
    // no list or set gives no rows, and entries that are not maps or have nothing filled in are
    // left out: of {a: "x"}, {a: ""} and "y", the first remains.
    if (value.isString())
        value = m_def->fromResult(value, 0);
    ValueList rows;
    if (!value.isList() && !value.isSet())
        return rows;
    for (const Value &row : value.toList()) {
        if (row.isMap() && isFilledRow(row.toMap()))
            rows << row;
    }
    return rows;
}

ValueList RepeatingForm::filledRows() const
{
    ValueList rows;
    for (const auto &row : m_rows) {
        if (isFilledRow(row->map))
            rows << Value(row->map);
    }
    return rows;
}

RepeatingForm::Row *RepeatingForm::rowBySerial(int serial) const
{
    for (const auto &row : m_rows) {
        if (row->serial == serial)
            return row.get();
    }
    return nullptr;
}

bool RepeatingForm::holdsFocus(const Row *row) const
{
    // The window's own focus widget: a picker or a drop-down list open over
    // the window does not take the focus away from the row.
    QWidget *focus = window()->focusWidget();
    return focus && row->frame->isAncestorOf(focus);
}

QWidget *RepeatingForm::makeElement(Row *row, const FieldDefPtr &field)
{
    const int serial = row->serial;
    const form_fields::FieldUpdate update = [this, serial](const QString &fieldId, const Value &value) {
        rowChanged(serial, fieldId, value);
    };
    QWidget *element = nullptr;
    if (row->builtBlank || readOnly()) {
        // Computed fields write into the map they are given; the blank row's
        // map must stay empty, and read-only rows must stay as stored.
        ValueMap scratch = row->map;
        // The blank row gets the update callback too, so its first keystroke reaches rowChanged
        // and lands in the real map, not in the scratch copy.
        element = form_fields::getField(field, scratch, readOnly() ? form_fields::FieldUpdate() : update, 2,
                                        readOnly(), nullptr, row->builtBlank);
    } else {
        element = form_fields::getField(field, row->map, update, 2, false, nullptr, false);
    }
    // A repeating field within a row changes its rows on its own.
    if (FormFieldWidget *editor = editorOf(element))
        connect(editor, &FormFieldWidget::controlsChanged, this, &FormFieldWidget::controlsChanged);
    return element;
}

std::unique_ptr<RepeatingForm::Row> RepeatingForm::makeRow(const ValueMap &map)
{
    auto row = std::make_unique<Row>();
    row->serial = m_nextSerial++;
    row->map = map;
    row->builtBlank = map.isEmpty();
    row->frame = new QFrame(m_rowsHost);
    auto *line = new QHBoxLayout(row->frame);
    line->setContentsMargins(0, 0, 0, 0);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row->fields = new QVBoxLayout;
    row->fields->setContentsMargins(0, 0, 0, 0);
    row->fields->setSpacing(0);
    column->addLayout(row->fields);
    column->addWidget(divider(row->frame));
    line->addLayout(column, 1);
    // The fields are chosen once, before any is built. A value that a computed field writes into
    // the map meanwhile affects the choice at the next syncRowFields.
    for (const FieldDefPtr &field : includedFields(row->map)) {
        if (QWidget *element = makeElement(row.get(), field)) {
            element->setParent(row->frame);
            row->fields->addWidget(element);
            row->elements.append({field->id(), element});
        }
    }
    if (!readOnly()) {
        row->remove = new QToolButton(row->frame);
        row->remove->setIcon(Glyphs::icon(Glyphs::Glyph::trash));
        row->remove->setAutoRaise(true);
        row->remove->setToolTip(tr("Delete"));
        const int serial = row->serial;
        connect(row->remove, &QToolButton::clicked, this, [this, serial] { deleteRow(serial); });
        line->addWidget(row->remove, 0, Qt::AlignVCenter);
    }
    return row;
}

void RepeatingForm::appendRow(const ValueMap &map)
{
    m_rows.push_back(makeRow(map));
    m_rowsLayout->addWidget(m_rows.back()->frame);
}

// Replaces the row by a fresh one with the same values and a new serial. The old Row is destroyed
// here, so callers must not use their pointer afterwards.
void RepeatingForm::rebuildRow(Row *row)
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].get() != row)
            continue;
        std::unique_ptr<Row> fresh = makeRow(row->map);
        // Asked of the layout rather than taken from i: dropped frames stay in the layout until
        // they are deleted, so the two positions can differ.
        const int at = m_rowsLayout->indexOf(row->frame);
        m_rowsLayout->insertWidget(at, fresh->frame);
        dropWidget(row->frame);
        m_rows[i] = std::move(fresh);
        return;
    }
}

void RepeatingForm::discardRow(std::size_t index)
{
    dropWidget(m_rows[index]->frame);
    m_rows.erase(m_rows.begin() + qsizetype(index));
}

// Shows the sub-fields the row's values call for, keeping the editors that
// stay (one of them may be the box being typed into).
void RepeatingForm::syncRowFields(Row *row)
{
    const FieldList wanted = includedFields(row->map);
    QStringList wantedIds;
    for (const FieldDefPtr &field : wanted)
        wantedIds << field->id();
    QStringList shownIds;
    for (const auto &[id, element] : row->elements)
        shownIds << id;
    // Order counts in this comparison. When nothing differs, the layout is left alone.
    if (wantedIds == shownIds)
        return;

    QList<std::pair<QString, QWidget *>> elements;
    for (const FieldDefPtr &field : wanted) {
        QWidget *element = nullptr;
        for (const auto &[id, existing] : row->elements) {
            if (id == field->id())
                element = existing;
        }
        if (!element) {
            element = makeElement(row, field);
            if (!element)
                continue;
            element->setParent(row->frame);
        }
        elements.append({field->id(), element});
    }
    for (const auto &[id, element] : row->elements) {
        if (!wantedIds.contains(id))
            dropWidget(element);
    }
    // Taken out and added again to get the order right, without destroying the editors. With a and
    // c shown and a, b, c wanted, b is built new and would otherwise end up last.
    for (const auto &[id, element] : elements)
        row->fields->removeWidget(element);
    for (const auto &[id, element] : elements) {
        row->fields->addWidget(element);
        // Setting a parent hides a new element, and its row may already be on screen.
        element->show();
    }
    row->elements = elements;
}

// Draws every row anew from data(), so all editors lose their focus and any text not yet handed
// over. Callers store the wanted list first.
void RepeatingForm::rebuildAll()
{
    while (!m_rows.empty())
        discardRow(m_rows.size() - 1);
    for (const Value &row : data().toList())
        appendRow(row.toMap());
    if (!readOnly())
        appendRow({});
    decorate();
}

// Drops rows with nothing filled in (but the blank row at the end and the
// row holding the focus), rebuilds a blank row that got values once the
// focus has left it, and keeps one blank row at the end.
void RepeatingForm::tidy(bool rebuildFocused)
{
    if (readOnly())
        return;
    // Backwards, so that a removal does not shift the rows still to be checked. With a filled row,
    // an emptied one and the blank one, the middle row goes unless it holds the focus.
    for (std::size_t i = m_rows.size(); i-- > 0;) {
        const Row *row = m_rows[i].get();
        const bool trailingBlank = i + 1 == m_rows.size() && row->builtBlank && row->map.isEmpty();
        if (!isFilledRow(row->map) && !trailingBlank && !holdsFocus(row))
            discardRow(i);
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        Row *row = m_rows[i].get();
        // Built without validation; with values it needs its checks.
        if (row->builtBlank && isFilledRow(row->map) && (rebuildFocused || !holdsFocus(row)))
            rebuildRow(row);
    }
    // Typing in the blank row makes the last row filled, so a new blank one appears below it at
    // once. The row being typed into is normally rebuilt later, when the focus has moved on.
    if (m_rows.empty() || isFilledRow(m_rows.back()->map))
        appendRow({});
    decorate();
}

void RepeatingForm::scheduleTidy()
{
    // One tidy serves all focus changes that arrive before it runs. It is queued so that rows are
    // not removed while the focus is still moving.
    if (m_tidyQueued)
        return;
    m_tidyQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so that a focus change caused by tidy itself can queue another run.
            m_tidyQueued = false;
            tidy();
        },
        Qt::QueuedConnection);
}

// Names and labels depend on a row's position, so this must run after rows are added, removed or
// moved. Object names count from 0, spoken row numbers from 1.
void RepeatingForm::decorate()
{
    const QString title = m_def->title();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        Row *row = m_rows[i].get();
        row->frame->setObjectName(QStringLiteral("row_%1").arg(i));
        if (row->remove) {
            row->remove->setObjectName(QStringLiteral("deleteRow_%1").arg(i));
            row->remove->setAccessibleName(tr("%1: delete row %2").arg(title).arg(i + 1));
            const bool blank = i + 1 == m_rows.size() && !isFilledRow(row->map);
            row->remove->setVisible(!blank);
        }
    }
    if (m_reorder)
        m_reorder->setVisible(filledRows().size() >= 2);
    // Every change of rows ends here, also one the focus leaving a row started.
    emit controlsChanged();
}

void RepeatingForm::rowChanged(int serial, const QString &fieldId, const Value &value)
{
    Row *row = rowBySerial(serial);
    if (!row)
        return;
    // The order matters: the include rules read the map, so the value goes in first. The row
    // pointer is not used after tidy, which may discard or rebuild the row, and the report comes
    // last, when the rows are settled.
    row->map.insert(fieldId, value);
    syncRowFields(row);
    tidy();
    // Rows with nothing filled in would be stored as rows of "null" texts.
    report(Value(filledRows()));
}

// Collects what is left before anything is torn down, then stores, redraws and reports. The
// clicked button is among the dropped widgets, but outlives its own handler because the deletion
// is deferred.
void RepeatingForm::deleteRow(int serial)
{
    ValueList rows;
    for (const auto &row : m_rows) {
        if (row->serial != serial && isFilledRow(row->map))
            rows << Value(row->map);
    }
    setData(Value(rows));
    rebuildAll();
    report(Value(rows));
}

QCoro::Task<void> RepeatingForm::reorder()
{
    // The form may be destroyed while the popup is open, so no member is touched after the wait
    // until this pointer has been checked.
    QPointer<RepeatingForm> self(this);
    const ValueList rows = filledRows();
    QList<QVariant> order;
    for (int i = 0; i < rows.size(); ++i)
        order << QVariant(i);
    const auto def = m_def;
    const auto drawRow = [def, rows](const QVariant &index) -> QWidget * {
        // A copy for each drawing, since computed fields may write into it; the rows to be stored
        // stay as they were.
        ValueMap map = rows.value(index.toInt()).toMap();
        auto *form = new QWidget;
        form->setObjectName(QStringLiteral("reorderForm"));
        auto *column = new QVBoxLayout(form);
        column->setContentsMargins(0, 0, 0, 0);
        FieldList fields;
        for (const FieldDefPtr &field : def->fields()) {
            if (!def->includeField() || def->includeField()(map, field->id()))
                fields << field;
        }
        for (QWidget *element : form_fields::getFields(fields, map, {}, 2, true))
            column->addWidget(element);
        column->addWidget(divider(form));
        return form;
    };
    const std::optional<QList<QVariant>> result = co_await UIUtil::showReorderPopup(this, order, drawRow);
    if (!self || !result)
        co_return;
    // The popup sorts indexes, not rows. For rows A, B, C, a result of 2, 0, 1 gives C, A, B.
    ValueList reordered;
    for (const QVariant &index : *result)
        reordered << rows.value(index.toInt());
    setData(Value(reordered));
    rebuildAll();
    report(Value(reordered));
}

void RepeatingForm::valueReplaced()
{
    const ValueList rows = decodedRows();
    setData(Value(rows));
    if (readOnly()) {
        rebuildAll();
        return;
    }
    // Row by row, so that the row holding the focus keeps its editors.
    std::size_t k = 0;
    for (; k < std::size_t(rows.size()); ++k) {
        if (k >= m_rows.size()) {
            appendRow(rows.at(qsizetype(k)).toMap());
            continue;
        }
        Row *row = m_rows[k].get();
        row->map = rows.at(qsizetype(k)).toMap();
        // New data has reached a row built as blank, often the one at the end. It is rebuilt to
        // get its validation, unless the user is in it, in which case tidy does so later.
        if (row->builtBlank && !holdsFocus(row)) {
            rebuildRow(row);
            continue;
        }
        // Fields come before values, so that an editor the new values call for exists when they
        // are handed out. syncValue does not report, so the rows stay put during the loop.
        syncRowFields(row);
        for (const auto &[id, element] : row->elements) {
            if (FormFieldWidget *editor = editorOf(element))
                editor->syncValue(row->map.value(id));
        }
    }
    // Rows beyond the new data go, except the blank one at the end. A row holding the focus is
    // emptied instead, so the user's box does not vanish. With three filled rows, a blank one and
    // new data of one row, indexes 2 and 1 are removed.
    for (std::size_t i = m_rows.size(); i-- > k;) {
        Row *row = m_rows[i].get();
        if (holdsFocus(row)) {
            row->map = ValueMap();
            for (const auto &[id, element] : row->elements) {
                if (FormFieldWidget *editor = editorOf(element))
                    editor->syncValue(Value());
            }
        } else if (!(i + 1 == m_rows.size() && row->builtBlank && row->map.isEmpty())) {
            discardRow(i);
        }
    }
    tidy();
}

bool RepeatingForm::validate()
{
    // Even the focused row is rebuilt if it was built as blank, because its editors skip
    // validation and would let wrong input pass.
    tidy(/*rebuildFocused=*/true);
    bool passed = FormFieldWidget::validate();
    for (const auto &row : m_rows) {
        if (!isFilledRow(row->map))
            continue;
        for (const auto &[id, element] : row->elements) {
            // The call stands before the && so that every editor in a filled row runs and shows
            // its own failure; the other way round, checking would stop at the first.
            if (FormFieldWidget *editor = editorOf(element))
                passed = editor->validate() && passed;
        }
    }
    return passed;
}

void RepeatingForm::commitPendingInput()
{
    // A report may tidy the rows, so the editors are gathered first.
    QList<QPointer<FormFieldWidget>> editors;
    for (const auto &row : m_rows) {
        for (const auto &[id, element] : row->elements) {
            if (FormFieldWidget *editor = editorOf(element))
                editors << editor;
        }
    }
    for (const QPointer<FormFieldWidget> &editor : std::as_const(editors)) {
        // Handing over one editor's text can remove other rows, and the pointer is null once its
        // editor has been deleted.
        if (editor)
            editor->commitPendingInput();
    }
}
