/*
 * Declares a fixed-size widget whose own timer turns an arc while it is shown.
 */
#pragma once

#include <QColor>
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
    // In degrees, from 0 to 354; negated when painted, so the arc turns clockwise.
    int m_angle = 0;
    QTimer *m_timer;
};
