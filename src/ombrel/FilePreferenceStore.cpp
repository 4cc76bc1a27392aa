#include "FilePreferenceStore.h"

#include "Json.h"
#include "Ombrel.h"

#include <QFile>
#include <QSaveFile>

namespace ombrel {

void FilePreferenceStore::ensureLoaded()
{
    if (m_entries)
        return;
    m_entries = ValueMap();
    QFile file(m_path);
    if (!file.exists())
        return;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const Value parsed = Json::parseValue(file.readAll());
        if (!parsed.isMap())
            throw std::runtime_error("not a JSON object");
        m_entries = parsed.toMap();
    } catch (const std::exception &) {
        Ombrel::log(QStringLiteral("Error reading file"), LogLevel::ERROR);
        m_entries = ValueMap();
    }
}

void FilePreferenceStore::writeFile()
{
    // A crash mid-save must never leave a truncated file behind.
    QSaveFile file(m_path);
    const QByteArray bytes = Json::dumpValue(Value(*m_entries));
    // Owner only, whatever the umask or the mode of the file it replaces: the
    // temporary file is made private before a byte of it is written.
    // Unbuffered: Qt 6.4 commits a file whose buffered tail never reached the
    // disk (full disk, size limit); a direct write reports the short count.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.commit()) {
        Ombrel::error(std::runtime_error(
            QStringLiteral("cannot write %1: %2").arg(m_path, file.errorString()).toStdString()));
    }
}

QString FilePreferenceStore::load(const QString &key)
{
    ensureLoaded();
    const Value *v = m_entries->find(key);
    if (!v || v->isNull())
        return QString();
    return v->isString() ? v->toStringValue() : v->toText();
}

void FilePreferenceStore::save(const QString &key, const QString &value)
{
    ensureLoaded();
    m_entries->insert(key, value.isNull() ? Value() : Value(value));
    writeFile();
}

void FilePreferenceStore::clear()
{
    m_entries = ValueMap();
    writeFile();
}

QStringList FilePreferenceStore::keys()
{
    ensureLoaded();
    return m_entries->keys();
}

} // namespace ombrel
