// The address editor against a local mapping service that answers in the
// documented JSON of the place suggestions and geocoding services, plus a PNG
// for the street map: what is requested and how, what is shown, what is
// logged, and that the API key never reaches the log.

#include "AddressField.h"
#include "AddressFieldDef.h"
#include "DataTestSupport.h"
#include "MapsClient.h"
#include "TestImages.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>
#include <QStringListModel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

using namespace ombrel;
using namespace testsupport;

Q_DECLARE_METATYPE(platform::LocationPermission)

namespace {

// 39 characters, shaped like the service's keys.
const QString apiKey = QStringLiteral("AIzaSyQuillonTest-Key_0123456789abcdefg");
const QString sessionToken = QStringLiteral("5f0c2b1e-session");


QByteArray json(const char *text)
{
    return QByteArray(text);
}

// The query items of a request target, names and decoded values in order.
QList<std::pair<QString, QString>> queryItems(const QByteArray &target)
{
    QList<std::pair<QString, QString>> items;
    const qsizetype mark = target.indexOf('?');
    if (mark < 0)
        return items;
    for (const QByteArray &item : target.mid(mark + 1).split('&')) {
        const qsizetype eq = item.indexOf('=');
        items.append({QUrl::fromPercentEncoding(item.left(eq)), QUrl::fromPercentEncoding(item.mid(eq + 1))});
    }
    return items;
}

QString queryValue(const QByteArray &target, const QString &name)
{
    for (const auto &[n, v] : queryItems(target))
        if (n == name)
            return v;
    return QString();
}

QByteArray pathOf(const QByteArray &target)
{
    return target.left(target.indexOf('?'));
}

// The mapping service on 127.0.0.1, HTTP/1.1 with persistent connections.
// Suggestions name the typed text; an answer can be held back and released
// later to make answers arrive out of order.
class FakeMapsService
{
public:
    QHash<QString, QByteArray> geocodes;  // address -> answer body
    QSet<QString> failing;                // inputs or addresses answered with status 500
    QSet<QString> held;                   // inputs or addresses answered only on release()
    const QByteArray png = testsupport::pngOf(Qt::red, QSize(64, 20));

    FakeMapsService()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    QString apiRoot() const { return QStringLiteral("http://127.0.0.1:%1/maps/api").arg(m_server.serverPort()); }
    // Request targets (path and raw query) in arrival order.
    const QList<QByteArray> &targets() const { return m_targets; }
    QList<QByteArray> targetsTo(const QByteArray &path) const
    {
        QList<QByteArray> found;
        for (const QByteArray &t : m_targets)
            if (pathOf(t) == "/maps/api" + path)
                found << t;
        return found;
    }
    void release(const QString &name)
    {
        held.remove(name);
        for (const auto &[socket, bytes] : m_waiting.take(name))
            if (socket)
                socket->write(bytes);
    }

    static QByteArray suggestionsFor(const QString &input)
    {
        return QStringLiteral(R"({"predictions":[{"description":"%1 Street, Wellington, New Zealand","place_id":"a"},)"
                              R"({"description":"%1 Road, Lower Hutt, New Zealand","place_id":"b"}],"status":"OK"})")
            .arg(input)
            .toUtf8();
    }
    static QStringList descriptionsFor(const QString &input)
    {
        return {input + QStringLiteral(" Street, Wellington, New Zealand"),
                input + QStringLiteral(" Road, Lower Hutt, New Zealand")};
    }

private:
    void serve(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            for (qsizetype end = buffer->indexOf("\r\n\r\n"); end >= 0; end = buffer->indexOf("\r\n\r\n")) {
                const QByteArray target = buffer->left(buffer->indexOf("\r\n")).split(' ').value(1);
                buffer->remove(0, end + 4);
                m_targets.append(target);
                answer(socket, target);
            }
        });
    }

    void answer(QTcpSocket *socket, const QByteArray &target)
    {
        const QByteArray path = pathOf(target);
        QString name;
        int status = 200;
        QByteArray type = "application/json; charset=UTF-8";
        QByteArray body;
        if (path == "/maps/api/place/autocomplete/json") {
            name = queryValue(target, QStringLiteral("input"));
            body = suggestionsFor(name);
        } else if (path == "/maps/api/geocode/json") {
            name = queryValue(target, QStringLiteral("address"));
            body = geocodes.value(name, json(R"({"results":[{"formatted_address":"somewhere","geometry":)"
                                             R"({"location":{"lat":-41.2865,"lng":174.7762},)"
                                             R"("location_type":"ROOFTOP"}}],"status":"OK"})"));
        } else if (path == "/maps/api/staticmap") {
            type = "image/png";
            body = png;
        } else {
            status = 404;
            body = "{}";
        }
        if (failing.contains(name)) {
            status = 500;
            body = json(R"({"status":"UNKNOWN_ERROR"})");
        }
        const QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nContent-Type: " + type
                                 + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        if (!name.isEmpty() && held.contains(name))
            m_waiting[name].append({QPointer<QTcpSocket>(socket), bytes});
        else
            socket->write(bytes);
    }

    QTcpServer m_server;
    QList<QByteArray> m_targets;
    QHash<QString, QList<std::pair<QPointer<QTcpSocket>, QByteArray>>> m_waiting;
};

// Sees every map request the moment it is made, sent or not yet.
class WatchedNetwork : public QNetworkAccessManager
{
public:
    QList<QUrl> made;
    int finished = 0;
    WatchedNetwork()
    {
        connect(this, &QNetworkAccessManager::finished, this, [this] { ++finished; });
    }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override
    {
        made << request.url();
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

void useMaps(const QString &root, const QString &key = apiKey)
{
    Config::setGlobal(Config::fromValues(
        {{"maps/api_root", root}, {"maps/api_key", key}, {"maps/session_token", sessionToken}}));
}

} // namespace

class TestAddress : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<FakeMapsService> m_service;
    // One for the whole run: replies are never cut off by a manager going away.
    WatchedNetwork *m_network = nullptr;
    std::unique_ptr<QWidget> m_host;
    QPointer<AddressField> m_editor;
    QLineEdit *m_other = nullptr;
    QStringList m_changes;

    // The editor in a window 480 wide, with a second box to move the focus to.
    AddressField *show(const Value &value, bool readOnly = false, bool required = false)
    {
        m_host = std::make_unique<QWidget>();
        m_host->resize(480, 400);
        auto *layout = new QVBoxLayout(m_host.get());
        auto def = std::make_shared<AddressFieldDef>(QStringLiteral("Site address"), QStringLiteral("address"),
                                                     AddressFieldDef::Settings{.required = required});
        m_editor = new AddressField(def, value, readOnly, [this](const Value &v) { m_changes << v.toStringValue(); });
        layout->addWidget(m_editor);
        m_other = new QLineEdit(m_host.get());
        layout->addWidget(m_other);
        m_host->show();
        m_host->activateWindow();
        if (!QTest::qWaitForWindowActive(m_host.get()))
            qWarning("window not active");
        return m_editor;
    }

    QLineEdit *box() const { return m_editor->findChild<QLineEdit *>(QStringLiteral("addressBox")); }
    QLabel *mapImage() const { return m_editor->findChild<QLabel *>(QStringLiteral("mapImage")); }
    QWidget *mapLoading() const { return m_editor->findChild<QWidget *>(QStringLiteral("mapLoading")); }
    // The suggestion list is a window of its own.
    static QAbstractItemView *popup()
    {
        for (QWidget *widget : QApplication::allWidgets())
            if (widget->objectName() == QLatin1String("addressSuggestions"))
                return qobject_cast<QAbstractItemView *>(widget);
        return nullptr;
    }
    QStringList shownSuggestions() const
    {
        QAbstractItemView *view = popup();
        QStringList rows;
        if (view && view->isVisible())
            for (int r = 0; r < view->model()->rowCount(); ++r)
                rows << view->model()->index(r, 0).data().toString();
        return rows;
    }
    bool mapShown() const
    {
        return mapImage() && mapImage()->isVisible() && !mapImage()->pixmap().isNull();
    }
    void typeInBox(const QString &text)
    {
        box()->setFocus();
        for (const QChar c : text) {
            if (c.unicode() < 128)
                QTest::keyClick(box(), c.toLatin1());
            else // keyClick knows ASCII only
                QTest::sendKeyEvent(QTest::Click, box(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

private slots:
    void initTestCase()
    {
        m_network = new WatchedNetwork;
        m_network->setParent(QCoreApplication::instance());
        MapsClient::setNetwork(m_network);
    }

    void init()
    {
        m_app = std::make_unique<AppFixture>();
        m_service = std::make_unique<FakeMapsService>();
        m_network->made.clear();
        m_network->finished = 0;
        useMaps(m_service->apiRoot());
        m_changes.clear();
    }

    void cleanup()
    {
        m_host.reset();
        const QString log = m_app->logText();
        m_service.reset();
        m_app.reset();
        // Whatever a test did, the key reached neither the log nor any message in it.
        QVERIFY2(!log.contains(apiKey), qPrintable(log));
    }

    void locationText_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Wellington") << -41.286531 << 174.76882 << "-41.286531,174.76882";
        QTest::newRow("whole numbers keep .0") << 10.0 << -175.0 << "10.0,-175.0";
        QTest::newRow("zero") << 0.0 << 0.0 << "0.0,0.0";
        QTest::newRow("shortest that reads back") << 0.1 + 0.2 << 1.0 / 3 << "0.30000000000000004,0.3333333333333333";
        QTest::newRow("tiny stays decimal") << 1e-7 << -2.5e-6 << "0.0000001,-0.0000025";
    }

    void locationText()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, expected);
        const QString text = MapsClient::locationText({latitude, longitude});
        QCOMPARE(text, expected);
        // Exactly, not within QCOMPARE's tolerance.
        QVERIFY(text.section(u',', 0, 0).toDouble() == latitude);
        QVERIFY(text.section(u',', 1, 1).toDouble() == longitude);
    }

    void redaction_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        const QString api = QStringLiteral("https://maps.example.com/maps/api");
        QTest::newRow("key last") << api + "/geocode/json?address=1%20Main%20St&key=SECRET"
                                  << api + "/geocode/json?address=1%20Main%20St";
        QTest::newRow("key in the middle")
            << api + "/place/autocomplete/json?input=Wel&radius=2000000&key=SECRET&sessiontoken=tok"
            << api + "/place/autocomplete/json?input=Wel&radius=2000000&sessiontoken=tok";
        QTest::newRow("key alone") << api + "/staticmap?key=SECRET" << api + "/staticmap";
        QTest::newRow("every key, encoded name too") << api + "/x?key=A&b=1&%6Bey=B&key=C" << api + "/x?b=1";
        QTest::newRow("look-alike names stay") << api + "/x?monkey=1&key=S&keys=2" << api + "/x?monkey=1&keys=2";
        QTest::newRow("marker bar stays encoded")
            << api + "/staticmap?center=-41.2,174.7&markers=color:red%7C-41.2,174.7&key=S"
            << api + "/staticmap?center=-41.2,174.7&markers=color:red%7C-41.2,174.7";
        QTest::newRow("no query") << api + "/geocode/json" << api + "/geocode/json";
        QTest::newRow("password dropped") << "https://user:pw@maps.example.com/a?key=S&b=2"
                                          << "https://user@maps.example.com/a?b=2";
    }

    void redaction()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(MapsClient::redacted(QUrl(url)), expected);
    }

    void suggestionsRequest_data()
    {
        QTest::addColumn<platform::LocationPermission>("permission");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("logged");
        QTest::newRow("permission denied: Wellington")
            << platform::LocationPermission::denied << false << "-41.286531,174.76882" << QString();
        QTest::newRow("device location") << platform::LocationPermission::whileInUse << false << "-36.8485,174.7633"
                                         << QString();
        QTest::newRow("location fails: Wellington")
            << platform::LocationPermission::always << true << "-41.286531,174.76882"
            << "Error updating location";
    }

    // The request as the service receives it; many keystrokes make one request;
    // a suggestion chosen with the keyboard becomes the value and is looked up.
    void suggestionsRequest()
    {
        QFETCH(platform::LocationPermission, permission);
        QFETCH(bool, fails);
        QFETCH(QString, location);
        QFETCH(QString, logged);
        m_app->location->permission = permission;
        m_app->location->afterRequest = permission;
        m_app->location->fails = fails;
        m_app->location->position = platform::Position{-36.8485, 174.7633};

        show(Value());
        typeInBox(QStringLiteral("12 Cuba St/Ōtepoti"));
        QTRY_COMPARE(shownSuggestions(), FakeMapsService::descriptionsFor(QStringLiteral("12 Cuba St/Ōtepoti")));

        const QList<QByteArray> sent = m_service->targetsTo("/place/autocomplete/json");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(m_service->targets().size(), 1);
        const QList<std::pair<QString, QString>> expected{{"input", "12 Cuba St/Ōtepoti"},
                                                          {"location", location},
                                                          {"radius", "2000000"},
                                                          {"strictbounds", "true"},
                                                          {"key", apiKey},
                                                          {"sessiontoken", sessionToken}};
        QCOMPARE(queryItems(sent.first()), expected);
        if (!logged.isEmpty())
            QVERIFY(m_app->logText().contains(logged + "-{LogManagerLevel.ERROR}"));
        QCOMPARE(m_app->location->requests, permission == platform::LocationPermission::denied ? 1 : 0);

        // The list opens above the box.
        QVERIFY(popup()->geometry().bottom() < box()->mapToGlobal(QPoint(0, 0)).y());

        QTest::keyClick(popup(), Qt::Key_Down);
        QTest::keyClick(popup(), Qt::Key_Down);
        QTest::keyClick(popup(), Qt::Key_Return);
        const QString chosen = FakeMapsService::descriptionsFor(QStringLiteral("12 Cuba St/Ōtepoti")).at(1);
        QCOMPARE(box()->text(), chosen);
        QCOMPARE(m_changes, QStringList{chosen});
        QTRY_VERIFY(mapShown());
        QCOMPARE(queryValue(m_service->targetsTo("/geocode/json").value(0), "address"), chosen);

        // Leaving the box reports the value again but looks nothing up again.
        m_other->setFocus();
        QCOMPARE(m_changes, (QStringList{chosen, chosen}));
        QCOMPARE(m_service->targetsTo("/geocode/json").size(), 1);
    }

    void olderAnswerArrivingLastIsDropped()
    {
        show(Value());
        m_service->held << QStringLiteral("Wel");
        typeInBox(QStringLiteral("Wel"));
        QTRY_COMPARE(m_service->targetsTo("/place/autocomplete/json").size(), 1);

        QTest::keyClicks(box(), QStringLiteral("l"));
        QTRY_COMPARE(shownSuggestions(), FakeMapsService::descriptionsFor(QStringLiteral("Well")));
        m_service->release(QStringLiteral("Wel"));
        QTRY_COMPARE(m_network->finished, 2);
        QCOMPARE(shownSuggestions(), FakeMapsService::descriptionsFor(QStringLiteral("Well")));
        QCOMPARE(m_network->made.size(), 2);
    }

    void storedAddressShowsItsMap_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("editing") << false;
        QTest::newRow("read-only") << true;
    }

    void storedAddressShowsItsMap()
    {
        QFETCH(bool, readOnly);
        const QString address = QStringLiteral("1 Willis Street, Wellington");
        m_service->held << address;
        show(Value(address), readOnly);
        QTRY_COMPARE(m_service->targetsTo("/geocode/json").size(), 1);
        QVERIFY(mapLoading()->isVisible());
        QVERIFY(!mapImage()->isVisible());
        QCOMPARE(mapLoading()->findChild<QLabel *>()->text(), QStringLiteral("Loading map"));
        QVERIFY(m_editor->loadingMap());

        m_service->release(address);
        QTRY_VERIFY(mapShown());
        QVERIFY(!mapLoading()->isVisible());
        QCOMPARE(m_editor->findChild<QWidget *>(QStringLiteral("mapArea"))->height(), 200);
        QCOMPARE(m_editor->foundLocation(), (MapsClient::Location{-41.2865, 174.7762}));
        if (readOnly)
            QCOMPARE(m_editor->findChild<QLabel *>(QStringLiteral("addressText"))->text(), address);
        else
            QCOMPARE(box()->text(), address);

        const QByteArray geocoding = m_service->targetsTo("/geocode/json").first();
        QCOMPARE(queryItems(geocoding), (QList<std::pair<QString, QString>>{{"address", address}, {"key", apiKey}}));
        QCOMPARE(m_service->targetsTo("/staticmap"),
                 QList<QByteArray>{"/maps/api/staticmap?center=-41.2865,174.7762&zoom=14&size=480x200&maptype=street"
                                   "&markers=color:red%7C-41.2865,174.7762&key=" + apiKey.toUtf8()});
        QCOMPARE(m_changes, QStringList());
    }

    void lookUpFailure_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("serverError");
        QTest::addColumn<QStringList>("logged");
        QTest::newRow("no results, service's message")
            << json(R"({"error_message":"The provided API key is invalid.","results":[],"status":"REQUEST_DENIED"})")
            << false << QStringList{"Maps error: The provided API key is invalid."};
        QTest::newRow("server error") << QByteArray() << true
                                      << QStringList{"Error finding addresses",
                                                     "/maps/api/geocode/json?address=Nowhere%20Lane failed (HTTP status 500)"};
        QTest::newRow("not JSON") << json("<html>") << false
                                  << QStringList{"Error finding addresses", "The geocoding answer is not a JSON object"};
    }

    void lookUpFailure()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, serverError);
        QFETCH(QStringList, logged);
        const QString address = QStringLiteral("Nowhere Lane");
        if (serverError)
            m_service->failing << address;
        else
            m_service->geocodes.insert(address, answer);
        show(Value(address));
        QTRY_VERIFY(!m_editor->loadingMap());
        QCOMPARE(m_network->finished, 1);
        for (const QString &line : logged)
            QVERIFY2(m_app->logText().contains(line), qPrintable(line));
        QVERIFY(!mapImage()->isVisible());
        QVERIFY(!mapLoading()->isVisible());
        QVERIFY(!m_editor->foundLocation());
        QCOMPARE(m_service->targetsTo("/staticmap").size(), 0);
    }

    void failedSuggestionsAreLoggedWithoutTheKey()
    {
        show(Value());
        m_service->failing << QStringLiteral("Wel");
        typeInBox(QStringLiteral("Wel"));
        QTRY_COMPARE(m_network->finished, 1);
        const QString log = m_app->logText();
        QVERIFY2(log.contains("/maps/api/place/autocomplete/json?input=Wel&location=-41.286531%2C174.76882"
                              "&radius=2000000&strictbounds=true&sessiontoken=" + sessionToken + " failed (HTTP status 500)"),
                 qPrintable(log));
        QCOMPARE(shownSuggestions(), QStringList());
    }

    void emptyAddress_data()
    {
        QTest::addColumn<Value>("value");
        QTest::newRow("none") << Value();
        QTest::newRow("empty text") << Value(QString());
    }

    void emptyAddress()
    {
        QFETCH(Value, value);
        show(value);
        QVERIFY(!mapImage()->isVisible());
        QVERIFY(!mapLoading()->isVisible());
        QVERIFY(!m_editor->loadingMap());
        QCOMPARE(m_network->made.size(), 0);
    }

    void withoutKeyNothingIsRequested()
    {
        useMaps(m_service->apiRoot(), QString());
        show(Value(QStringLiteral("1 Willis Street")));
        QVERIFY(!m_editor->findChild<QWidget *>(QStringLiteral("mapArea")));
        box()->selectAll();
        typeInBox(QStringLiteral("2 Lambton Quay"));
        QVERIFY(!m_editor->findChild<QTimer *>(QStringLiteral("suggestionTimer"))->isActive());
        m_other->setFocus();
        QCOMPARE(m_changes, QStringList{"2 Lambton Quay"});
        QCOMPARE(m_editor->data().toStringValue(), QStringLiteral("2 Lambton Quay"));
        QCOMPARE(m_network->made.size(), 0);
        QCOMPARE(m_service->targets().size(), 0);
    }

    void plainHttpToAnotherHostSendsNothing()
    {
        useMaps(QStringLiteral("http://maps.example.com/maps/api"));
        show(Value(QStringLiteral("1 Willis Street")));
        const QString refusal = QStringLiteral("Refusing to send the maps API key over plain http to maps.example.com");
        QVERIFY(m_app->logText().contains("Error finding addresses"));
        QVERIFY(m_app->logText().contains(refusal));
        QVERIFY(!m_editor->loadingMap());

        typeInBox(QStringLiteral("Wel"));
        QTRY_COMPARE(m_app->logText().count(refusal), 2);
        QCOMPARE(m_network->made.size(), 0);
    }

    void editorGoneBeforeTheAnswers()
    {
        const QString address = QStringLiteral("1 Willis Street");
        m_service->held << address << QStringLiteral("1 Willis StreetX");
        show(Value(address));
        typeInBox(QStringLiteral("X"));
        QTRY_COMPARE(m_service->targets().size(), 2);

        m_host.reset();
        QVERIFY(!m_editor);
        m_service->release(address);
        m_service->release(QStringLiteral("1 Willis StreetX"));
        QTRY_COMPARE(m_network->finished, 2);
        QCoreApplication::processEvents();
        // Nothing was drawn, looked up further or logged for the editor that is gone.
        QCOMPARE(m_service->targetsTo("/staticmap").size(), 0);
        QVERIFY(!m_app->logText().contains("Error finding addresses"));
    }

    void valueSetUnderneath()
    {
        show(Value(QStringLiteral("1 Willis Street")));
        QTRY_VERIFY(mapShown());
        m_other->setFocus();
        m_editor->syncValue(Value(QStringLiteral("2 Lambton Quay")));
        QCOMPARE(box()->text(), QStringLiteral("2 Lambton Quay"));
        QTRY_COMPARE(m_service->targetsTo("/geocode/json").size(), 2);
        QCOMPARE(queryValue(m_service->targetsTo("/geocode/json").at(1), "address"), QStringLiteral("2 Lambton Quay"));
        QTRY_VERIFY(mapShown());

        // While the box has the focus, its text stays; the new value is still looked up.
        box()->setFocus();
        m_editor->syncValue(Value(QStringLiteral("3 Featherston Street")));
        QCOMPARE(box()->text(), QStringLiteral("2 Lambton Quay"));
        QTRY_COMPARE(m_service->targetsTo("/geocode/json").size(), 3);
        QTRY_VERIFY(mapShown());
        // Only leaving the box reported anything, and that was its own text.
        QCOMPARE(m_changes, QStringList{"1 Willis Street"});
    }

    void validation_data()
    {
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("required, empty") << true << "" << "Please enter some text";
        QTest::newRow("required, spaces pass") << true << "  " << QString();
        QTest::newRow("optional, empty") << false << "" << QString();
    }

    void validation()
    {
        QFETCH(bool, required);
        QFETCH(QString, text);
        QFETCH(QString, error);
        useMaps(m_service->apiRoot(), QString());
        show(Value(), false, required);
        QCOMPARE(box()->maxLength(), 255);
        typeInBox(text);
        QCOMPARE(m_editor->validate(), error.isEmpty());
        QCOMPARE(m_editor->shownError().value_or(QString()), error);
    }
};

QTEST_MAIN(TestAddress)
#include "tst_address.moc"
