#pragma once

#include "network_controller.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;

// The first screen: signs in by itself with a remembered login, otherwise
// asks for e-mail and password.
class LoginPage : public QWidget
{
    Q_OBJECT
public:
    explicit LoginPage(QWidget *parent = nullptr);

    static const QRegularExpression &emailPattern();
    // The checks' messages; empty when the input passes.
    static QString checkEmail(const QString &text);
    static QString checkPassword(const QString &text);

    bool loading() const { return m_loading; }
    QCoro::Task<void> checkLogin();
    void attemptLogin();
    QCoro::Task<void> loginDone(LoginResult result, QString email, QString password, bool automatic);

private:
    void setLoading(bool loading);
    void goHome();
    // Shows or hides the line saying that sign-in cannot be remembered.
    void checkSecretStore();
    QCoro::Task<void> runLogin(QString email, QString password);

    QWidget *m_form;
    QWidget *m_progress;
    QLineEdit *m_email;
    QLineEdit *m_password;
    QLabel *m_emailError;
    QLabel *m_passwordError;
    QPushButton *m_button;
    QLabel *m_secretNotice;
    QPropertyAnimation *m_formAnimation;
    bool m_loading = true;
};
