/*
 * Edits or shows a date, a time of day or both. The constructor turns readable text data into a
 * date-time, builds either a label or a line edit with a picker button, and fills it through
 * valueReplaced. Typed text goes through commitPendingInput, which reads it with readTyped; picked
 * values come from pick, which opens the calendar and the time dialog one after the other. Both
 * hand the new value to report. m_unreadable marks a box whose text was refused while the held
 * value stayed, and validationError fails as long as it is set.
 */
#include "DateField.h"
#include "LabelText.h"

#include "DateFieldDef.h"
#include "DatePattern.h"
#include "StackTrace.h"
#include "Theme.h"
#include "UIUtil.h"
#include "date_utils.h"
#include "log_manager.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

using ombrel::DateTime;
using ombrel::Value;

namespace {

// Draws a clock face for a time and a calendar page for the other kinds; a filled day square tells
// a date with a time from a plain date. Drawn at 40 by 40 and scaled down where it is used.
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
    // Push buttons in a dialog are auto-default, so a focused Cancel would answer Enter. With that
    // off, Enter goes to the button that addAnswers makes the default.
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

// The picker writes and reads its box with this one format, so 5 March 2024 goes in as 2024-03-05
// and reads back as the same day. qtPattern uses it for date-only fields too.
const QString dayFormat = QStringLiteral("yyyy-MM-dd");

// A calendar with a box to type the date into; the box and calendar follow each other.
// The box is plain text, read whole: a date edit's sections kept the old year
// when a whole new date was typed over a selection.
class DatePickerDialog : public QDialog
{
public:
    DatePickerDialog(const QDate &start, QWidget *parent = nullptr) : QDialog(parent)
    {
        setObjectName(QStringLiteral("datePicker"));
        setWindowTitle(tr("Choose a date"));
        auto *column = new QVBoxLayout(this);
        m_edit = new QLineEdit(start.toString(dayFormat), this);
        m_edit->setObjectName(QStringLiteral("dateBox"));
        m_edit->setPlaceholderText(dayFormat);
        m_edit->setAccessibleName(tr("Date"));
        column->addWidget(m_edit);
        m_calendar = new QCalendarWidget(this);
        m_calendar->setObjectName(QStringLiteral("calendar"));
        m_calendar->setDateRange(first, last);
        // Set before selectionChanged is connected, so choosing the start day does not touch the
        // box.
        m_calendar->setSelectedDate(start);
        m_calendar->setGridVisible(true);
        column->addWidget(m_calendar);
        // textEdited comes from the user's typing and not from setText, so the calendar writing
        // into the box does not loop back here. A half-typed date leaves the calendar where it
        // was.
        connect(m_edit, &QLineEdit::textEdited, this, [this] {
            if (const QDate typed = typedDate(); typed.isValid())
                m_calendar->setSelectedDate(typed);
        });
        connect(m_calendar, &QCalendarWidget::selectionChanged, this, [this] {
            // The calendar following the box must not rewrite what is being typed.
            if (typedDate() != m_calendar->selectedDate())
                m_edit->setText(m_calendar->selectedDate().toString(dayFormat));
        });
        connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
        addAnswers(this, column);
        m_calendar->setFocus();
    }
    // The typed date; outside the calendar's range or unreadable, the calendar's.
    QDate date() const
    {
        const QDate typed = typedDate();
        return typed.isValid() ? typed : m_calendar->selectedDate();
    }

private:
    QDate typedDate() const
    {
        // Unreadable text gives a null date, which compares below any real one, so the range test
        // turns it away together with days such as 1899-12-31. Callers need to check only isValid.
        const QDate typed = QDate::fromString(m_edit->text().trimmed(), dayFormat);
        return typed >= first && typed <= last ? typed : QDate();
    }

    // Both ends are included. The calendar and typedDate share these limits, so the two cannot
    // disagree about which days may be chosen.
    const QDate first{1900, 1, 1};
    const QDate last{2100, 1, 1};
    QLineEdit *m_edit;
    QCalendarWidget *m_calendar;
};

// Asks for hours and minutes on a 24-hour clock, in type twice the usual size. The display format
// has no seconds, so the start time should come without them, as pick passes it.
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
        // Digits just typed may not have reached the edit's value yet; this makes the value catch
        // up before it is read.
        m_edit->interpretText();
        return m_edit->time();
    }

private:
    QTimeEdit *m_edit;
};

// Gives the box's text for a held value in the definition's own pattern, or an empty text without
// one. commitPendingInput compares against it to tell whether the user changed anything.
QString editingText(const std::optional<DateTime> &value, InputType type)
{
    return value ? ombrel::DatePattern::format(*value, DateFieldDef::pattern(type)) : QString();
}

// The editing pattern in Qt's letters, for reading what is typed into the box.
QString qtPattern(InputType type)
{
    switch (type) {
    case InputType::date:
        return dayFormat;
    case InputType::time:
        return QStringLiteral("HH:mm");
    case InputType::both:
        break;
    }
    // Reads text such as "Tuesday, March 5, 2024 at 2:30PM". The quotes keep "at" literal; without
    // them its first letter would be taken for an AM/PM marker.
    return QStringLiteral("dddd, MMMM d, yyyy 'at' h:mmAP");
}

// Names the same form as the placeholder, so a refused time asks "Please enter the time as HH:mm".
QString unreadableMessage(InputType type)
{
    return (type == InputType::both ? QStringLiteral("Please enter the date and time as ")
            : type == InputType::time ? QStringLiteral("Please enter the time as ")
                                      : QStringLiteral("Please enter the date as ")) +
           DateField::placeholder(type);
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
        auto *title = new QLabel(literalLabel(this->definition()->title()), this);
        title->setWordWrap(true);
        column->addWidget(title);
        auto *entry = new QHBoxLayout;
        entry->setSpacing(4);
        m_box = new QLineEdit(this);
        m_box->setObjectName(QStringLiteral("dateBox"));
        m_box->setPlaceholderText(placeholder(type));
        m_box->setAccessibleName(this->definition()->title());
        // Gives the box its resting border. It must follow the creation of m_box, because
        // errorShown does nothing without one.
        errorShown(false);
        title->setBuddy(m_box);
        // Fires on Enter and when the box loses the focus, so text is judged once it is finished
        // and not at each key.
        connect(m_box, &QLineEdit::editingFinished, this, &DateField::commitPendingInput);
        entry->addWidget(m_box, 1);
        auto *open = new QToolButton(this);
        open->setObjectName(QStringLiteral("pickButton"));
        open->setIcon(kindIcon(type));
        open->setIconSize({20, 20});
        open->setAutoRaise(true);
        open->setCursor(Qt::PointingHandCursor);
        open->setAccessibleName(type == InputType::time ? tr("Choose a time") : tr("Choose a date"));
        // Not a Tab stop, where typed text would go nowhere: from the box,
        // Alt+Down or F4 opens the pickers, as a drop-down does.
        open->setFocusPolicy(Qt::NoFocus);
        // pick stores the value and updates the box itself, so nothing is left to do when it ends
        // and the continuation is empty.
        connect(open, &QToolButton::clicked, this, [this] { QCoro::connect(pick(), this, [] {}); });
        for (const QKeySequence &keys : {QKeySequence(Qt::ALT | Qt::Key_Down), QKeySequence(Qt::Key_F4)}) {
            // Works only while this box has the focus, so several date fields on a page do not
            // compete for the same keys.
            auto *shortcut = new QShortcut(keys, m_box, nullptr, nullptr, Qt::WidgetShortcut);
            connect(shortcut, &QShortcut::activated, this, [this] { QCoro::connect(pick(), this, [] {}); });
        }
        entry->addWidget(open);
        column->addLayout(entry);
        row->addLayout(column, 1);
    }
    body()->addLayout(row);
    // Comes last because it writes into m_text or m_box, whichever was built above.
    valueReplaced();
}

QString DateField::placeholder(InputType type)
{
    // The other two kinds show the very pattern they are read by. The combined one holds quotes
    // and repeated letters, so it is spelled out for the reader instead.
    if (type == InputType::both)
        return QStringLiteral("Weekday, Month d, yyyy at h:mmAM");
    return qtPattern(type);
}

std::optional<DateTime> DateField::readTyped(const QString &text, InputType type)
{
    // English names whatever the system language, as the box shows them.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime typed = english.toDateTime(text.trimmed(), qtPattern(type));
    if (!typed.isValid())
        return std::nullopt;
    const QDate day = typed.date();
    const QTime time = typed.time();
    // A time alone is held on January 1 of year 0, the same day pick uses, so 14:30 is stored
    // alike whether typed or picked.
    if (type == InputType::time)
        return DateTime::local(0, 1, 1, time.hour(), time.minute());
    return DateTime::local(day.year(), day.month(), day.day(), time.hour(), time.minute());
}

InputType DateField::inputType() const
{
    // The cast is unchecked: a DateField must be created with a DateFieldDef.
    return std::static_pointer_cast<const DateFieldDef>(definition())->inputType();
}

std::optional<DateTime> DateField::read(const Value &value, InputType type)
{
    if (value.isDateTime())
        return value.toDateTime();
    // Neither a date-time nor text, so there is nothing to read. Callers choose what to show
    // instead.
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toStringValue();
    // The kind's own pattern has first say; ISO-8601 is tried only on text that does not fit it.
    if (auto shown = ombrel::DatePattern::parse(text, DateFieldDef::pattern(type)))
        return shown;
    return DateTime::parseIso(text);
}

QString DateField::readOnlyText(const Value &value, InputType type)
{
    const std::optional<DateTime> when = read(value, type);
    // Text that cannot be read is shown unchanged, so an older answer stays legible. The dash is
    // left for empty text and for values that are not text.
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
    // Checked first and for optional fields too: the held value may be in order, but it is not
    // what the user sees in the box.
    if (m_unreadable)
        return unreadableMessage(inputType());
    // Only null and empty text count as missing. Older text that cannot be read as a date still
    // satisfies a required field.
    if (definition()->required() && (data().isNull() || (data().isString() && data().toStringValue().isEmpty())))
        return QStringLiteral("Please enter some text");
    return std::nullopt;
}

// Runs in the constructor and again for each replaced value. Once the data is a date-time the
// first test ends it, so repeated calls change nothing.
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
    // Undecodable text goes into the box as it is. commitPendingInput then finds it unchanged and
    // does not refuse it until the user edits it.
    m_box->setText(when ? editingText(when, inputType()) : data().toStringValue());
    // The box shows the held value again, so an earlier refusal no longer applies.
    m_unreadable = false;
}

void DateField::commitPendingInput()
{
    if (!m_box)
        return;
    const QString text = m_box->text().trimmed();
    const std::optional<DateTime> held = read(data(), inputType());
    // The right-hand side is what valueReplaced would put in the box. Equal text is not reported,
    // so passing through the box is no edit, and any part of the held value that the pattern
    // leaves out survives. Text put back after a refusal only has its message cleared.
    if (text == (held ? editingText(held, inputType()) : data().toStringValue()).trimmed()) {
        if (m_unreadable) {
            m_unreadable = false;
            showError(std::nullopt);
        }
        return;
    }
    std::optional<DateTime> typed;
    // Emptying the box is a valid edit: typed stays empty and a null value is reported below.
    // Whether the field may be empty is left to validationError.
    if (!text.isEmpty()) {
        typed = readTyped(text, inputType());
        if (!typed) {
            // Refused rather than guessed at: the value held stays as it was.
            m_unreadable = true;
            // The refused text stays in the box, and validationError keeps failing until it is
            // corrected, put back or replaced by a picked value.
            showError(unreadableMessage(inputType()));
            return;
        }
    }
    // Cleared before report, so a check made while the change is passed on no longer sees the old
    // refusal.
    m_unreadable = false;
    report(typed ? Value(*typed) : Value());
    showError(std::nullopt);
}

void DateField::errorShown(bool failed)
{
    if (!m_box)
        return;
    // The focus rule wins over the plain one, so a failed box shows the theme's colour while it is
    // in use and turns red again when left.
    m_box->setStyleSheet(QStringLiteral("QLineEdit { padding: 6px 8px; border: 1px solid %1;"
                                        " border-radius: 4px; background: white; min-height: 20px; }"
                                        "QLineEdit:focus { border: 2px solid %2; }")
                             .arg(failed ? QStringLiteral("#d32f2f") : QStringLiteral("#9e9e9e"),
                                  Theme::primary().name()));
}

QCoro::Task<void> DateField::pick()
{
    // The form can close while a dialog is open, so after each co_await self is tested before any
    // member is used.
    QPointer<DateField> self(this);
    const InputType type = inputType();
    const std::optional<DateTime> current = read(data(), type);
    const QDateTime now = QDateTime::currentDateTime();
    // Years before 1900, such as the year 0 of a time-only value, lie below the calendar's range;
    // the calendar then starts at today.
    QDate day = current && current->year() >= 1900 ? current->toQDateTime().date() : now.date();
    if (type != InputType::time) {
        auto *dialog = new DatePickerDialog(day.isValid() ? day : now.date());
        const int result = co_await UIUtil::openDialog(this, dialog);
        if (!self || result != QDialog::Accepted)
            co_return;
        // Reads the dialog after it has closed, so openDialog must leave it alive until this
        // coroutine goes on.
        day = dialog->date();
    }
    // A date-only field keeps this midnight as its time.
    QTime time(0, 0);
    if (type != InputType::date) {
        const QTime start = current ? current->toQDateTime().time() : now.time();
        // Seconds are cut off: a start of 14:30:45 opens as 14:30.
        auto *dialog = new TimePickerDialog(QTime(start.hour(), start.minute()));
        const int result = co_await UIUtil::openDialog(this, dialog);
        // Nothing has been reported yet, so cancelling here also drops the day chosen in the first
        // dialog.
        if (!self || result != QDialog::Accepted)
            co_return;
        time = dialog->time();
    }
    DateTime picked;
    if (type == InputType::time)
        picked = DateTime::local(0, 1, 1, time.hour(), time.minute());
    else
        picked = DateTime::local(day.year(), day.month(), day.day(), time.hour(), time.minute());
    // The picked value takes the place of whatever the box held, refused text included, and
    // valueReplaced then writes it there.
    m_unreadable = false;
    report(Value(picked));
    valueReplaced();
}
