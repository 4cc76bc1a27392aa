/*
 * Builds one flat button per name in a scrolling column, with Cancel below it. A click ends the
 * dialog with a result code that carries the index, and the caller subtracts firstChoice to get it
 * back.
 */
#include "SelectListView.h"
#include "LabelText.h"

#include "RoundButton.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

SelectListView::SelectListView(const QStringList &names, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("selectListView"));
    setWindowTitle(tr("Choose calander to use"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 12);

    auto *heading = new QLabel(tr("Choose calander to use"), this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    QFont f = heading->font();
    f.setPixelSize(20);
    f.setBold(true);
    heading->setFont(f);
    column->addWidget(heading);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    for (int i = 0; i < names.size(); ++i) {
        auto *b = new QPushButton(literalLabel(names.at(i)), list);
        b->setObjectName(QStringLiteral("dialogButton_") + names.at(i));
        b->setFlat(true);
        b->setAutoDefault(false);
        // Starting at 100 keeps the codes clear of QDialog's own 0 for rejected and 1 for
        // accepted: the third name, i = 2, gives 102.
        connect(b, &QPushButton::clicked, this, [this, i] { done(firstChoice + i); });
        rows->addWidget(b);
    }
    // Takes up the spare height, so that a few names stay together at the top.
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    QPushButton *cancel = RoundButton::roundedButton(tr("Cancel"), [this] { reject(); });
    cancel->setObjectName(QStringLiteral("dialogButton_Cancel"));
    column->addWidget(cancel, 0, Qt::AlignCenter);
}
