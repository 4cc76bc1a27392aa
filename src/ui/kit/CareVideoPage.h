#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QMediaPlayer;
class QSlider;
class QStackedWidget;
class QToolButton;
class QVideoWidget;

// The care video of one card variant, played from the address in the
// settings care/video_<first letter of the variant>. Without a usable
// address the page shows "No video found" ("noVideo") and makes no player.
// Otherwise: "videoSurface" with "videoPosition" (slider, milliseconds),
// "playPauseButton" and "videoTime" under it; Space plays and pauses. A player
// failure replaces the picture with "videoError". Popping the page (or
// deleting it) stops and deletes the player.
class CareVideoPage : public QWidget
{
    Q_OBJECT
public:
    // `variant`: vesh, dask, lumo or kovel.
    explicit CareVideoPage(QString variant, QWidget *parent = nullptr);
    ~CareVideoPage() override;

    QString variant() const { return m_variant; }
    // The configured address for the variant, or "" when there is none.
    QString videoPath() const;
    bool noVideo() const { return m_noVideo; }
    // Null before loading starts, without a video and once released.
    QMediaPlayer *player() const;
    // The address as it may be logged: no query, fragment or user info.
    static QString redacted(const QUrl &url);

    void togglePlayback();
    // Stops the video and deletes the player; the page keeps its last picture.
    void release();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void initVideo(const QUrl &url);
    QWidget *getBody();
    QWidget *getNoVideo();
    void showFailure(const QString &message);
    void updateControls();

    QString m_variant;
    bool m_noVideo = false;
    bool m_started = false;
    QUrl m_url;
    QPointer<QMediaPlayer> m_player;
    QStackedWidget *m_screen = nullptr;
    QVideoWidget *m_surface = nullptr;
    QLabel *m_failure = nullptr;
    QSlider *m_position = nullptr;
    QToolButton *m_playPause = nullptr;
    QLabel *m_time = nullptr;
    bool m_watchingNavigator = false;
};
