#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

class ExpandableTile;

// The kit's illustrated induction and training sections for the trade of the
// signed-in business, each opening to show its picture and its points.
// Section n (from 1) is "section_<n>", with "sectionHeader_<n>" and, once
// opened, "sectionBody_<n>" holding "sectionPicture_<n>" and "sectionText_<n>".
class InductionTrainingPage : public QWidget
{
    Q_OBJECT
public:
    explicit InductionTrainingPage(QWidget *parent = nullptr);

    // The current member's type in lower case, "k" without a member or type.
    static QString memberKey();
    // The sections listed for `key`; a key the table does not know gets the
    // general workplace ("k") sections rather than an empty page.
    static QJsonArray sectionsFor(const QString &key);

    QList<ExpandableTile *> sections() const { return m_sections; }

private:
    QList<ExpandableTile *> getInfoCards();
    ExpandableTile *getSectionDisplay(const QJsonObject &section, int n);

    QList<ExpandableTile *> m_sections;
};
