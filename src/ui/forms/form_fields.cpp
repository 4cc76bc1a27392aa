/*
 * Turns field definitions and a value map into widgets ready for a layout. getFields walks the
 * list in order and getField does the work for each: apply the exclusion rules, pick an editor by
 * the definition's class name, and wrap it with margins and, where needed, a title. The value map
 * is both read and written, since dynamic fields store their result in it, so the order of fields
 * matters.
 */
#include "form_fields.h"

#include "FormDefinition.h"
#include "FormFieldWidget.h"

#include "AddressField.h"
#include "AutoComplete.h"
#include "CheckboxField.h"
#include "CheckboxSet.h"
#include "ContentField.h"
#include "DateField.h"
#include "DynamicField.h"
#include "FileField.h"
#include "HazardField.h"
#include "LinkField.h"
#include "RepeatingForm.h"
#include "TextEntryField.h"
#include "TitleField.h"

#include <QLabel>
#include <QVBoxLayout>

using ombrel::Value;
using ombrel::ValueMap;

namespace form_fields {

namespace {

// The class name must match a listed one exactly; an unlisted one gives null, which getField turns
// into an empty element. onChanged is moved only in the branch that returns, so the tests before
// it leave it intact.
FormFieldWidget *makeEditor(const FieldDefPtr &def, const Value &value, bool readOnly,
                            FormFieldWidget::OnChanged onChanged)
{
    const QString kind = def->className();
#define QUILLON_EDITOR(Def, Editor)                                                                                    \
    if (kind == QLatin1String(#Def))                                                                                   \
        return new Editor(def, value, readOnly, std::move(onChanged));
    QUILLON_EDITOR(TitleFieldDef, TitleField)
    QUILLON_EDITOR(TextFieldDef, TextEntryField)
    QUILLON_EDITOR(LinkFieldDef, LinkField)
    QUILLON_EDITOR(HazardFieldDef, HazardField)
    QUILLON_EDITOR(DynamicFieldDef, DynamicField)
    QUILLON_EDITOR(DateFieldDef, DateField)
    QUILLON_EDITOR(ContentFieldDef, ContentField)
    QUILLON_EDITOR(CheckboxFieldDef, CheckboxField)
    QUILLON_EDITOR(RepeatingFormDef, RepeatingForm)
    QUILLON_EDITOR(FileFieldDef, FileField)
    QUILLON_EDITOR(CheckboxSetDef, CheckboxSet)
    QUILLON_EDITOR(AutoCompleteDef, AutoComplete)
    QUILLON_EDITOR(AddressFieldDef, AddressField)
#undef QUILLON_EDITOR
    return nullptr;
}

// Repeating forms and checkboxes show their own titles.
bool showsOwnTitle(const FieldDefPtr &def)
{
    const QString kind = def->className();
    return kind == QLatin1String("RepeatingFormDef") || kind == QLatin1String("CheckboxFieldDef");
}

// Keeps a place of no height for a field with nothing to show. Unlike the null of an excluded
// field, it still appears in the list from getFields.
QWidget *emptyElement(const FieldDefPtr &def)
{
    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("emptyField_") + def->id());
    empty->setFixedHeight(0);
    return empty;
}

} // namespace

QWidget *getField(const FieldDefPtr &field, ValueMap &data, const FieldUpdate &update, double padding,
                  bool readOnly, const FormDefinition *definition, bool noValidation)
{
    const QString id = field->id();
    if (definition) {
        if (definition->excludeField && definition->excludeField(id, data))
            return nullptr;
        // ignoreFields applies to read-only display alone, whereas excludeField applies in both
        // modes.
        if (readOnly && definition->ignoreFields.contains(id))
            return nullptr;
    }
    const Value value = data.value(id);
    const QString kind = field->className();
    const bool alwaysShown = kind == QLatin1String("TitleFieldDef") || kind == QLatin1String("DynamicFieldDef");

    FieldDefPtr def = field;
    if (!readOnly && noValidation && field->required()) {
        // The definition is shared, so the required flag is cleared on a copy; otherwise the field
        // would become optional wherever else it is used.
        def = field->copy();
        def->setRequired(false);
    }
    FormFieldWidget::OnChanged onChanged;
    if (!readOnly && update)
        onChanged = [update, id](const Value &v) { update(id, v); };

    // Titles and dynamic fields are exempt because they have something to show without a stored
    // value.
    if (readOnly && !alwaysShown && value.isNull())
        return emptyElement(field);
    FormFieldWidget *editor = makeEditor(def, value, readOnly, std::move(onChanged));
    if (!editor)
        return emptyElement(field);
    if (auto *dynamic = qobject_cast<DynamicField *>(editor)) {
        // Computed before the next field is built, so later fields and their exclusion rules see
        // the new value, while earlier ones were built from the old one.
        dynamic->updateFromFormData(data);
        data.insert(id, dynamic->data());
    }

    auto *element = new QWidget;
    element->setObjectName(QStringLiteral("element_") + editor->objectName().mid(6));
    // Lets code that holds only the wrapper reach the editor inside it.
    element->setProperty("fieldEditor", QVariant::fromValue<QObject *>(editor));
    auto *column = new QVBoxLayout(element);
    const int side = qRound(padding);
    // A padding of 5 gives 5 at the sides and, as 2.5 rounds up, 3 above and below.
    const int vertical = qRound(padding / 2);
    column->setContentsMargins(side, vertical, side, vertical);
    column->setSpacing(4);
    if (readOnly && !alwaysShown && !showsOwnTitle(field)) {
        auto *title = new QLabel(field->title(), element);
        title->setObjectName(QStringLiteral("fieldTitle"));
        title->setWordWrap(true);
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        column->addWidget(title);
    }
    editor->setParent(element);
    column->addWidget(editor);
    // The element has no parent yet, so the caller has to place it in a layout or delete it.
    return element;
}

QList<QWidget *> getFields(const FieldList &fields, ValueMap &data, const FieldUpdate &update, double padding,
                           bool readOnly, const FormDefinition *definition, bool noValidation)
{
    QList<QWidget *> elements;
    elements.reserve(fields.size());
    for (const FieldDefPtr &field : fields) {
        if (QWidget *element = getField(field, data, update, padding, readOnly, definition, noValidation))
            elements.append(element);
    }
    return elements;
}

} // namespace form_fields
