#pragma once

// Lets QtTest tables hold values and print them when a comparison fails.

#include "Value.h"

#include <QMetaType>
#include <QtTest>

Q_DECLARE_METATYPE(ombrel::Value)

namespace ombrel {
inline char *toString(const Value &value)
{
    return qstrdup((value.typeText() + QStringLiteral(" ") + value.toText()).toUtf8().constData());
}
} // namespace ombrel
