/*
 * Draws a level as a coloured box, with a line of advice while the form is being edited. The
 * constructor builds the widgets once, and valueReplaced then fills them from the value held, both
 * at construction and after each syncValue that changes it. Colour and advice are static functions
 * of the level alone, and nothing here reports a change.
 */
#include "HazardField.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString levelText(const ombrel::Value &level)
{
    return level.isString() ? level.toStringValue() : level.isNull() ? QString() : level.toText();
}

} // namespace

HazardField::HazardField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                         QWidget *parent)
    : FormFieldWidget(std::move(definition), std::move(data), readOnly, std::move(onChanged), parent)
{
    m_box = new QFrame(this);
    m_box->setObjectName(QStringLiteral("hazardBox"));
    auto *column = new QVBoxLayout(m_box);
    column->setContentsMargins(12, 10, 12, 10);
    auto *row = new QHBoxLayout;
    m_title = new QLabel(this->definition()->title(), m_box);
    m_level = new QLabel(m_box);
    m_level->setObjectName(QStringLiteral("level"));
    m_level->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_title);
    row->addWidget(m_level, 1);
    column->addLayout(row);
    if (!readOnly) {
        m_advice = new QLabel(m_box);
        m_advice->setObjectName(QStringLiteral("advice"));
        m_advice->setWordWrap(true);
        column->addSpacing(20);
        column->addWidget(m_advice);
    }
    body()->addWidget(m_box);
    // The base constructor does not draw, so the first drawing happens here, once every widget
    // that valueReplaced touches exists.
    valueReplaced();
}

QColor HazardField::colourFor(const ombrel::Value &level)
{
    // Compared in lower case, so "High" and "HIGH" both give orange, while the box shows the text
    // as it was stored.
    const QString l = levelText(level).toLower();
    if (l == QLatin1String("low"))
        return QColor(0x4C, 0xAF, 0x50);
    if (l == QLatin1String("medium"))
        return QColor(0xFF, 0xC1, 0x07);
    if (l == QLatin1String("high"))
        return QColor(0xFF, 0x98, 0x00);
    if (l == QLatin1String("extreme"))
        return QColor(0xF4, 0x43, 0x36);
    return Qt::black;
}

QString HazardField::adviceFor(const ombrel::Value &level)
{
    const QString l = levelText(level);
    // No level gives no advice, and the label is then hidden. Any other text but "low", even an
    // unknown level, sends the user to the next page.
    if (l.isEmpty())
        return QString();
    if (l.toLower() == QLatin1String("low"))
        return QStringLiteral("No further action required. Please click submit to save a copy.");
    return QStringLiteral("Go to the next page to determine which controls are needed to manage this hazard.");
}

void HazardField::valueReplaced()
{
    const QColor colour = colourFor(data());
    QColor fill = colour;
    // A quarter of full opacity: for "low" the fill becomes #404caf50, with the alpha first, while
    // border and text keep the solid #4caf50.
    fill.setAlphaF(0.25);
    m_box->setStyleSheet(QStringLiteral("#hazardBox { background: %1; border: 2px solid %2; border-radius: 10px; }"
                                        "#hazardBox QLabel { color: %2; font-weight: 700; background: transparent; }")
                             .arg(fill.name(QColor::HexArgb), colour.name()));
    const QString level = levelText(data());
    m_level->setText(level);
    QFont big = m_level->font();
    big.setPixelSize(20);
    big.setBold(true);
    m_level->setFont(big);
    m_level->setAccessibleName(definition()->title() + QStringLiteral(": ") + level);
    if (m_advice) {
        m_advice->setText(adviceFor(data()));
        m_advice->setVisible(!m_advice->text().isEmpty());
    }
}
