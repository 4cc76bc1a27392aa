/*
 * Describes the stored defaults of a form and turns one into a submission of the same form type,
 * so that code for submissions can read it.
 */
#include "DefaultRecord.h"

using namespace ombrel;

QList<DataField> DefaultRecord::getBlueprint() const
{
    // The lambda runs once, setting the index flag before the shared list becomes const.
    static const QList<DataField> blueprint = [] {
        DataField formType("FormType", DataType::String);
        formType.indexed = true; // each list reads its form type's defaults
        return QList<DataField>{DataField("Data", DataType::String), formType};
    }();
    return blueprint;
}

QString DefaultRecord::type()
{
    const Value v = getValue(QStringLiteral("FormType"));
    return v.isNull() ? QString(QLatin1String("")) : v.toText();
}

SubmissionPtr DefaultRecord::asSubmission()
{
    auto s = std::make_shared<QVLFormSubmission>(type(), true);
    s->setValue(QStringLiteral("Data"), getValue(QStringLiteral("Data")), false);
    return s;
}
