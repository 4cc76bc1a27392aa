/*
 * Finds, reads and checks the INI settings and keeps one process-wide copy. locate gives the path
 * that load takes, and setGlobal stores the result for readers of global(). load leaves trimming
 * and checking to fromValues, which gathers the problems of all values before it throws, so one
 * error lists them together. Missing keys are no error at that stage; requireSync and require
 * report them when called.
 */
#include "Config.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace ombrel {

namespace {

Config &globalConfig()
{
    // Built on first use, so code that runs during static initialisation can reach it too. It has
    // no values until setGlobal assigns to it.
    static Config c;
    return c;
}

// Keys listed here lose their trailing slashes in fromValues and are checked as web addresses in
// problemsWith, so a new address key belongs here as well as in knownKeys.
bool isUrlKey(const QString &key)
{
    static const QStringList urlKeys{
        "sync/base_url",   "analytics/server", "conversion/base_url", "files/base_url", "care/video_v",
        "care/video_l",    "care/video_k",     "care/video_d",        "maps/api_root",  "links/regulator",
        "calendar/caldav_url",
    };
    return urlKeys.contains(key);
}

} // namespace

const QStringList &Config::knownKeys()
{
    static const QStringList keys{
        "sync/base_url",       "sync/app_key",      "sync/hmac_key",     "sync/ca_file",
        "ids/id_salt",         "ids/device_salt",   "analytics/server",  "analytics/key",
        "conversion/base_url", "files/base_url",    "care/video_v",      "care/video_l",
        "care/video_k",        "care/video_d",      "maps/api_root",     "maps/api_key",
        "maps/session_token",  "links/regulator",   "calendar/caldav_url", "calendar/caldav_username",
    };
    return keys;
}

const QStringList &Config::requiredKeys()
{
    static const QStringList keys{"sync/base_url", "sync/app_key", "sync/hmac_key", "ids/id_salt", "ids/device_salt"};
    return keys;
}

QString Config::locate(const QStringList &arguments)
{
    // The first usable --config argument wins over the environment variable. A final "--config"
    // with nothing after it is passed over, while "--config=" gives an empty path, which load
    // reports as not found.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--config") && i + 1 < arguments.size())
            return arguments[i + 1];
        if (a.startsWith(QLatin1String("--config=")))
            return a.mid(int(qstrlen("--config=")));
    }
    const QString env = qEnvironmentVariable("QUILLON_CONFIG");
    if (!env.isEmpty())
        return env;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("quillon/quillon.ini"));
}

bool Config::isSecureOrLoopback(const QString &text)
{
    const QUrl url(text);
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // No name lookup is made. Apart from localhost, only a literal loopback address passes; any
    // other host name gives a null address and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Expects a trimmed, non-empty value, which fromValues ensures. A key with no branch here yields
// no problem, so unknown keys are accepted.
QStringList Config::problemsWith(const QString &key, const QString &value)
{
    QStringList problems;
    auto hex = [&](int length) {
        static const QRegularExpression lowerHex(QStringLiteral("^[0-9a-f]+$"));
        if (value.size() != length || !lowerHex.match(value).hasMatch())
            problems << QStringLiteral("%1 must be %2 lowercase hexadecimal characters").arg(key).arg(length);
    };
    if (key == QLatin1String("sync/app_key")) {
        hex(22);
    } else if (key == QLatin1String("sync/hmac_key")) {
        hex(44);
    } else if (isUrlKey(key)) {
        // Strict mode refuses malformed text that QUrl would otherwise try to repair. Only three
        // of the address keys must also pass isSecureOrLoopback, and the else keeps a malformed
        // address from being reported twice.
        const QUrl url(value, QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
            || url.host().isEmpty())
            problems << QStringLiteral("%1 must be an http or https address").arg(key);
        else if ((key == QLatin1String("sync/base_url") || key == QLatin1String("analytics/server")
                  || key == QLatin1String("conversion/base_url"))
                 && !isSecureOrLoopback(value))
            problems << QStringLiteral("%1 must use https (plain http is allowed only for this machine)").arg(key);
    } else if (key == QLatin1String("sync/ca_file")) {
        if (!QFileInfo(value).isFile())
            problems << QStringLiteral("%1 names no readable file").arg(key);
    }
    return problems;
}

Config Config::fromValues(const QHash<QString, QString> &values, const QString &source)
{
    Config c;
    c.m_source = source;
    QStringList problems;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // The cleaned value is the one checked and stored. An address ending in "/api//" is kept
        // ending in "/api", so a path with its own leading slash can be appended.
        QString v = it.value().trimmed();
        if (isUrlKey(it.key()))
            while (v.endsWith(u'/'))
                v.chop(1);
        // Empty values skip the checks because has() treats them as missing.
        if (!v.isEmpty())
            problems << problemsWith(it.key(), v);
        c.m_values.insert(it.key(), v);
    }
    if (!problems.isEmpty())
        throw ConfigError(QStringLiteral("Bad settings in %1: %2").arg(source, problems.join(QStringLiteral("; "))).toStdString());
    return c;
}

Config Config::load(const QString &path)
{
    // QSettings treats a missing file as empty settings, so its absence has to be caught first.
    if (!QFileInfo(path).isFile())
        throw ConfigError(QStringLiteral("Settings file %1 not found (give one with --config or QUILLON_CONFIG)")
                              .arg(path)
                              .toStdString());
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw ConfigError(QStringLiteral("Settings file %1 is not a readable INI file").arg(path).toStdString());
    QHash<QString, QString> values;
    for (const QString &key : ini.allKeys()) {
        const QVariant v = ini.value(key);
        // QSettings splits unquoted values at commas; join them back.
        values.insert(key, v.typeId() == QMetaType::QStringList ? v.toStringList().join(u',') : v.toString());
    }
    return fromValues(values, path);
}

void Config::requireSync() const
{
    QStringList missing;
    for (const QString &key : requiredKeys()) {
        if (!has(key))
            missing << key;
    }
    if (!missing.isEmpty())
        throw ConfigError(QStringLiteral("Missing setting%1 in %2: %3")
                              .arg(missing.size() > 1 ? QStringLiteral("s") : QString(), m_source,
                                   missing.join(QStringLiteral(", ")))
                              .toStdString());
}

QString Config::require(const QString &key) const
{
    if (!has(key))
        throw ConfigError(QStringLiteral("Missing setting in %1: %2").arg(m_source, key).toStdString());
    return value(key);
}

const Config &Config::global()
{
    return globalConfig();
}

void Config::setGlobal(const Config &config)
{
    // Assigns in place, so references from global() stay valid and show the new settings. No lock
    // guards this, so it must not run while another thread reads them.
    globalConfig() = config;
}

} // namespace ombrel
