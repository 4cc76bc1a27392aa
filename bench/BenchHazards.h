#pragma once

#include "Value.h"

#include <QStringList>

// The hazard register entries both PDF benches print: controls over one to
// five lines, two harms, two ways of assessing and an annual review each.
namespace bench_hazards {

inline ombrel::ValueMap entry(int i)
{
    using ombrel::Value;
    static const QStringList harms{"Falls", "Strains", "Crushing", "Cuts", "Burns", "Electric shock"};
    QStringList controls;
    for (int c = 0; c <= i % 5; ++c)
        controls << QStringLiteral("Control %1 for hazard %2: keep the area clear and signed, check weekly").arg(c + 1).arg(i);
    return {{"Hazard", QStringLiteral("Hazard number %1 at the northern loading bay").arg(i)},
            {"HarmText", Value::fromStringList({harms[i % 6], harms[(i + 2) % 6]})},
            {"Controls", controls.join(QStringLiteral("\r\n"))},
            {"AssessText", Value::fromStringList({"Daily", "Regular Site Audits"})},
            {"AnnualReviewText", Value(ombrel::ValueList{Value(ombrel::ValueMap{{"date", "2024-03-05T00:00:00.000"}})})}};
}

} // namespace bench_hazards
