#pragma once

#include <QWidget>

class QLabel;
class QHBoxLayout;

// The navy strip at the top of form, submission and content pages: a back
// button that pops the page, the title, an optional action and an optional
// element under them.
class TitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit TitleBar(const QString &title, QWidget *bottom = nullptr, QWidget *parent = nullptr);
    // An element at the trailing end of the title row (e.g. the print button).
    void setAction(QWidget *action);
    QString title() const;

private:
    QLabel *m_title;
    QHBoxLayout *m_row;
    QWidget *m_action = nullptr;
};
