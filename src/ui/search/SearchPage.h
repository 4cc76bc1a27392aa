#pragma once

#include "SubmissionSearch.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// Finds submissions of any form by a piece of text, again at every keystroke.
// Each result is a tile titled with its form's title, opening to the
// submission's read-only display with its actions.
class SearchPage : public QWidget
{
    Q_OBJECT
public:
    explicit SearchPage(QList<std::shared_ptr<const FormDefinition>> definitions, QWidget *parent = nullptr);

    QLineEdit *searchBox() const { return m_box; }
    const QList<SubmissionSearch::Hit> &hits() const { return m_hits; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void search();
    void addMoreTiles();

    SubmissionSearch m_search;
    QLineEdit *m_box;
    QScrollArea *m_scroll;
    QVBoxLayout *m_tiles = nullptr;
    QList<SubmissionSearch::Hit> m_hits;
    qsizetype m_shown = 0;
};
