#include "DefaultRecord.h"

using namespace ombrel;

QList<DataField> DefaultRecord::getBlueprint() const
{
    static const QList<DataField> blueprint{DataField("Data", DataType::String), DataField("FormType", DataType::String)};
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
