/*
 * Edits or shows an address, with a street map above it when the maps client is enabled. Typing
 * restarts a timer, whose end asks for suggestions; picking one, or leaving the box with changed
 * text, reports the text and calls lookUp, which geocodes the address and has loadMap fetch the
 * picture. redrawMap draws from m_found, m_map and m_loadingMap, so it has to follow a change to
 * them. The requests are coroutines that the field does not wait for: each holds a QPointer to
 * notice that the field is gone, and round numbers let late answers be dropped.
 */
#include "AddressField.h"
#include "LabelText.h"

#include "AddressFieldDef.h"
#include "Spinner.h"
#include "StackTrace.h"
#include "Theme.h"
#include "log_manager.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>

using ombrel::Value;

namespace {

// The area keeps this height with or without a picture, so the form does not jump when a map
// arrives.
constexpr int mapHeight = 200;

// A MapsClient::Error brings its own trace; other exceptions carry none, so the current stack is
// logged for them.
void logFailure(const std::exception &e)
{
    if (const auto *mapsError = dynamic_cast<const MapsClient::Error *>(&e))
        log_manager::logError(QString::fromUtf8(e.what()), mapsError->trace);
    else
        log_manager::logError(QString::fromUtf8(e.what()), ombrel::currentStackTrace(2));
}

} // namespace

AddressField::AddressField(FieldDefPtr definition, Value data, bool readOnly, OnChanged onChanged, QWidget *parent)
    : FormFieldWidget(std::move(definition), std::move(data), readOnly, std::move(onChanged), parent),
      m_client(MapsClient::fromConfig())
{
    const QString text = this->data().toStringValue();

    // Without a key there is never a map, so no room is kept for one.
    if (m_client.enabled()) {
        m_mapArea = new QWidget(this);
        m_mapArea->setObjectName(QStringLiteral("mapArea"));
        m_mapArea->setFixedHeight(mapHeight);
        auto *mapLayout = new QVBoxLayout(m_mapArea);
        mapLayout->setContentsMargins(0, 0, 0, 0);

        m_mapImage = new QLabel(m_mapArea);
        m_mapImage->setObjectName(QStringLiteral("mapImage"));
        m_mapImage->setAccessibleName(QStringLiteral("Street map of the address"));
        m_mapImage->setAlignment(Qt::AlignCenter);
        // A map wider than the form is cut at the sides rather than widening it.
        m_mapImage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        mapLayout->addWidget(m_mapImage);

        m_mapLoading = new QWidget(m_mapArea);
        m_mapLoading->setObjectName(QStringLiteral("mapLoading"));
        m_mapLoading->setAccessibleName(QStringLiteral("Loading map"));
        auto *loadingLayout = new QVBoxLayout(m_mapLoading);
        loadingLayout->addStretch();
        QColor veiled = Theme::primary();
        veiled.setAlphaF(0.5);
        loadingLayout->addWidget(new Spinner(veiled, 40, m_mapLoading), 0, Qt::AlignHCenter);
        auto *loadingText = new QLabel(QStringLiteral("Loading map"), m_mapLoading);
        loadingText->setStyleSheet(QStringLiteral("font-size: 8pt;"));
        loadingLayout->addWidget(loadingText, 0, Qt::AlignHCenter);
        loadingLayout->addStretch();
        mapLayout->addWidget(m_mapLoading);

        body()->addWidget(m_mapArea);
        redrawMap();
    }

    if (this->readOnly()) {
        m_text = new QLabel(text, this);
        m_text->setObjectName(QStringLiteral("addressText"));
        m_text->setAccessibleName(this->definition()->title());
        m_text->setWordWrap(true);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        body()->addWidget(m_text);
        // A read-only field gets no box, completer or timer, so methods that run for both kinds of
        // field test m_box first.
        return;
    }

    auto *caption = new QLabel(literalLabel(this->definition()->title()), this);
    caption->setObjectName(QStringLiteral("addressCaption"));
    body()->addWidget(caption);

    m_box = new QLineEdit(text, this);
    m_box->setObjectName(QStringLiteral("addressBox"));
    m_box->setAccessibleName(this->definition()->title());
    // The cast is unchecked: the definition has to be an AddressFieldDef.
    m_box->setMaxLength(std::static_pointer_cast<const AddressFieldDef>(this->definition())->maxLength());
    m_box->setInputMethodHints(Qt::ImhNoAutoUppercase);
    m_box->installEventFilter(this);
    caption->setBuddy(m_box);
    body()->addWidget(m_box);

    m_suggestions = new QStringListModel(this);
    m_completer = new QCompleter(m_suggestions, this);
    // The list is shown as it was received, not narrowed to entries that begin with the typed
    // text.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    // Driven by hand rather than through QLineEdit::setCompleter, which would
    // show the previous text's suggestions on every keystroke.
    m_completer->setWidget(m_box);
    m_completer->popup()->setObjectName(QStringLiteral("addressSuggestions"));
    m_completer->popup()->setAccessibleName(QStringLiteral("Address suggestions"));
    connect(m_completer, qOverload<const QString &>(&QCompleter::activated), this, &AddressField::choose);

    m_suggestionTimer = new QTimer(this);
    m_suggestionTimer->setObjectName(QStringLiteral("suggestionTimer"));
    m_suggestionTimer->setSingleShot(true);
    m_suggestionTimer->setInterval(suggestionDelayMs);
    connect(m_suggestionTimer, &QTimer::timeout, this, &AddressField::suggestNow);

    // textEdited fires for the user's typing but not for setText, so filling the box from code
    // asks for no suggestions. Each keystroke starts the timer afresh, and only a pause of
    // suggestionDelayMs sends a request.
    connect(m_box, &QLineEdit::textEdited, this, [this] {
        // What is listed belongs to the text before this keystroke.
        m_completer->popup()->hide();
        if (m_client.enabled())
            m_suggestionTimer->start();
    });
}

AddressField::~AddressField()
{
    // Deleting the box moves its focus away; that is no edit to report.
    if (m_box)
        m_box->removeEventFilter(this);
}

std::optional<QString> AddressField::validationError() const
{
    if (!definition()->required())
        return std::nullopt;
    // The box comes first because typed text is not reported while the user is still in it, so the
    // held value may lag behind.
    const QString text = m_box ? m_box->text() : data().toStringValue();
    if (text.isEmpty())
        return QStringLiteral("Please enter some text");
    return std::nullopt;
}

void AddressField::showEvent(QShowEvent *event)
{
    FormFieldWidget::showEvent(event);
    // Only the first show does the work below; a field that is never shown sends no request from
    // here.
    if (m_shown)
        return;
    m_shown = true;
    // The location only steers the suggestions, so a read-only field does not ask for it.
    if (m_client.enabled() && m_box)
        findDeviceLocation();
    const QString value = data().toStringValue();
    if (m_box && m_box->text() != value)
        m_box->setText(value);
    // A stored address gets its map too.
    lookUp(value);
}

bool AddressField::eventFilter(QObject *watched, QEvent *event)
{
    // The suggestion list opening, or the window losing activation or
    // closing, leaves the box the focus within its window: the user has not
    // left the field.
    if (watched == m_box && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            commitText();
    }
    return FormFieldWidget::eventFilter(watched, event);
}

void AddressField::valueReplaced()
{
    const QString text = data().toStringValue();
    if (m_text)
        m_text->setText(text);
    // The user's typing wins over a value set underneath.
    if (m_box && !m_box->hasFocus())
        m_box->setText(text);
    // Before the first show nothing is looked up, as showEvent will do that with the value held by
    // then.
    if (m_shown)
        lookUp(text);
}

void AddressField::errorShown(bool failed)
{
    if (m_box)
        m_box->setStyleSheet(failed ? QStringLiteral("QLineEdit { border: 1px solid #d32f2f; }") : QString());
}

QCoro::Task<void> AddressField::findDeviceLocation()
{
    QPointer<AddressField> self(this);
    try {
        // On failure m_device is left as it was, and requestSuggestions uses the fallback location
        // while there is none.
        const std::optional<MapsClient::Location> location = co_await MapsClient::deviceLocation();
        if (self)
            self->m_device = location;
    } catch (const std::exception &e) {
        log_manager::logError(QStringLiteral("Error updating location"));
        logFailure(e);
    }
}

void AddressField::suggestNow()
{
    const QString text = m_box->text();
    // Counted up even for an empty box, so that an answer still on its way for earlier text is not
    // shown.
    const quint64 round = ++m_suggestionRound;
    if (text.trimmed().isEmpty()) {
        showSuggestions({});
        return;
    }
    requestSuggestions(text, round);
}

// Two checks drop stale answers. If the text went out as round 3 and a suggestion was then chosen,
// the round is 4; if the user typed on but the timer has not fired yet, the round is still 3 but
// the text differs. A failed request leaves the list empty, which closes the popup.
QCoro::Task<void> AddressField::requestSuggestions(QString text, quint64 round)
{
    QPointer<AddressField> self(this);
    const MapsClient::Location near = m_device.value_or(MapsClient::fallbackLocation);
    QStringList suggestions;
    try {
        suggestions = co_await m_client.placeSuggestions(text, near);
    } catch (const std::exception &e) {
        logFailure(e);
    }
    // Answers can arrive out of order; only the one for the text now in the box counts.
    if (!self || self->m_suggestionRound != round || self->m_box->text() != text)
        co_return;
    self->showSuggestions(suggestions);
}

void AddressField::showSuggestions(const QStringList &suggestions)
{
    m_suggestions->setStringList(suggestions);
    QAbstractItemView *popup = m_completer->popup();
    if (suggestions.isEmpty() || !m_box->hasFocus()) {
        popup->hide();
        return;
    }
    // complete places the popup itself, so the move above the box has to come after it.
    m_completer->complete();
    // Above the box: the map is above it and the rest of the form below.
    popup->move(m_box->mapToGlobal(QPoint(0, -popup->height())));
}

// Stopping the timer and raising the round keep both a waiting and a running request from opening
// the list again after the choice.
void AddressField::choose(const QString &suggestion)
{
    m_suggestionTimer->stop();
    ++m_suggestionRound;
    m_box->setText(suggestion);
    report(Value(suggestion));
    lookUp(suggestion);
}

void AddressField::commitText()
{
    // Suggestions are for a box being typed into.
    m_suggestionTimer->stop();
    const QString text = m_box->text();
    // Compared before report is called, against the value held until then. Leaving the box
    // unchanged still reports, but does not fetch the same map again.
    const bool changed = text != data().toStringValue();
    report(Value(text));
    if (changed)
        lookUp(text);
}

QCoro::Task<void> AddressField::lookUp(QString address)
{
    // Marks this as the newest lookup. If the address is cleared while round 5 is out, round 6
    // begins and the answer to 5 no longer changes the map.
    const quint64 round = ++m_lookupRound;
    // A map always belongs to the address now held.
    m_found.reset();
    m_map = QPixmap();
    if (address.isEmpty() || !m_client.enabled()) {
        m_loadingMap = false;
        redrawMap();
        co_return;
    }
    m_loadingMap = true;
    redrawMap();

    QPointer<AddressField> self(this);
    try {
        const MapsClient::Geocoding answer = co_await m_client.geocode(address);
        if (!self)
            co_return;
        if (self->m_lookupRound == round && answer.location) {
            self->m_found = answer.location;
            self->m_loadingMap = false;
            self->redrawMap();
            // The round goes along, so a newer address makes the picture of this one stale as
            // well.
            self->loadMap(*answer.location, round);
            co_return;
        }
        if (answer.errorMessage)
            log_manager::logError(QStringLiteral("Maps error: ") + *answer.errorMessage);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        log_manager::logError(QStringLiteral("Error finding addresses"));
        logFailure(e);
    }
    // Reached after an error, an answer without a location or an outdated one; only the newest
    // lookup may take the loading sign away.
    if (self && self->m_lookupRound == round) {
        self->m_loadingMap = false;
        self->redrawMap();
    }
}

QCoro::Task<void> AddressField::loadMap(MapsClient::Location at, quint64 round)
{
    QPointer<AddressField> self(this);
    const int width = qMax(1, window()->width());
    try {
        const QByteArray image = co_await m_client.staticMap(at, width);
        if (!self || self->m_lookupRound != round)
            co_return;
        QPixmap map;
        // Thrown to the handler below, so a bad picture and a failed request end alike: with a
        // warning, and the map left blank.
        if (!map.loadFromData(image))
            throw MapsClient::Error(QStringLiteral("The street map answer is not an image"));
        self->m_map = map;
        self->redrawMap();
    } catch (const std::exception &e) {
        if (self)
            log_manager::logWarning(QStringLiteral("Could not show the street map: ") + QString::fromUtf8(e.what()));
    }
}

// A found address shows the image label, empty until the picture is in; a lookup under way shows
// the spinner; otherwise both are hidden and the area stays blank. There is no area at all when
// the client is not enabled.
void AddressField::redrawMap()
{
    if (!m_mapArea)
        return;
    m_mapImage->setPixmap(m_found ? m_map : QPixmap());
    m_mapImage->setVisible(m_found.has_value());
    m_mapLoading->setVisible(!m_found && m_loadingMap);
}

// Takes over text that was typed but not yet reported because the focus is still in the box.
void AddressField::commitPendingInput()
{
    if (m_box && m_box->text() != data().toStringValue())
        commitText();
}
