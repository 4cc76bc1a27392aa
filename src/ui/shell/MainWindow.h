#pragma once

#include <QCoroTask>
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

signals:
    // Once, after the first frame has been drawn.
    void firstFrameShown();

protected:
    // Pages holding unsubmitted input are asked first, as on Back.
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> closeIfPagesAgree();

    bool m_closeAgreed = false;
    bool m_asking = false;
    bool m_painted = false;
    QStackedWidget *m_stack;
    Navigator *m_navigator;
};
