#pragma once

#include <QFrame>
#include <chrono>

class QLabel;

// A short message along the bottom of a window. A window shows one at a
// time: a new one replaces the old.
class SnackBar : public QFrame
{
    Q_OBJECT
public:
    static SnackBar *show(QWidget *window, const QString &text, std::chrono::milliseconds duration);

    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SnackBar(QWidget *window, const QString &text);
    void place();

    QLabel *m_label;
};
