#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

// Small shared pieces of interface. Every dialog here is window-modal to the
// window of `context` and completes when it closes; closing it other than by
// its buttons (Escape, the window's close button) gives none.
class UIUtil
{
public:
    static QCoro::Task<std::optional<bool>> alertDialog(QWidget *context, QString title, QString message,
                                                        std::optional<QString> negative = QStringLiteral("no"),
                                                        QString positive = QStringLiteral("yes"));
    static void showMessage(QWidget *context, const QString &text,
                            std::chrono::milliseconds duration = std::chrono::seconds(4));
    // None on "Cancel"; the list in its new order on "Save".
    static QCoro::Task<std::optional<QList<QVariant>>> showReorderPopup(
        QWidget *context, QList<QVariant> list, std::function<QWidget *(const QVariant &)> rowBuilder);
    // The index of the chosen name; none on "Cancel".
    static QCoro::Task<std::optional<int>> selectFromSet(QWidget *context, QStringList names);

    // Opens `dialog` window-modal to the window of `context` (never a nested
    // event loop) and completes with its result code when it finishes; 0
    // (rejected) when it is dismissed or destroyed. The dialog is deleted
    // later, after the caller has resumed. Test answers (DialogHooks) apply.
    static QCoro::Task<int> openDialog(QWidget *context, QDialog *dialog);
};
