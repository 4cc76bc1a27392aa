#pragma once

#include "DataSet.h"
#include "NetworkResult.h"
#include "Value.h"

#include <QCoroTask>
#include <QString>

namespace ombrel {

// The values that every request identifies itself with.
struct AppKeys
{
    QString appKey;
    QString hmacKey;
    QString deviceId;
    QString version; // set, possibly empty
};

// Carries every exchange with the sync server.
class NetworkUpdate
{
public:
    virtual ~NetworkUpdate() = default;

    virtual QCoro::Task<NetworkResult> logIn(QString url, QString username, QString password) = 0;
    virtual void logOut() = 0;
    virtual QCoro::Task<NetworkResult> getUpdate(QString url) = 0;
    virtual QCoro::Task<NetworkResult> postUpdate(QString url, DataSet dataSet) = 0;
    virtual QCoro::Task<NetworkResult> remoteProcedureCall(QString url, ValueMap message) = 0;
    virtual void setAppKeys(const AppKeys &keys) = 0;

    virtual bool loggedIn() const = 0;
    // The member ID of the login that succeeded in this run; null when none did.
    virtual QString memberID() const = 0;
};

} // namespace ombrel
