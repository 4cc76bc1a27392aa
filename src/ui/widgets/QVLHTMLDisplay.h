#pragma once

#include <QCoroTask>
#include <QUrl>
#include <QWidget>
#include <functional>

class QTextBrowser;

// The one view of HTML in the application. It has no scroll bar of its own:
// it is as tall as its text, and the page around it scrolls. Tapped links go
// to openUrl.
class QVLHTMLDisplay : public QWidget
{
    Q_OBJECT
public:
    explicit QVLHTMLDisplay(const QString &html, QWidget *parent = nullptr);

    // Null gives ""; otherwise "\r", "\t" and "\n" are removed, in that order.
    // A "</br>" becomes "<br>".
    static QString cleanContent(const QString &html);
    // A telephone link written as a web link is dialled; "about:blank" is
    // ignored; only http, https, mailto and tel links reach the system, others
    // are logged and ignored. True when the system took the link.
    static QCoro::Task<bool> openUrl(QString url);
    // Where links go instead of the system; an empty function restores it.
    static void setUrlLauncherForTesting(std::function<bool(const QUrl &)> launcher);

    QTextBrowser *browser() const { return m_browser; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitHeight();

    QTextBrowser *m_browser;
    QString m_clickedHref;
};
