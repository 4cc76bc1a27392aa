#pragma once

#include <QWidget>

// The content of the sharing dialog: the heading, the form's title and a card
// with the code and a button that copies it.
class SharingDisplay : public QWidget
{
    Q_OBJECT
public:
    SharingDisplay(const QString &title, const QString &code, QWidget *parent = nullptr);

    const QString &code() const { return m_code; }

private:
    QString m_code;
};
