#pragma once

#include "QVLFormSubmission.h"

// A read-only entry that the server supplies for a form (default hazards and the like).
class DefaultRecord : public ombrel::DataObject
{
public:
    QString getClassName() const override { return QStringLiteral("DefaultRecord"); }
    QList<ombrel::DataField> getBlueprint() const override;

    QString type();
    SubmissionPtr asSubmission();
};
