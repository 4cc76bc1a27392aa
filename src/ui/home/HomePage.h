#pragma once

#include "all_forms.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The screen a signed-in user works from: six tabs on two strips around a
// page of buttons, the menu, and an update from the server on opening.
class HomePage : public QWidget
{
    Q_OBJECT
public:
    explicit HomePage(QWidget *parent = nullptr);
    ~HomePage() override;

    enum MenuValue { Info = 0, Search = 1, ShowIntroduction = 2, LogOut = 3, ImportShared = 4, ReportIssue = 5 };

    std::optional<int> selectedTab() const { return m_selectedTab; }
    bool isLoading() const { return m_loading; }
    bool isInitialLoading() const { return m_initialLoading; }
    const QList<all_forms::Page> &pages() const { return m_pages; }

    void tabSelected(int index);
    // The home screen's own update on opening; skipped right after a typed sign-in.
    QCoro::Task<void> updateData(bool automatic = true);
    // Pull-to-refresh, F5 and the refresh control: always asks the server.
    QCoro::Task<void> refreshData();
    QCoro::Task<void> checkAndShowContent(QString key);
    QCoro::Task<void> menuItemSelected(int value);
    // The member type, lower case; "v" without a member or type.
    static QString memberType();
    // The care card of a member type: vesh, dask, lumo, or kovel for any other.
    static QString careCardVariant(const QString &type);

    QCoro::Task<void> importSharedCode();
    QCoro::Task<void> reportIssue();
    QCoro::Task<void> logout();
    static QCoro::Task<bool> uploadLogs(QString path, QString message);
    void showIntroPage();
    void showInfo();

private:
    QWidget *buildTitleBar();
    void showWaiting(int count);
    QWidget *tabStrip(const QList<int> &indices, bool left);
    void updateTabs();
    void rebuildPage();
    void setLoadingState();
    QCoro::Task<void> checkIntro();
    void showMessage(const QString &text);

    QList<all_forms::Page> m_pages;
    bool m_loading = true;
    bool m_initialLoading = true;
    bool m_importing = false;
    std::optional<int> m_selectedTab;
    QString m_loadingMessage;

    QStackedWidget *m_body = nullptr;
    QLabel *m_loadingLabel = nullptr;
    QWidget *m_titleProgress = nullptr;
    QVBoxLayout *m_buttons = nullptr;
    QWidget *m_buttonArea = nullptr;
    QLabel *m_version = nullptr;
    QLabel *m_waiting = nullptr;
    QHash<int, QToolButton *> m_tabs;
    QScrollArea *m_scroll = nullptr;
};
