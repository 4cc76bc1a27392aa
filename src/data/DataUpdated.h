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
    // A submitted form was stored locally, or (false) the store refused it.
    void submissionStored(bool stored);
};
