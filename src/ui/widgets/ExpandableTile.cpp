#include "ExpandableTile.h"
#include "LabelText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

ExpandableTile::ExpandableTile(const QString &title, Builder content, QWidget *parent)
    : QWidget(parent), m_builder(std::move(content)), m_title(title)
{
    setObjectName(QStringLiteral("tile"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_header = new QToolButton(this);
    m_header->setObjectName(QStringLiteral("tileHeader"));
    m_header->setAccessibleName(title);
    m_header->setToolTip(title);
    // Its width comes from the list, never from the title's length.
    m_header->setMinimumWidth(1);
    fitTitle();
    m_header->setCheckable(true);
    m_header->setAutoRaise(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setArrowType(Qt::RightArrow);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 12px 8px; border: none;"
                                           " border-bottom: 1px solid #e0e0e0; }"
                                           "QToolButton:focus { background: #e8ecf6; }"));
    m_header->installEventFilter(this);
    m_column->addWidget(m_header);
    connect(m_header, &QToolButton::toggled, this, &ExpandableTile::setExpanded);
}

void ExpandableTile::setNotUploaded(bool notUploaded)
{
    if (notUploaded && !m_mark) {
        // Inside the header, at its right end: a click on it opens the tile too.
        m_mark = new QLabel(QStringLiteral("not uploaded"), m_header);
        m_mark->setObjectName(QStringLiteral("notUploaded"));
        // Palette and font, not a style sheet: a list may show a hundred of
        // these at once, and each style sheet is parsed for its own widget.
        QPalette palette = m_mark->palette();
        palette.setColor(QPalette::WindowText, QColor(0xb4, 0x53, 0x09));
        m_mark->setPalette(palette);
        QFont font = m_mark->font();
        font.setPointSize(8);
        m_mark->setFont(font);
        m_mark->setToolTip(tr("Stored on this computer; it is uploaded when the server can be reached"));
        auto *row = new QHBoxLayout(m_header);
        row->setContentsMargins(8, 0, 8, 0);
        row->addStretch(1);
        row->addWidget(m_mark);
    }
    if (m_mark)
        m_mark->setVisible(notUploaded);
    m_header->setAccessibleName(notUploaded ? m_title + QStringLiteral(", not uploaded") : m_title);
    fitTitle();
}

void ExpandableTile::fitTitle()
{
    QString line = m_title;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.remove(QLatin1Char('\r'));
    // Hidden, it may have no width of its own yet: it is fitted when shown.
    // Eliding each tile of a new list at every step before that was most of
    // the time a list took to show.
    if (!m_header->isVisible()) {
        m_header->setText(literalLabel(line));
        return;
    }
    // The header's padding and arrow, and the mark when it shows.
    int room = m_header->width() - 16 - m_header->iconSize().width() - 12;
    if (m_mark && !m_mark->isHidden())
        room -= m_mark->sizeHint().width() + 16;
    const QString shown = m_header->fontMetrics().elidedText(line, Qt::ElideRight, qMax(room, 0));
    m_header->setText(literalLabel(shown));
}

bool ExpandableTile::isNotUploaded() const
{
    return m_mark && !m_mark->isHidden();
}

bool ExpandableTile::isExpanded() const
{
    return m_header->isChecked();
}

void ExpandableTile::setExpanded(bool expanded)
{
    if (m_header->isChecked() != expanded) {
        m_header->setChecked(expanded); // comes back here through toggled
        return;
    }
    m_header->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    if (expanded && !m_content && m_builder) {
        m_content = m_builder();
        m_content->setParent(this);
        m_column->addWidget(m_content);
    }
    if (m_content)
        m_content->setVisible(expanded);
}

bool ExpandableTile::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fitTitle();
    // Enter opens and closes a tile as Space does.
    if (watched == m_header && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_header->toggle();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
