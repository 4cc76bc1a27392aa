/*
 * Builds a page that shows whose property the kit is, from the current member's details. All of it
 * happens in the constructor: the title bar, then either blank space or a column of labels above a
 * bordered box of rows. The member is read once, so a page that is already built does not follow
 * later changes.
 */
#include "InfoPage.h"

#include "DatePattern.h"
#include "Member.h"
#include "Theme.h"
#include "TitleBar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

QString InfoPage::formatDate(const std::optional<ombrel::DateTime> &date)
{
    // No date gives an empty string that is not null, as the `text` helper does for missing
    // details.
    if (!date)
        return QString(QLatin1String(""));
    return ombrel::DatePattern::format(*date, QStringLiteral("EEEE, MMMM d, yyyy"));
}

InfoPage::InfoPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("infoPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new TitleBar(QString(), nullptr, this));
    const auto member = Member::getCurrent();
    if (!member) {
        // Takes up the remaining height, so that the title bar stays at the top.
        column->addStretch(1);
        return;
    }
    auto *content = new QWidget(this);
    auto *body = new QVBoxLayout(content);
    const auto text = [](const QString &v) { return v.isNull() ? QString(QLatin1String("")) : v; };
    const auto label = [content](const QString &t, const QString &name) {
        auto *l = new QLabel(t, content);
        l->setObjectName(name);
        return l;
    };
    QLabel *owner = label(QStringLiteral("This Work Kit is the property of"), QStringLiteral("infoHeading"));
    owner->setFont(Theme::titleFont(20));
    body->addWidget(owner);
    body->addSpacing(20);
    QLabel *business = label(text(member->businessName()), QStringLiteral("infoBusiness"));
    business->setFont(Theme::titleFont(18));
    body->addWidget(business);
    body->addSpacing(20);
    body->addWidget(label(text(member->addressLine1()), QStringLiteral("infoAddress1")));
    body->addWidget(label(text(member->addressLine2()), QStringLiteral("infoAddress2")));
    body->addWidget(label(text(member->city()), QStringLiteral("infoCity")));
    body->addSpacing(5);

    auto *box = new QFrame(content);
    box->setObjectName(QStringLiteral("infoBox"));
    // The selector keeps the border on the frame itself. QLabel derives from QFrame, so a rule on
    // that type would outline the labels inside as well.
    box->setStyleSheet(QStringLiteral("#infoBox { border: 1px solid #111111; }"));
    auto *lines = new QVBoxLayout(box);
    lines->setContentsMargins(10, 10, 10, 10);
    // The space is added even when a name is missing, so with both missing the value is a single
    // space.
    const QList<QPair<QString, QString>> rows{
        {QStringLiteral("H&S Manager"), text(member->firstName()) + u' ' + text(member->surname())},
        {QStringLiteral("Telephone"), text(member->phone())},
        {QStringLiteral("Issue Date"), formatDate(member->registrationDate())}};
    for (const auto &[name, value] : rows) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(name, box));
        row->addSpacing(20);
        // The stretch pushes the value to the right edge, while the spacing before it keeps a gap
        // of at least 20.
        row->addStretch(1);
        auto *v = new QLabel(value, box);
        // The caption goes in unchanged, as in "infoValue_Issue Date", so rewording a row also
        // renames its value label.
        v->setObjectName(QStringLiteral("infoValue_") + name);
        row->addWidget(v);
        lines->addLayout(row);
    }
    // With an alignment set, the box keeps its preferred width instead of filling the column.
    body->addWidget(box, 0, Qt::AlignHCenter);
    body->addStretch(1);
    column->addWidget(content, 1);
}
