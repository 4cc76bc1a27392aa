#pragma once

#include "FormDefinition.h"
#include "QVLFormSubmission.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// A form's stored submissions as expandable tiles, grouped by title when the
// form asks for it, with a refresh button, the form's introduction and, for
// registers, the export of the whole list.
class SubmissionPage : public QWidget
{
    Q_OBJECT
public:
    using TitleFunction = std::function<QString(SubmissionPtr submission)>;

    SubmissionPage(std::shared_ptr<const FormDefinition> definition, TitleFunction titleFunction,
                   QWidget *parent = nullptr);

    // Reads the form's submissions again and shows them.
    void load();
    QCoro::Task<void> refresh();

    bool isLoaded() const { return m_submissions.has_value(); }
    bool isRefreshing() const { return m_refreshing; }
    const SubmissionList &submissions() const;
    // The titles of the tiles now shown, in order (groups or submissions).
    QStringList tileTitles() const;

signals:
    void loaded();

private:
    void rebuild();
    // `count` tiles more, or a batch.
    void addMoreTiles(qsizetype count = 0);
    QWidget *buildExportRow();
    // The export row again, with its spinner or its actions.
    void showExportRow();
    QCoro::Task<void> exportAll(bool download);

    std::shared_ptr<const FormDefinition> m_definition;
    TitleFunction m_titleFunction;
    std::optional<SubmissionList> m_submissions;
    bool m_refreshing = false;
    bool m_exporting = false;
    QStackedWidget *m_body;
    QScrollArea *m_scroll;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_tiles = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QWidget *m_exportRow = nullptr;
    // Tiles are made a batch at a time as the list is scrolled towards its end.
    QList<std::pair<QString, SubmissionList>> m_groups;
    qsizetype m_shown = 0;
};
