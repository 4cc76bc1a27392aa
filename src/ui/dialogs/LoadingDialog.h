#pragma once

#include <QPointer>
#include <QWidget>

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
