#pragma once

#include "Glyphs.h"

#include <QIcon>
#include <QList>
#include <QWidget>
#include <optional>

class QStackedWidget;
class QToolButton;

// The first-run introduction: five slides, swiped with the mouse, the arrow
// keys (Enter goes on, and closes after the last) or the dots, and "Skip" to
// close.
class IntroSlidesPage : public QWidget
{
    Q_OBJECT
public:
    struct IntroContent
    {
        std::optional<QString> heading;
        QString text;
        std::optional<Glyphs::Glyph> icon;
    };
    using IntroPage = QList<IntroContent>;

    explicit IntroSlidesPage(QWidget *parent = nullptr);
    static QList<IntroPage> getPages();
    int current() const;
    void showSlide(int index);
    void skip();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QWidget *getContent(const IntroContent &item);
    QStackedWidget *m_slides;
    QList<QToolButton *> m_dots;
    int m_pressX = -1;
};
