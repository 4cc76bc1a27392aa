#include "DateField.h"

#include "DateFieldDef.h"
#include "DatePattern.h"
#include "StackTrace.h"
#include "Theme.h"
#include "UIUtil.h"
#include "date_utils.h"
#include "log_manager.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

using ombrel::DateTime;
using ombrel::Value;

namespace {

QIcon kindIcon(InputType type)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 3));
    p.setBrush(Qt::NoBrush);
    if (type == InputType::time) {
        p.drawEllipse(QRectF(5, 5, 30, 30));
        p.drawLine(QPointF(20, 20), QPointF(20, 11));
        p.drawLine(QPointF(20, 20), QPointF(27, 24));
        return QIcon(pixmap);
    }
    p.drawRoundedRect(QRectF(5, 8, 30, 27), 3, 3);
    p.drawLine(QPointF(5, 16), QPointF(35, 16));
    p.drawLine(QPointF(13, 4), QPointF(13, 11));
    p.drawLine(QPointF(27, 4), QPointF(27, 11));
    if (type == InputType::both) {
        p.setBrush(QColor(0x55, 0x55, 0x55));
        p.drawRect(QRectF(12, 21, 7, 7));
    }
    return QIcon(pixmap);
}

QPushButton *dialogButton(const QString &label, QWidget *parent)
{
    auto *b = new QPushButton(label, parent);
    b->setObjectName(QStringLiteral("dialogButton_") + label);
    b->setAutoDefault(false);
    return b;
}

// "Cancel" and "OK" at the foot of a picker; Enter means OK.
void addAnswers(QDialog *dialog, QVBoxLayout *column)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = dialogButton(QStringLiteral("Cancel"), dialog);
    QPushButton *ok = dialogButton(QStringLiteral("OK"), dialog);
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
}

// A calendar with a box to type the date into; the box and calendar follow each other.
class DatePickerDialog : public QDialog
{
public:
    DatePickerDialog(const QDate &start, QWidget *parent = nullptr) : QDialog(parent)
    {
        setObjectName(QStringLiteral("datePicker"));
        setWindowTitle(tr("Choose a date"));
        const QDate first(1900, 1, 1);
        const QDate last(2100, 1, 1);
        auto *column = new QVBoxLayout(this);
        m_edit = new QDateEdit(this);
        m_edit->setObjectName(QStringLiteral("dateBox"));
        m_edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        m_edit->setDateRange(first, last);
        m_edit->setDate(start);
        m_edit->setAccessibleName(tr("Date"));
        column->addWidget(m_edit);
        m_calendar = new QCalendarWidget(this);
        m_calendar->setObjectName(QStringLiteral("calendar"));
        m_calendar->setDateRange(first, last);
        m_calendar->setSelectedDate(start);
        m_calendar->setGridVisible(true);
        column->addWidget(m_calendar);
        connect(m_edit, &QDateEdit::dateChanged, m_calendar, &QCalendarWidget::setSelectedDate);
        connect(m_calendar, &QCalendarWidget::selectionChanged, this,
                [this] { m_edit->setDate(m_calendar->selectedDate()); });
        connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
        addAnswers(this, column);
        m_calendar->setFocus();
    }
    QDate date()
    {
        // Whatever was typed last counts, even if the box still has the focus.
        m_edit->interpretText();
        return m_edit->date();
    }

private:
    QDateEdit *m_edit;
    QCalendarWidget *m_calendar;
};

class TimePickerDialog : public QDialog
{
public:
    TimePickerDialog(const QTime &start, QWidget *parent = nullptr) : QDialog(parent)
    {
        setObjectName(QStringLiteral("timePicker"));
        setWindowTitle(tr("Choose a time"));
        auto *column = new QVBoxLayout(this);
        m_edit = new QTimeEdit(start, this);
        m_edit->setObjectName(QStringLiteral("timeBox"));
        m_edit->setDisplayFormat(QStringLiteral("HH:mm"));
        m_edit->setAccessibleName(tr("Time"));
        QFont f = m_edit->font();
        f.setPointSize(f.pointSize() * 2);
        m_edit->setFont(f);
        column->addWidget(m_edit);
        addAnswers(this, column);
        m_edit->setFocus();
    }
    QTime time()
    {
        m_edit->interpretText();
        return m_edit->time();
    }

private:
    QTimeEdit *m_edit;
};

QString editingText(const std::optional<DateTime> &value, InputType type)
{
    return value ? ombrel::DatePattern::format(*value, DateFieldDef::pattern(type)) : QString();
}

} // namespace

DateField::DateField(FieldDefPtr definition, Value data, bool readOnly, OnChanged onChanged, QWidget *parent)
    : FormFieldWidget(std::move(definition), std::move(data), readOnly, std::move(onChanged), parent)
{
    decodeText();
    const InputType type = inputType();
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *icon = new QLabel(this);
    icon->setPixmap(kindIcon(type).pixmap(24, 24));
    row->addWidget(icon, 0, readOnly ? Qt::AlignVCenter : Qt::AlignBottom);
    if (readOnly) {
        m_text = new QLabel(this);
        m_text->setObjectName(QStringLiteral("text"));
        row->addWidget(m_text, 1);
    } else {
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        auto *title = new QLabel(this->definition()->title(), this);
        title->setWordWrap(true);
        column->addWidget(title);
        m_box = new QPushButton(this);
        m_box->setObjectName(QStringLiteral("dateBox"));
        m_box->setAutoDefault(false);
        m_box->setCursor(Qt::PointingHandCursor);
        m_box->setAccessibleName(this->definition()->title());
        errorShown(false);
        title->setBuddy(m_box);
        connect(m_box, &QPushButton::clicked, this, [this] { QCoro::connect(pick(), this, [] {}); });
        column->addWidget(m_box);
        row->addLayout(column, 1);
    }
    body()->addLayout(row);
    valueReplaced();
}

InputType DateField::inputType() const
{
    return std::static_pointer_cast<const DateFieldDef>(definition())->inputType();
}

std::optional<DateTime> DateField::read(const Value &value, InputType type)
{
    if (value.isDateTime())
        return value.toDateTime();
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toStringValue();
    if (auto shown = ombrel::DatePattern::parse(text, DateFieldDef::pattern(type)))
        return shown;
    return DateTime::parseIso(text);
}

QString DateField::readOnlyText(const Value &value, InputType type)
{
    const std::optional<DateTime> when = read(value, type);
    if (!when)
        return value.isString() && !value.toStringValue().isEmpty() ? value.toStringValue() : QStringLiteral("-");
    switch (type) {
    case InputType::date:
        return date_utils::date().format(*when);
    case InputType::time:
        return date_utils::time().format(*when);
    case InputType::both:
        break;
    }
    return date_utils::both().format(*when);
}

std::optional<QString> DateField::validationError() const
{
    if (definition()->required() && (data().isNull() || (data().isString() && data().toStringValue().isEmpty())))
        return QStringLiteral("Please enter some text");
    return std::nullopt;
}

void DateField::decodeText()
{
    if (!data().isString())
        return;
    if (const auto when = read(data(), inputType())) {
        setData(Value(*when));
        return;
    }
    // Unreadable older text is shown as it is rather than lost.
    const QString text = data().toStringValue();
    log_manager::logError(QStringLiteral("error getting date time"));
    log_manager::logError(QStringLiteral("Invalid date format: ") + text, ombrel::currentStackTrace(1));
}

void DateField::valueReplaced()
{
    decodeText();
    if (m_text) {
        m_text->setText(readOnlyText(data(), inputType()));
        return;
    }
    const std::optional<DateTime> when = read(data(), inputType());
    m_box->setText(when ? editingText(when, inputType()) : data().toStringValue());
}

void DateField::errorShown(bool failed)
{
    if (!m_box)
        return;
    m_box->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px 8px; border: 1px solid %1;"
                                        " border-radius: 4px; background: white; min-height: 20px; }"
                                        "QPushButton:focus { border: 2px solid %2; }")
                             .arg(failed ? QStringLiteral("#d32f2f") : QStringLiteral("#9e9e9e"),
                                  Theme::primary().name()));
}

QCoro::Task<void> DateField::pick()
{
    QPointer<DateField> self(this);
    const InputType type = inputType();
    const std::optional<DateTime> current = read(data(), type);
    const QDateTime now = QDateTime::currentDateTime();
    QDate day = current && current->year() >= 1900 ? current->toQDateTime().date() : now.date();
    if (type != InputType::time) {
        auto *dialog = new DatePickerDialog(day.isValid() ? day : now.date());
        const int result = co_await UIUtil::openDialog(this, dialog);
        if (!self || result != QDialog::Accepted)
            co_return;
        day = dialog->date();
    }
    QTime time(0, 0);
    if (type != InputType::date) {
        const QTime start = current ? current->toQDateTime().time() : now.time();
        auto *dialog = new TimePickerDialog(QTime(start.hour(), start.minute()));
        const int result = co_await UIUtil::openDialog(this, dialog);
        if (!self || result != QDialog::Accepted)
            co_return;
        time = dialog->time();
    }
    DateTime picked;
    if (type == InputType::time)
        picked = DateTime::local(0, 1, 1, time.hour(), time.minute());
    else
        picked = DateTime::local(day.year(), day.month(), day.day(), time.hour(), time.minute());
    report(Value(picked));
    valueReplaced();
}
