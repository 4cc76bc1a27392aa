#include "MetaData.h"

#include "Ombrel.h"

namespace ombrel {

MetaData::MetaData()
    : ombrelVersion(QString::fromLatin1(currentOmbrelVersion)),
      // Every read builds a data set too; without a preference store there is
      // no version to report, and nothing worth an error line each time.
      databaseVersion(Ombrel::preferenceStore() ? Ombrel::getDataBaseVersion() : 0),
      updateTime(DateTime::now().withoutFractions())
{
}

QString MetaData::toString() const
{
    return QStringLiteral("MetaData{ombrelVersion: %1, databaseVersion: %2, updateTime: %3}")
        .arg(ombrelVersion.isNull() ? QStringLiteral("null") : ombrelVersion)
        .arg(databaseVersion)
        .arg(updateTime.toString());
}

bool MetaData::operator==(const MetaData &o) const
{
    return ombrelVersion == o.ombrelVersion && databaseVersion == o.databaseVersion && updateTime == o.updateTime;
}

} // namespace ombrel
