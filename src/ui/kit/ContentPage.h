#pragma once

#include "DateTime.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QStackedWidget;
class QToolButton;
class Spinner;

// A reading page of the kit: the HTML of a Content record with the signed-in
// business's details filled in, and a print button that has the page turned
// into a PDF by the conversion service and offers it to print or save.
class ContentPage : public QWidget
{
    Q_OBJECT
public:
    ContentPage(QString html, QString title, QWidget *parent = nullptr);

    // The personalised HTML: placeholders filled, the style block in front,
    // without line breaks.
    QString getContent();
    // `html` with the signed-in business's details in place of every
    // placeholder (blank where the business has no value) and telephone links
    // that dial. Every page that shows kit text goes through this.
    static QString personalise(QString html);
    // The latest anniversary of `registrationDate` not later than `now`,
    // moved on by `addDays` days, as dd/MM/yyyy; "-" when it cannot be worked out.
    static QString getDate(std::optional<ombrel::DateTime> registrationDate, int addDays = 0,
                           std::optional<ombrel::DateTime> now = std::nullopt);
    void updateContent();
    QCoro::Task<void> shareContent();

    bool isSharing() const { return m_sharing; }
    std::optional<QString> preparedContent() const { return m_preparedContent; }

    // Test hook: the current time.
    static void setClockForTesting(std::function<ombrel::DateTime()> now);

private:
    QCoro::Task<void> shareFile(QByteArray bytes);
    void setSharing(bool sharing);

    QString m_html;
    QString m_title;
    std::optional<QString> m_preparedContent;
    bool m_sharing = false;
    QToolButton *m_printButton;
    Spinner *m_shareSpinner;
    QStackedWidget *m_body;
};
