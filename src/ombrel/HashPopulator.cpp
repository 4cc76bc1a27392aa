#include "HashPopulator.h"

#include "DataObject.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSet>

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
    // Records made in a loop share their millisecond; a repeated random part
    // there would give two records one ID and the second would overwrite the
    // first. Numbers already drawn in this millisecond are drawn again.
    static qint64 lastMs = -1;
    static QSet<qint64> drawn;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now != lastMs) {
        lastMs = now;
        drawn.clear();
    }
    qint64 random = 0;
    do {
        random = qint64(QRandomGenerator::global()->bounded(123456));
    } while (drawn.contains(random) && drawn.size() < 123456);
    drawn.insert(random);
    return encoder()->encodeList({now, random});
}

void HashPopulator::populateField(const DataField &field, DataObject &object)
{
    const Value *v = object.rawValue(field.name);
    if (!v || v->isNull() || (v->isString() && v->toStringValue().isEmpty()))
        object.setValue(field.name, getHashValue(), false);
}

} // namespace ombrel
