#pragma once

#include <QMainWindow>

class Navigator;
class QStackedWidget;

// The application frame: one window titled "Quillon" whose pages are a
// stack, starting with the login screen.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;
    Navigator *navigator() const { return m_navigator; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QStackedWidget *m_stack;
    Navigator *m_navigator;
};
