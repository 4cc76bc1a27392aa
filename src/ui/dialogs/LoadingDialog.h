#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QTimer;

// A turning arc: the application's circular progress indicator.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(QColor color, int diameter = 40, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    int m_diameter;
    int m_angle = 0;
    QTimer *m_timer;
};

// A spinner on a dark veil over the whole window. While it is shown the
// user's back action is refused; closing or deleting it removes it.
class LoadingDialog : public QWidget
{
    Q_OBJECT
public:
    explicit LoadingDialog(QWidget *window);
    ~LoadingDialog() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QWidget> m_page;
    QVariant m_pageRefusedBack;
};
