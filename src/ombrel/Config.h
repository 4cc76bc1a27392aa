#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace ombrel {

class ConfigError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The application's settings: one INI file, found through --config,
// QUILLON_CONFIG or the user's config folder. Keys are "group/name".
class Config
{
public:
    // Every key the application reads.
    static const QStringList &knownKeys();
    // The keys without which the application cannot synchronise.
    static const QStringList &requiredKeys();

    // The file to read: the --config argument, QUILLON_CONFIG, or
    // <user config folder>/quillon/quillon.ini.
    static QString locate(const QStringList &arguments);

    // Reads and checks the file; throws ConfigError naming the file and key.
    static Config load(const QString &path);
    static Config fromValues(const QHash<QString, QString> &values, const QString &source = QStringLiteral("(memory)"));

    // Checks that the required keys are present; throws ConfigError naming every missing one.
    void requireSync() const;

    QString value(const QString &key) const { return m_values.value(key); }
    bool has(const QString &key) const { return !m_values.value(key).isEmpty(); }
    // The value, or a ConfigError naming the key.
    QString require(const QString &key) const;
    const QString &source() const { return m_source; }

    // The process-wide settings that the libraries read.
    static const Config &global();
    static void setGlobal(const Config &config);

    // Whether a URL may carry credentials: HTTPS, or plain HTTP to this machine only.
    static bool isSecureOrLoopback(const QString &url);

private:
    static QStringList problemsWith(const QString &key, const QString &value);

    QHash<QString, QString> m_values;
    QString m_source;
};

} // namespace ombrel
