/*
 * Runs the sign-in as a chain of coroutines on one page. The constructor schedules checkLogin(),
 * which tries a saved login or opens the form; attemptLogin() checks the typed input and starts
 * runLogin(). Both ways end in loginDone(), which decides between the home page and a message and
 * then reopens the form. setLoading() drives the progress bar, the form's animation and m_loading,
 * the flag that keeps a second attempt from starting. The page can be destroyed at any suspension,
 * so each coroutine holds a QPointer to it and tests that before touching members again.
 */
#include "LoginPage.h"

#include "Navigator.h"
#include "Ombrel.h"
#include "StackTrace.h"
#include "Theme.h"
#include "UIUtil.h"
#include "log_manager.h"
#include "startup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLineEdit *roundedInput(const QString &hint, const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    edit->setAccessibleName(hint);
    edit->setMinimumWidth(300);
    edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #8a8fa3; border-radius: 16px; padding: 8px 14px; }"));
    return edit;
}

// Starts hidden, so the layout gives it no room until attemptLogin() has a message to show.
QLabel *errorLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setStyleSheet(QStringLiteral("color: #b00020;"));
    label->hide();
    return label;
}

} // namespace

// Built on the first call and kept, so later checks do not compile the expression again.
const QRegularExpression &LoginPage::emailPattern()
{
    static const QRegularExpression pattern(QStringLiteral("[a-zA-Z0-9+._%-+]{1,256}\\@")
                                            + QStringLiteral("[a-zA-Z0-9][a-zA-Z0-9\\-]{0,64}")
                                            + QStringLiteral("(\\.[a-zA-Z0-9][a-zA-Z0-9\\-]{0,25})+"));
    return pattern;
}

QString LoginPage::checkEmail(const QString &text)
{
    return emailPattern().match(text).hasMatch() ? QString() : QStringLiteral("A valid email is required");
}

QString LoginPage::checkPassword(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("A password is required") : QString();
}

LoginPage::LoginPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loginPage"));
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);

    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("loginLogo"));
    logo->setAccessibleName(tr("Quillon"));
    const QPixmap pixmap(Theme::assetPath(QStringLiteral("logo.png")));
    // Without the image file the label stays empty and the page still works; its accessible name
    // remains.
    if (!pixmap.isNull())
        logo->setPixmap(pixmap.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);
    outer->addWidget(logo);

    auto *bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("loginProgress"));
    // Equal minimum and maximum make the bar a busy indicator, as the length of a sign-in is
    // unknown.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(300);
    m_progress = bar;
    outer->addWidget(bar, 0, Qt::AlignHCenter);

    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("loginForm"));
    auto *form = new QVBoxLayout(m_form);
    m_email = roundedInput(QStringLiteral("Email"), QStringLiteral("emailInput"), m_form);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_emailError = errorLabel(QStringLiteral("emailError"), m_form);
    m_password = roundedInput(QStringLiteral("Password"), QStringLiteral("passwordInput"), m_form);
    m_password->setEchoMode(QLineEdit::Password);
    m_passwordError = errorLabel(QStringLiteral("passwordError"), m_form);
    m_button = new QPushButton(QStringLiteral("Log In"), m_form);
    m_button->setObjectName(QStringLiteral("loginButton"));
    m_button->setProperty("raised", true);
    m_button->setDefault(true);
    form->addWidget(m_email);
    form->addWidget(m_emailError);
    form->addWidget(m_password);
    form->addWidget(m_passwordError);
    form->addWidget(m_button, 0, Qt::AlignHCenter);
    outer->addWidget(m_form, 0, Qt::AlignHCenter);
    m_secretNotice = new QLabel(
        QStringLiteral("Sign-in cannot be remembered on this computer: no secret store is available."), this);
    m_secretNotice->setObjectName(QStringLiteral("secretStoreNotice"));
    m_secretNotice->setWordWrap(true);
    m_secretNotice->setAlignment(Qt::AlignCenter);
    m_secretNotice->setFixedWidth(360);
    m_secretNotice->setStyleSheet(QStringLiteral("color: #5c4300;"));
    m_secretNotice->hide();
    // Centred by stretches, not by alignment: an aligned item would be given the
    // height of its text wrapped to the whole page's width, and lose lines.
    auto *noticeRow = new QHBoxLayout;
    noticeRow->addStretch(1);
    noticeRow->addWidget(m_secretNotice);
    noticeRow->addStretch(1);
    outer->addLayout(noticeRow);
    outer->addStretch(2);
    setTabOrder(m_email, m_password);
    setTabOrder(m_password, m_button);

    connect(m_email, &QLineEdit::returnPressed, m_password, qOverload<>(&QWidget::setFocus));
    connect(m_password, &QLineEdit::returnPressed, this, &LoginPage::attemptLogin);
    connect(m_button, &QPushButton::clicked, this, &LoginPage::attemptLogin);

    // The form opens and closes over 500 ms; the progress shows while it is closed.
    m_formAnimation = new QPropertyAnimation(m_form, "maximumHeight", this);
    m_formAnimation->setDuration(500);
    // Once open, the form grows with what it shows (the error lines under the boxes).
    connect(m_formAnimation, &QPropertyAnimation::finished, this, [this] {
        // Lifts the limit after opening only. After closing, the maximum must stay at the
        // animation's end value of 0, or the form would spring open again.
        if (!m_loading)
            m_form->setMaximumHeight(QWIDGETSIZE_MAX);
    });
    // The form starts closed and hidden; the first setLoading(false) shows it, so a saved login
    // can go through without the boxes appearing.
    m_form->setMaximumHeight(0);
    m_form->hide();

    // Runs once control is back in the event loop, after the constructor has finished, so the
    // window can come up before any sign-in work starts.
    QTimer::singleShot(0, this, [this] { QCoro::connect(checkLogin(), this, [] {}); });
}

void LoginPage::checkSecretStore()
{
    QCoro::connect(network_controller::canRememberLogin(), this,
                   [this](bool remembered) { m_secretNotice->setVisible(!remembered); });
}

void LoginPage::setLoading(bool loading)
{
    m_loading = loading;
    m_progress->setVisible(loading);
    // Stops a run still in progress before its start and end values are replaced.
    m_formAnimation->stop();
    // Enabled first: a disabled box cannot take the focus.
    m_form->setEnabled(!loading);
    if (loading) {
        // Closing starts from the present height, so a form that is only partly open does not jump
        // to full size first.
        m_formAnimation->setStartValue(m_form->height());
        m_formAnimation->setEndValue(0);
    } else {
        m_form->show();
        m_formAnimation->setStartValue(0);
        // The size hint counts the error labels that are visible now, so the end height fits what
        // the form shows at this moment.
        m_formAnimation->setEndValue(m_form->sizeHint().height());
        // What the user types next after a failed sign-in lands in the e-mail box.
        m_email->setFocus();
    }
    m_formAnimation->start();
}

QCoro::Task<void> LoginPage::checkLogin()
{
    // Becomes null when the page is destroyed during a co_await; "this" itself would give no sign
    // of that.
    QPointer<LoginPage> self(this);
    setLoading(true);
    co_await startup::storeReady();
    if (!self)
        co_return;
    // After the first frame: asking the secret store wakes D-Bus and costs time.
    checkSecretStore();
    // With a saved login the form is left closed here, because loginDone() calls setLoading(false)
    // itself. Without one, the code below opens the form.
    if (co_await network_controller::loginSaved()) {
        const LoginResult result = co_await network_controller::autoLogin();
        // Nothing was typed, so e-mail and password are empty and the last argument marks the
        // sign-in as automatic.
        if (self)
            co_await loginDone(result, QString(), QString(), true);
        co_return;
    }
    if (self)
        setLoading(false);
}

// Evaluates both checks before returning, so two bad boxes show two messages at once. The messages
// are refreshed even while a sign-in is running, but m_loading then stops a second one.
void LoginPage::attemptLogin()
{
    const QString emailProblem = checkEmail(m_email->text());
    const QString passwordProblem = checkPassword(m_password->text());
    m_emailError->setText(emailProblem);
    m_emailError->setVisible(!emailProblem.isEmpty());
    m_passwordError->setText(passwordProblem);
    m_passwordError->setVisible(!passwordProblem.isEmpty());
    if (!emailProblem.isEmpty() || !passwordProblem.isEmpty() || m_loading)
        return;
    setLoading(true);
    // Moves the focus to the page itself, since setLoading(true) has just disabled the boxes.
    setFocus();
    QCoro::connect(runLogin(m_email->text(), m_password->text()), this, [] {});
}

// Takes the texts by value: the coroutine outlives the temporaries passed by attemptLogin(), and
// loginDone() empties the boxes while the copies are still needed.
QCoro::Task<void> LoginPage::runLogin(QString email, QString password)
{
    QPointer<LoginPage> self(this);
    const LoginResult result = co_await network_controller::login(email, password, false);
    if (self)
        co_await loginDone(result, email, password, false);
}

// Common end of typed and automatic sign-ins. Clears both boxes whatever the result, then opens
// the home page or shows the result's message for four seconds.
QCoro::Task<void> LoginPage::loginDone(LoginResult result, QString email, QString password, bool automatic)
{
    QPointer<LoginPage> self(this);
    try {
        m_email->clear();
        m_password->clear();
        // Starts from the server's answer. Only an unreachable server together with a database
        // version of 1 or more leads to the offline question; at version 0 the user stays here and
        // sees the message.
        bool home = result.success;
        // Refused credentials never open the local data; an unreachable server
        // does when the login matches the remembered one.
        if (!home && result.outcome == LoginResult::Outcome::unreachable && ombrel::Ombrel::getDataBaseVersion() >= 1)
            home = co_await network_controller::mayOpenOffline(email, password, automatic);
        // mayOpenOffline() may have suspended, so the page is tested again before its members are
        // used.
        if (!self)
            co_return;
        // The sign-in may just have found that its password could not be kept.
        checkSecretStore();
        if (home)
            goHome();
        else
            UIUtil::showMessage(this, result.message, std::chrono::seconds(4));
    } catch (const std::exception &e) {
        // The exception ends here, so the code below still runs and the user is not left with a
        // closed form.
        log_manager::logError(QStringLiteral("login done error"));
        log_manager::logError(QString::fromUtf8(e.what()), ombrel::currentStackTrace(1));
    }
    // Reached after success as well: the page is no longer marked as loading once the home page
    // has been requested.
    if (self)
        setLoading(false);
}

void LoginPage::goHome()
{
    // The push is started but not awaited, so loginDone() carries on at once. The name must match
    // a route given to Navigator::setRoutes().
    if (Navigator *navigator = Navigator::of(this))
        QCoro::connect(navigator->pushNamed(QStringLiteral("home-page")), this, [] {});
}
