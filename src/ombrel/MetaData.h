#pragma once

#include "DateTime.h"

#include <QString>

namespace ombrel {

// The header of a data set.
class MetaData
{
public:
    static constexpr const char *currentOmbrelVersion = "0.1.1";

    // A new header: this library's version, the stored database version and the time now.
    MetaData();

    QString ombrelVersion;
    qint64 databaseVersion = 0;
    DateTime updateTime;

    QString toString() const;
    bool operator==(const MetaData &o) const;
};

} // namespace ombrel
