#pragma once

#include <QWidget>

class QPushButton;
class QVariantAnimation;

// The trade's two-sided card of safety advice: front (page 0) and back
// (page 1), turned by dragging, by the arrow keys or by a click on the card.
// Pages are "careCardPage_0" and "careCardPage_1" (property "asset": the asset
// path), inside "careCardView"; the button is "playVideoButton".
class CareCard : public QWidget
{
    Q_OBJECT
public:
    // `variant`: vesh, dask, lumo or kovel.
    explicit CareCard(QString variant, QWidget *parent = nullptr);

    QString variant() const { return m_variant; }
    // The page shown, or being moved to.
    int currentSlide() const { return m_current; }
    // Where the card stands, in pages (fractions while it moves).
    double position() const { return m_position; }
    // The other side of the card.
    void changeSlide();
    void animateToSlide(int index);

signals:
    void slideChanged(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *getCareCard();
    QWidget *getImageCard(const QString &assetPath);
    void setPosition(double position);
    void openVideo();

    QString m_variant;
    QWidget *m_view = nullptr;
    QList<QWidget *> m_pages;
    QPushButton *m_playButton = nullptr;
    QVariantAnimation *m_animation = nullptr;
    int m_current = 0;
    double m_position = 0;
    // The press of a drag under way: where it began and the card's position then.
    QPointF m_pressAt;
    double m_pressPosition = 0;
    bool m_pressed = false;
    bool m_dragging = false;
};
