/*
 * Pairs the name of each record class with a function that makes a default-constructed shared
 * object of it, so that a record can be built from its class name alone.
 */
#pragma once

#include "Content.h"
#include "DefaultRecord.h"
#include "Member.h"
#include "Ombrel.h"
#include "QVLFormSubmission.h"

// The application's record classes, in the order the store registers them.
inline ombrel::FactoryList appRecordFactories()
{
    return {{QStringLiteral("QVLFormSubmission"), [] { return std::make_shared<QVLFormSubmission>(); }},
            {QStringLiteral("DefaultRecord"), [] { return std::make_shared<DefaultRecord>(); }},
            {QStringLiteral("Content"), [] { return std::make_shared<Content>(); }},
            {QStringLiteral("Member"), [] { return std::make_shared<Member>(); }}};
}
