#pragma once

#include "Authenticator.h"
#include "HttpTransport.h"
#include "ServerReply.h"

#include <QByteArray>
#include <QObject>

namespace qserver {

// The HTML-to-PDF call: each conversion runs in a child process of this
// binary, a few at a time.
class ConversionRunner
{
public:
    struct Settings
    {
        int maxConversions = 2;      // at once; more get 503 with Retry-After
        int conversionSeconds = 30;  // CPU and wall-clock limit of one conversion
        bool openConversion = false; // conversions without sign-in: loopback demos and tests only
    };
    using Respond = HttpTransport::Respond;

    ConversionRunner(Authenticator &auth, Settings settings);
    ~ConversionRunner();
    ConversionRunner(const ConversionRunner &) = delete;
    ConversionRunner &operator=(const ConversionRunner &) = delete;

    // The largest body a conversion request may have.
    static qint64 maxBodyBytes();
    // What a client without credentials is asked for.
    static QByteArray challenge();

    void convert(const HttpRequest &request, Respond respond);
    void convertInChild(const QByteArray &html, Respond respond);
    Reply conversionsBusy() const;
    bool busy() const;
    int running() const;

private:
    Authenticator &m_auth;
    Settings m_settings;
    int m_conversions = 0;
    // Last member: the running children go with it.
    QObject m_life;
};

} // namespace qserver
