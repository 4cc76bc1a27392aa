#pragma once

#include "DateTime.h"

#include <QWidget>
#include <optional>

class QVBoxLayout;

// The business details of the signed-in member, to be checked by the user.
class InfoPage : public QWidget
{
    Q_OBJECT
public:
    explicit InfoPage(QWidget *parent = nullptr);
    // "Tuesday, March 5, 2024"; empty without a date.
    static QString formatDate(const std::optional<ombrel::DateTime> &date);

private:
    void addReminderCalendar(QVBoxLayout *body, const QString &file, QWidget *content);
};
