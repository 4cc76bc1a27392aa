#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;

// A titled row that opens to show its content. The content is built the
// first time the tile opens, so a list of thousands stays quick. A long title
// is elided to the width the list gives it (whole in the tooltip and the
// accessible name), so it never makes the list wider than its window.
class ExpandableTile : public QWidget
{
    Q_OBJECT
public:
    using Builder = std::function<QWidget *()>;

    ExpandableTile(const QString &title, Builder content, QWidget *parent = nullptr);

    bool isExpanded() const;
    void setExpanded(bool expanded);
    QToolButton *header() const { return m_header; }
    // The whole title, as given (the header shows it elided).
    QString title() const { return m_title; }
    // Marks a record (or a group holding one) that the server has not received.
    void setNotUploaded(bool notUploaded);
    bool isNotUploaded() const;
    // Null until the tile was first opened.
    QWidget *content() const { return m_content; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The title on one line, elided to the header's width.
    void fitTitle();

    QToolButton *m_header;
    QLabel *m_mark = nullptr;
    QString m_title;
    QVBoxLayout *m_column;
    Builder m_builder;
    QWidget *m_content = nullptr;
};
