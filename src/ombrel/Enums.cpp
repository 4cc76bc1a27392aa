/*
 * Keeps the texts of each enum in one list and turns enum values into text and back. A value's
 * integer is the index into its list, and a position found there is cast back to the enum, so the
 * lists must keep the declaration order of Enums.h. Lookups of data and field types want the exact
 * text and give nullopt otherwise, while stateFromText matches endings and throws.
 */
#include "Enums.h"

namespace ombrel::Enums {

const QStringList &dataTypeNames()
{
    static const QStringList n{"Date", "String", "Bool", "Double", "Int", "Long"};
    return n;
}
const QStringList &fieldTypeNames()
{
    // JsonObjectSerializer stores these texts for reference fields; after a rename, a type saved
    // under the old text would be read back as Proprerty.
    static const QStringList n{"Proprerty", "HasOne", "HasMany", "ManyMany"};
    return n;
}
const QStringList &objectStateNames()
{
    static const QStringList n{"CREATED", "UPDATED", "SYNCED", "DELETED"};
    return n;
}
const QStringList &logLevelNames()
{
    static const QStringList n{"VERBOSE", "DEBUG", "ERROR", "CRITICAL"};
    return n;
}

QString name(DataType v) { return dataTypeNames()[int(v)]; }
QString name(FieldType v) { return fieldTypeNames()[int(v)]; }
QString name(ObjectState v) { return objectStateNames()[int(v)]; }
QString name(LogLevel v) { return logLevelNames()[int(v)]; }

QString fullText(DataType v) { return QStringLiteral("DataType.") + name(v); }
QString fullText(FieldType v) { return QStringLiteral("FieldType.") + name(v); }
QString fullText(ObjectState v) { return QStringLiteral("ObjectState.") + name(v); }

std::optional<DataType> dataTypeFromName(const QString &n)
{
    const qsizetype i = dataTypeNames().indexOf(n);
    return i < 0 ? std::nullopt : std::optional<DataType>(DataType(i));
}

std::optional<FieldType> fieldTypeFromName(const QString &n)
{
    const qsizetype i = fieldTypeNames().indexOf(n);
    return i < 0 ? std::nullopt : std::optional<FieldType>(FieldType(i));
}

ObjectState stateFromText(const QString &text)
{
    // Asked for every record of a merge: the full names are made once.
    static const QStringList fullNames = [] {
        QStringList names;
        for (int i = 0; i < objectStateNames().size(); ++i)
            names << fullText(ObjectState(i));
        return names;
    }();
    // "SYNCED" and "ObjectState.SYNCED" both give SYNCED. Case counts, and an ending shared by
    // several states takes the first: "ED" gives CREATED.
    for (int i = 0; i < fullNames.size(); ++i) {
        if (fullNames[i].endsWith(text))
            return ObjectState(i);
    }
    throw StateError(QStringLiteral("No ObjectState matches \"%1\"").arg(text).toStdString());
}

} // namespace ombrel::Enums
