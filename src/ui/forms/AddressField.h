#pragma once

#include "FormFieldWidget.h"
#include "MapsClient.h"

#include <QCoroTask>
#include <QPixmap>
#include <optional>

class QCompleter;
class QLabel;
class QLineEdit;
class QStringListModel;
class QTimer;

// The editor of an address: place suggestions near the device while typing,
// and a street map of the address above the box. Without a maps API key it is
// a plain text box.
class AddressField : public FormFieldWidget
{
    Q_OBJECT
public:
    AddressField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                 QWidget *parent = nullptr);
    ~AddressField() override;

    std::optional<QString> validationError() const override;
    void commitPendingInput() override;

    // The looked-up location of the address, or none.
    std::optional<MapsClient::Location> foundLocation() const { return m_found; }
    bool loadingMap() const { return m_loadingMap; }

    // How long typing must pause before suggestions are asked for.
    static constexpr int suggestionDelayMs = 250;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void valueReplaced() override;
    void errorShown(bool failed) override;

private:
    QCoro::Task<void> findDeviceLocation();
    QCoro::Task<void> requestSuggestions(QString text, quint64 round);
    QCoro::Task<void> lookUp(QString address);
    QCoro::Task<void> loadMap(MapsClient::Location at, quint64 round);
    void suggestNow();
    void showSuggestions(const QStringList &suggestions);
    void choose(const QString &suggestion);
    void commitText();
    void redrawMap();

    MapsClient m_client;
    QWidget *m_mapArea = nullptr;
    QLabel *m_mapImage = nullptr;
    QWidget *m_mapLoading = nullptr;
    QLabel *m_text = nullptr;    // read-only
    QLineEdit *m_box = nullptr;  // editing
    QCompleter *m_completer = nullptr;
    QStringListModel *m_suggestions = nullptr;
    QTimer *m_suggestionTimer = nullptr;

    bool m_shown = false;
    std::optional<MapsClient::Location> m_device;
    std::optional<MapsClient::Location> m_found;
    QPixmap m_map;
    bool m_loadingMap = false;
    // Only the latest request of each kind may change what is shown.
    quint64 m_suggestionRound = 0;
    quint64 m_lookupRound = 0;
};
