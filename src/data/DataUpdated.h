#pragma once

#include <QObject>

// Tells submission lists that the stored submissions changed: after a local
// write and after an update from the server. Listeners run synchronously.
class DataUpdated : public QObject
{
    Q_OBJECT
public:
    static DataUpdated &instance();
    void notifyListeners() { emit changed(); }

signals:
    void changed();
    // The server took the local changes: what was waiting is uploaded.
    void uploaded();
    // The submission with this ID was stored locally, or (false) the store refused it.
    void submissionStored(const QString &id, bool stored);
};
