#pragma once

#include <QDialog>
#include <QStringList>

// The pick-one dialog of UIUtil::selectFromSet: a button per name. Choosing
// name i finishes the dialog with firstChoice + i; "Cancel" rejects it.
class SelectListView : public QDialog
{
    Q_OBJECT
public:
    static constexpr int firstChoice = 100;

    explicit SelectListView(const QStringList &names, QWidget *parent = nullptr);
};
