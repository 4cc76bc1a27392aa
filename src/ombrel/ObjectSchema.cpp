/*
 * Keeps a class's ordered field list, looks fields up by name and hashes the list so that a
 * changed model can be noticed. The constructor starts with ID and State, and addField runs
 * confirmFields after each append to keep both present. Lookups ignore case; the duplicate test in
 * addField does not.
 */
#include "ObjectSchema.h"

#include "Ombrel.h"

#include <QCryptographicHash>

namespace ombrel {

ObjectSchema::ObjectSchema(const QString &n) : name(n)
{
    m_fields << DataField::idField() << DataField::stateField();
}

void ObjectSchema::addField(const DataField &field)
{
    for (const DataField &f : std::as_const(m_fields)) {
        if (f.name == field.name)
            return;
    }
    m_fields.append(field);
    confirmFields();
}

const DataField *ObjectSchema::getFieldByName(const QString &n) const
{
    const int i = indexOfField(n);
    // Points into m_fields, so the pointer must not be kept across a later addField.
    return i < 0 ? nullptr : &m_fields[i];
}

int ObjectSchema::indexOfField(const QString &n) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name.compare(n, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void ObjectSchema::confirmFields()
{
    // "ID" and "State" must exist; a schema missing them gets them in front.
    if (indexOfField(QStringLiteral("State")) < 0)
        m_fields.prepend(DataField::stateField());
    // Tested after State, so that with both missing ID ends up first: [ID, State, ...].
    if (indexOfField(QStringLiteral("ID")) < 0)
        m_fields.prepend(DataField::idField());
}

QString ObjectSchema::consistentHash() const
{
    // Built in field order, so moving a field changes the hash too; the schema's name does not
    // count.
    QString text;
    for (const DataField &f : m_fields)
        text += f.name + f.dataTypeText();
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

void ObjectSchema::log() const
{
    Ombrel::log(QStringLiteral("SCHEMA"), LogLevel::VERBOSE);
    Ombrel::log(QStringLiteral("class type:") + (hasName() ? name : QStringLiteral("null")), LogLevel::VERBOSE);
    for (const DataField &f : m_fields)
        f.log();
}

bool ObjectSchema::operator==(const ObjectSchema &o) const
{
    // Qt's == takes a null and an empty string as equal, hence the separate null test.
    if (name != o.name || name.isNull() != o.name.isNull())
        return false;
    for (const DataField &f : m_fields) {
        if (!o.m_fields.contains(f))
            return false;
    }
    return true;
}

} // namespace ombrel
