#include "HashPopulator.h"

#include "DataObject.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace ombrel {

namespace {
std::unique_ptr<HashIds> &encoder()
{
    static std::unique_ptr<HashIds> e = std::make_unique<HashIds>(QString());
    return e;
}
} // namespace

std::shared_ptr<HashPopulator> HashPopulator::shared()
{
    static const auto p = std::make_shared<HashPopulator>();
    return p;
}

void HashPopulator::setSalt(const QString &salt)
{
    encoder() = std::make_unique<HashIds>(salt);
}

QString HashPopulator::getHashValue()
{
    return encoder()->encodeList({QDateTime::currentMSecsSinceEpoch(),
                                  qint64(QRandomGenerator::global()->bounded(123456))});
}

void HashPopulator::populateField(const DataField &field, DataObject &object)
{
    const Value *v = object.rawValue(field.name);
    if (!v || v->isNull() || (v->isString() && v->toStringValue().isEmpty()))
        object.setValue(field.name, getHashValue(), false);
}

} // namespace ombrel
