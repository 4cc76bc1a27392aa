/*
 * Plays the video configured for a card variant, with a play button, a seek slider and a clock, or
 * shows a plain notice when no usable address is set. The constructor picks the address, then
 * getBody builds the surface and controls before initVideo attaches a player to them. Signals from
 * the player lead to updateControls, which works out the state of the controls afresh each time.
 * When the page is popped or destroyed, release tears the player down and clears m_player, which
 * the other methods test before using it.
 */
#include "CareVideoPage.h"

#include "Config.h"
#include "Navigator.h"
#include "Theme.h"
#include "TitleBar.h"
#include "log_manager.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QRegularExpression>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

// Whole seconds, rounded down, with minutes not split into hours: 65400 ms gives "1:05" and
// 3725000 ms gives "62:05". Negative times count as zero.
QString clockText(qint64 ms)
{
    const qint64 s = qMax<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Gives the user a short reason by kind of error; the backend's own text goes to the log instead.
QString failureText(QMediaPlayer::Error error)
{
    switch (error) {
    case QMediaPlayer::NetworkError: return QStringLiteral("The video could not be reached");
    case QMediaPlayer::FormatError: return QStringLiteral("This video's format cannot be played here");
    case QMediaPlayer::AccessDeniedError: return QStringLiteral("The video server refused access");
    case QMediaPlayer::ResourceError: return QStringLiteral("The video could not be loaded");
    default: return QStringLiteral("The video could not be played");
    }
}

} // namespace

CareVideoPage::CareVideoPage(QString variant, QWidget *parent) : QWidget(parent), m_variant(std::move(variant))
{
    setObjectName(QStringLiteral("careVideoPage"));
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TitleBar(QStringLiteral("Care Video"), nullptr, this));

    const QString path = videoPath();
    if (!path.isEmpty()) {
        m_url = QUrl(path);
        // Same rule as for every other outside address: a plain-http address
        // elsewhere could be swapped in transit.
        if (!ombrel::Config::isSecureOrLoopback(path)) {
            log_manager::logWarning(
                QStringLiteral("Care video not played: %1 is not https (plain http is allowed only for this machine)")
                    .arg(redacted(m_url)));
            // Clearing the address sends a refused one down the same path as a missing one, so no
            // player is made for it.
            m_url.clear();
        }
    }
    m_noVideo = m_url.isEmpty();
    // getBody has to run before initVideo, which hands its m_surface to the player. On the notice
    // page neither runs, so there are no controls or stack to use.
    column->addWidget(m_noVideo ? getNoVideo() : getBody(), 1);
    if (!m_noVideo)
        initVideo(m_url);
}

CareVideoPage::~CareVideoPage()
{
    // The child widgets still exist at this point, which matters because release ends by updating
    // the controls.
    release();
}

// The setting's key ends in the variant's first letter in lower case, so "dask" reads
// "care/video_d". Two variants with the same first letter would share a video.
QString CareVideoPage::videoPath() const
{
    if (m_variant.isEmpty())
        return QString();
    return ombrel::Config::global().value(QStringLiteral("care/video_") + m_variant.left(1).toLower());
}

QMediaPlayer *CareVideoPage::player() const
{
    return m_player;
}

// Drops the query, the fragment and any user name and password, leaving an address for the log
// that still tells which video was meant.
QString CareVideoPage::redacted(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

QWidget *CareVideoPage::getNoVideo()
{
    auto *label = new QLabel(QStringLiteral("No video found"), this);
    label->setObjectName(QStringLiteral("noVideo"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget *CareVideoPage::getBody()
{
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // A stack shows either the picture or the failure text. Which of them is current also tells
    // updateControls and togglePlayback whether playback has failed.
    m_screen = new QStackedWidget(body);
    m_surface = new QVideoWidget(m_screen);
    m_surface->setObjectName(QStringLiteral("videoSurface"));
    m_surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_failure = new QLabel(m_screen);
    m_failure->setObjectName(QStringLiteral("videoError"));
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    m_screen->addWidget(m_surface);
    m_screen->addWidget(m_failure);
    column->addWidget(m_screen, 1);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(10, 8, 10, 8);
    controls->setSpacing(10);
    m_playPause = new QToolButton(body);
    m_playPause->setObjectName(QStringLiteral("playPauseButton"));
    m_playPause->setIconSize({24, 24});
    m_playPause->setAutoRaise(true);
    connect(m_playPause, &QToolButton::clicked, this, &CareVideoPage::togglePlayback);
    m_position = new QSlider(Qt::Horizontal, body);
    m_position->setObjectName(QStringLiteral("videoPosition"));
    m_position->setAccessibleName(QStringLiteral("Position"));
    m_position->setRange(0, 0);
    // The slider counts in milliseconds, so these steps are 5 seconds and 1 second.
    m_position->setPageStep(5000);
    m_position->setSingleStep(1000);
    // sliderMoved comes only from the user's dragging, not from setValue, so the updates made
    // during playback do not cause seeks.
    connect(m_position, &QSlider::sliderMoved, this, [this](int ms) {
        if (m_player)
            m_player->setPosition(ms);
    });
    // Clicks on the groove and keys move the slider without dragging it.
    connect(m_position, &QSlider::actionTriggered, this, [this](int action) {
        // Drags are left to the handler above. sliderPosition is read because Qt emits
        // actionTriggered before the slider's value takes on the new position.
        if (m_player && action != QAbstractSlider::SliderMove)
            m_player->setPosition(m_position->sliderPosition());
    });
    m_time = new QLabel(clockText(0) + QStringLiteral(" / ") + clockText(0), body);
    m_time->setObjectName(QStringLiteral("videoTime"));
    controls->addWidget(m_playPause);
    controls->addWidget(m_position, 1);
    controls->addWidget(m_time);
    column->addLayout(controls);
    // No player exists yet, so this first call leaves the controls disabled.
    updateControls();
    return body;
}

void CareVideoPage::initVideo(const QUrl &url)
{
    m_player = new QMediaPlayer(this);
    // The audio output is a child of the player and is deleted with it in release.
    m_player->setAudioOutput(new QAudioOutput(m_player));
    m_player->setVideoOutput(m_surface);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (!m_player)
            return;
        // Starts playback by itself once, at the first loaded or buffered status. Without
        // m_started, a later buffered status could restart a video the user has paused.
        if (!m_started && (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)) {
            m_started = true;
            m_player->play();
        }
        updateControls();
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &CareVideoPage::updateControls);
    connect(m_player, &QMediaPlayer::durationChanged, this, &CareVideoPage::updateControls);
    connect(m_player, &QMediaPlayer::positionChanged, this, &CareVideoPage::updateControls);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &text) {
        if (error == QMediaPlayer::NoError)
            return;
        // The backend's text may quote the address with its query.
        QString reason = text;
        const QString shown = redacted(m_url);
        // The address may be quoted in readable or percent-encoded form, so both are replaced by
        // the shortened one.
        for (const QString &full : {m_url.toString(), QString::fromUtf8(m_url.toEncoded())})
            reason.replace(full, shown);
        // Then cuts from each "?" or "#" up to the next space or quote mark, for addresses quoted
        // in some other form: "clip.mp4?key=1 failed" becomes "clip.mp4 failed".
        static const QRegularExpression query(QStringLiteral("(\\?|#)[^\\s\"']*"));
        reason.replace(query, QString());
        log_manager::logError(QStringLiteral("Care video %1 not played: %2").arg(shown, reason));
        showFailure(failureText(error));
    });
    // Set last, so that the handlers above are connected before loading can report a status or an
    // error.
    m_player->setSource(url);
}

void CareVideoPage::showFailure(const QString &message)
{
    if (!m_failure)
        return;
    m_failure->setText(message);
    // The label has to be current before updateControls runs, since that is how it knows to
    // disable the controls. Nothing switches back to the surface, so a failure lasts as long as
    // the page.
    m_screen->setCurrentWidget(m_failure);
    updateControls();
}

void CareVideoPage::togglePlayback()
{
    // The player is tested first because the notice page, where Space also leads here, has no
    // stack to ask.
    if (!m_player || m_screen->currentWidget() == m_failure)
        return;
    if (m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->pause();
    else
        m_player->play();
}

// May be called repeatedly: popping the page releases the player, and the destructor's later call
// returns at once.
void CareVideoPage::release()
{
    if (!m_player)
        return;
    QMediaPlayer *player = m_player;
    // Cleared and disconnected before stopping, so that state changes during the shutdown do not
    // run this page's handlers on a player about to be deleted.
    m_player = nullptr;
    player->disconnect(this);
    player->pause();
    player->stop();
    player->setSource(QUrl());
    player->setVideoOutput(static_cast<QObject *>(nullptr));
    delete player;
    updateControls();
}

void CareVideoPage::updateControls()
{
    if (!m_playPause)
        return;
    // The order of these tests matters: usable is false without a player, which keeps the
    // expressions below from dereferencing it.
    const bool usable = m_player && m_screen->currentWidget() != m_failure;
    const bool playing = usable && m_player->playbackState() == QMediaPlayer::PlayingState;
    m_playPause->setEnabled(usable);
    m_position->setEnabled(usable && m_player->isSeekable());
    m_playPause->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    m_playPause->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_playPause->setToolTip(playing ? QStringLiteral("Pause (Space)") : QStringLiteral("Play (Space)"));
    if (!m_player)
        return;
    const qint64 duration = m_player->duration();
    const qint64 position = m_player->position();
    // The maximum goes first because a slider clamps its value to its range: 30000 set while the
    // maximum is still 0 would end up as 0. Both numbers are capped because the slider takes int
    // and the player reports 64-bit times.
    m_position->setMaximum(int(qMin<qint64>(duration, std::numeric_limits<int>::max())));
    // While the user holds the handle, playback must not pull it away.
    if (!m_position->isSliderDown())
        m_position->setValue(int(qMin<qint64>(position, std::numeric_limits<int>::max())));
    m_time->setText(clockText(position) + QStringLiteral(" / ") + clockText(duration));
}

void CareVideoPage::keyPressEvent(QKeyEvent *event)
{
    // Repeats from a held key are passed on, so holding Space does not flip between play and
    // pause.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        togglePlayback();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CareVideoPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The navigator is looked up on showing, when the page has been placed inside it, and the flag
    // keeps repeated showings from connecting twice. Releasing on the pop stops the sound without
    // waiting for the page to be deleted.
    if (!m_watchingNavigator) {
        if (Navigator *navigator = Navigator::of(this)) {
            m_watchingNavigator = true;
            connect(navigator, &Navigator::poppedPage, this, [this](QWidget *page) {
                if (page == this)
                    release();
            });
        }
    }
    // Space works at once, without a click on the page first.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

// Only pauses: the player keeps its position, and since showEvent does not start it again, the
// user resumes by hand.
void CareVideoPage::hideEvent(QHideEvent *event)
{
    // A page taken off screen stops playing; a minimised window keeps going.
    if (!event->spontaneous() && m_player && m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->pause();
    QWidget::hideEvent(event);
}
