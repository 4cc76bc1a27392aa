// uses-server
// The HTML view with its link rules, and the content page: placeholders,
// issue and expiry dates, and printing through the conversion service (a
// scripted server for the request on the wire, the reference server for a
// real PDF).

#include "ContentPage.h"
#include "DataTestSupport.h"
#include "Member.h"
#include "PdfPrinting.h"
#include "QVLHTMLDisplay.h"
#include "ScriptedHttpServer.h"
#include "ServerProcess.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace ombrel;
using namespace testsupport;

namespace {

const QString template_ = QStringLiteral(
    "<h1>[company_name] policy</h1>\n"
    "<p>Manager: [manager_name]</p>\r\n"
    "<p>Issued [issue_date], expires [expiry_date]</p>\n"
    "<p><a href=\"http://tel:0800123456\">Call</a></p>\n"
    "<table style=\"width: 448px; height: 128px;\"><tr><td>[company_name]</td></tr></table>");


// Sets the global Config for a test that prints. An empty baseUrl leaves the conversion key out
// altogether, which is how conversionFailureIsLogged() sets up its "no service set" row.
void useConversionService(const QString &baseUrl)
{
    QHash<QString, QString> values{{"sync/base_url", "http://127.0.0.1:9"},
                                   {"sync/app_key", "0123456789abcdef012345"},
                                   {"sync/hmac_key", "0123456789abcdef0123456789abcdef0123456789ab"},
                                   {"ids/id_salt", "salt-of-21-characters"},
                                   {"ids/device_salt", "device-salt-20-chars"}};
    if (!baseUrl.isEmpty())
        values.insert("conversion/base_url", baseUrl);
    Config::setGlobal(Config::fromValues(values));
}

// The parts of a multipart/form-data body: headers (one "Name: value" a line) and content.
QList<QPair<QStringList, QByteArray>> multipartParts(const RecordedRequest &request)
{
    // Each return of an empty list means the request was not a complete multipart body, so a
    // caller that checks the number of parts fails there instead of reading a broken part.
    const QByteArray type = request.header("Content-Type");
    const qsizetype at = type.indexOf("boundary=");
    if (!type.startsWith("multipart/form-data") || at < 0)
        return {};
    // 9 is the length of "boundary=". Everything after it is taken, so the boundary has to be the
    // header's last parameter. With boundary="abc" this gives the quoted text, the next step
    // strips the quotes, and the delimiter becomes --abc.
    QByteArray boundary = type.mid(at + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    QList<QPair<QStringList, QByteArray>> parts;
    QList<QByteArray> chunks;
    // The first delimiter may open the body with no line end before it, so it is searched for
    // bare. The later ones are searched for together with their line end.
    qsizetype from = request.body.indexOf(delimiter);
    while (from >= 0) {
        // The line end before a delimiter belongs to the delimiter and not to the part. Searching
        // for both together keeps two stray bytes out of the content, which the print test
        // compares byte for byte.
        const qsizetype next = request.body.indexOf("\r\n" + delimiter, from + delimiter.size());
        if (next < 0)
            break;
        chunks << request.body.mid(from + delimiter.size(), next - from - delimiter.size());
        // Skips the line end, so that from points at the dashes of the next delimiter, as it did
        // on the first round.
        from = next + 2;
    }
    // The loop stops at the last delimiter it found, and a finished body has two more dashes
    // there. A body cut off after a part, or one without any delimiter, ends up here and gives an
    // empty list.
    if (!request.body.mid(from).startsWith(delimiter + "--"))
        return {};
    for (const QByteArray &chunk : chunks) {
        const QByteArray part = chunk.mid(2); // after the delimiter's line end
        const qsizetype end = part.indexOf("\r\n\r\n");
        QStringList headers;
        // Splitting at the line feed leaves a carriage return at the end of each header line, and
        // trimmed() takes it off.
        for (const QByteArray &line : part.left(end).split('\n'))
            headers << QString::fromUtf8(line.trimmed());
        parts.append({headers, part.mid(end + 4)});
    }
    return parts;
}

// Asks the external pdfinfo program for the page count. The result is -1 when the program can't be
// started, takes over a minute, exits with an error or prints no page line, so a check for at
// least one page also fails when the tool is missing.
int pdfPages(const QString &file)
{
    QProcess info;
    info.start("pdfinfo", {file});
    if (!info.waitForFinished(60000) || info.exitCode() != 0)
        return -1;
    const auto match = QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromUtf8(info.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Gives a point inside the link, in the viewport coordinates that a simulated click needs. The
// cursor goes one character past the start of the text, so the point lies between two letters and
// not on the link's edge: in "Ring the office today" the link starts at 5 and the cursor stands at
// 6. The browser must be laid out first, and the text must occur in it.
QPoint linkPoint(QTextBrowser *browser, const QString &linkText)
{
    const QTextCursor found = browser->document()->find(linkText);
    QTextCursor inside(browser->document());
    inside.setPosition(found.selectionStart() + 1);
    return browser->cursorRect(inside).center();
}

} // namespace

// Runs the HTML view and the content page with the outside world replaced. A fake launcher records
// the links that would leave the application, a fixed clock settles the dates, and a print hook
// takes the PDF bytes in place of the print dialog. These hooks are static, so they outlive a
// single test: init() sets the first two before each data row, the print tests set their own, and
// cleanup() removes all three. Printing goes to a scripted server where the request matters and to
// the reference server where the PDF does.
class TestContent : public QObject
{
    Q_OBJECT

    QList<QUrl> m_launched;
    // What the fake launcher reports back. A test sets it to false to play a system that could not
    // open the link.
    bool m_launcherAnswer = true;

private slots:
    void init()
    {
        // One test object serves all rows, so links recorded by the row before would otherwise be
        // counted again.
        m_launched.clear();
        m_launcherAnswer = true;
        QVLHTMLDisplay::setUrlLauncherForTesting([this](const QUrl &url) {
            m_launched << url;
            return m_launcherAnswer;
        });
        // The expected dates in placeholders_data() follow from this day. With a registration on
        // 15 August 2020, the last anniversary before 1 March 2024 is 15/08/2023.
        ContentPage::setClockForTesting([] { return DateTime::local(2024, 3, 1, 12, 0); });
    }

    // Qt Test calls this after a failed check too, so the hooks go even when a test function
    // returns early.
    void cleanup()
    {
        QVLHTMLDisplay::setUrlLauncherForTesting({});
        ContentPage::setClockForTesting({});
        // The print hooks capture local variables of the test function by reference. Left in
        // place, a later print would write to variables that no longer exist.
        PdfPrinting::setPrintHookForTesting({});
    }

    // Tabs, carriage returns and line feeds are removed wherever they stand, even inside pre,
    // while spaces are kept. A closing break becomes an opening one, whatever its capitals and
    // inner spaces.
    void cleanContent_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("clean");

        QTest::newRow("null") << QString() << "";
        QTest::newRow("line breaks between tags") << "<p>a</p>\r\n<p>b</p>\n" << "<p>a</p><p>b</p>";
        QTest::newRow("tabs and a lone carriage return") << "<ul>\r\t<li>x</li>\n</ul>" << "<ul><li>x</li></ul>";
        QTest::newRow("inside pre") << "<pre>line 1\nline 2</pre>" << "<pre>line 1line 2</pre>";
        QTest::newRow("spaces stay") << "a  b" << "a  b";
        QTest::newRow("closing break") << "<li>a</br>b</li>" << "<li>a<br>b</li>";
        QTest::newRow("closing break in capitals with spaces") << "a< / BR >b</Br>" << "a<br>b<br>";
    }

    void cleanContent()
    {
        QFETCH(QString, html);
        QFETCH(QString, clean);
        const QString result = QVLHTMLDisplay::cleanContent(html);
        QCOMPARE(result, clean);
        // A null QString compares equal to an empty one, so the comparison above can't tell them
        // apart. This line holds the rule that null input gives an empty string that isn't null.
        QVERIFY(!result.isNull());
    }

    // Here the expected text is what the reader sees. Two paragraphs give "a\nb" because the
    // document puts one line break between blocks, not because of the two line feeds in the
    // source, which are removed.
    void displayShowsCleanedHtml_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("plain");

        QTest::newRow("null") << QString() << "";
        QTest::newRow("breaks between tags") << "<p>a</p>\n\n<p>b</p>" << "a\nb";
        QTest::newRow("breaks inside pre are lost") << "<pre>one\ntwo</pre>" << "onetwo";
        QTest::newRow("closing break splits a bullet") << "<ul><li>Hazard</br>Control</li></ul>" << "Hazard\nControl";
        QTest::newRow("closing break in capitals") << "<p>one</BR >two</p>" << "one\ntwo";
    }

    void displayShowsCleanedHtml()
    {
        QFETCH(QString, html);
        QFETCH(QString, plain);
        QVLHTMLDisplay display(html);
        QCOMPARE(display.browser()->toPlainText(), plain);
    }

    // Text to read is passed over by Tab; a link in it stays within reach.
    void tabStopsOnlyWithALink_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("afterTab");
        QTest::newRow("instructions") << "<p>Fill in <b>every</b> step.</p>" << "after";
        QTest::newRow("null") << QString() << "after";
        QTest::newRow("link") << "<p>See <a href=\"https://example.com/guide\">the guide</a>.</p>" << "htmlBrowser";
    }
    void tabStopsOnlyWithALink()
    {
        QFETCH(QString, html);
        QFETCH(QString, afterTab);
        // The display is created between the two line edits, and Qt's default tab order follows
        // creation. One Tab from the first edit therefore reaches the display's browser if it
        // accepts focus, else the second edit.
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *before = new QLineEdit(&window);
        column->addWidget(before);
        column->addWidget(new QVLHTMLDisplay(html, &window));
        auto *after = new QLineEdit(&window);
        after->setObjectName("after");
        column->addWidget(after);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // QApplication::focusWidget() gives a widget only while a window of the application is
        // active, so the window is activated before the focus is set and read.
        QApplication::setActiveWindow(&window);
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), afterTab);
    }

    void openUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("launched"); // empty: nothing reaches the system
        QTest::addColumn<bool>("answer");

        QTest::newRow("web link") << "https://example.com/a?b=1" << "https://example.com/a?b=1" << true;
        QTest::newRow("plain http") << "http://example.com" << "http://example.com" << true;
        QTest::newRow("telephone written as web link") << "http://tel:0800123456" << "tel:0800123456" << true;
        QTest::newRow("telephone with spaces") << "http://tel:+64 21 555 1234" << "tel:+64 21 555 1234" << true;
        QTest::newRow("tel: inside a web path") << "https://example.com/call/tel:021555" << "tel:021555" << true;
        QTest::newRow("mail") << "mailto:office@example.com" << "mailto:office@example.com" << true;
        QTest::newRow("leading white space") << "  https://example.com" << "https://example.com" << true;
        QTest::newRow("about:blank") << "about:blank" << "" << false;
        QTest::newRow("about:blank with a fragment") << "about:blank#top" << "" << false;
        QTest::newRow("file") << "file:///etc/passwd" << "" << false;
        QTest::newRow("script") << "javascript:alert(1)" << "" << false;
        QTest::newRow("ftp") << "ftp://example.com/kit.zip" << "" << false;
        QTest::newRow("relative") << "policy.html" << "" << false;
    }

    void openUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, launched);
        QFETCH(bool, answer);

        AppFixture app;
        QCOMPARE(QCoro::waitFor(QVLHTMLDisplay::openUrl(url)), answer);
        if (launched.isEmpty()) {
            QVERIFY(m_launched.isEmpty());
        } else {
            QCOMPARE(m_launched.size(), 1);
            QCOMPARE(m_launched.first().toString(), launched);
        }
        // The two about:blank rows are turned down without a log entry, while the other refused
        // links must leave one. For "about:blank#top" this is false, for "policy.html" it is true.
        const bool refused = launched.isEmpty() && !url.startsWith("about:blank");
        QCOMPARE(app.logText().contains("Link not opened"), refused);
    }

    // The address does reach the launcher here, so a false answer from openUrl() can mean a failed
    // launch as well as a refused link.
    void openUrlGivesTheLaunchersAnswer()
    {
        m_launcherAnswer = false;
        QCOMPARE(QCoro::waitFor(QVLHTMLDisplay::openUrl("https://example.com")), false);
        QCOMPARE(m_launched.size(), 1);
    }

    void clickedLinkReachesOpenUrl_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("launched");

        QTest::newRow("telephone written as web link") << "http://tel:+64 21 555 1234" << "tel:+64 21 555 1234";
        QTest::newRow("web link") << "https://example.com/kit" << "https://example.com/kit";
    }

    void clickedLinkReachesOpenUrl()
    {
        QFETCH(QString, href);
        QFETCH(QString, launched);

        QVLHTMLDisplay display("<p>Ring <a href=\"" + href + "\">the office</a> today</p>");
        display.resize(400, 200);
        display.show();
        QVERIFY(QTest::qWaitForWindowExposed(&display));
        QTextBrowser *browser = display.browser();
        // The click goes to the viewport, since that is the widget which takes mouse events in a
        // scroll area and whose coordinates linkPoint() returns.
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, linkPoint(browser, "the office"));
        QTRY_COMPARE(m_launched.size(), 1);
        QCOMPARE(m_launched.first().toString(), launched);
    }

    // The expected date is the latest anniversary of the registration that is not after today,
    // plus the days to add, written day first. 365 days are not always a year: 15/08/2023 plus 365
    // crosses 29 February 2024 and gives 14/08/2024, while 10/01/2022 plus 365 gives 10/01/2023.
    void getDate_data()
    {
        QTest::addColumn<DateTime>("registered");
        QTest::addColumn<DateTime>("now");
        QTest::addColumn<int>("addDays");
        QTest::addColumn<QString>("date");

        const DateTime march1 = DateTime::local(2024, 3, 1, 12, 0);
        QTest::newRow("last anniversary") << DateTime::local(2020, 8, 15) << march1 << 0 << "15/08/2023";
        QTest::newRow("expiry over a leap day") << DateTime::local(2020, 8, 15) << march1 << 365 << "14/08/2024";
        QTest::newRow("expiry without a leap day")
            << DateTime::local(2021, 1, 10, 16, 45) << DateTime::local(2022, 5, 5) << 365 << "10/01/2023";
        // The registration time is 10:00 and now is 9:00, yet today's anniversary counts. Days are
        // compared, not times.
        QTest::newRow("anniversary today")
            << DateTime::local(2019, 3, 5, 10, 0) << DateTime::local(2024, 3, 5, 9, 0) << 0 << "05/03/2024";
        QTest::newRow("anniversary now, at midnight")
            << DateTime::local(2019, 3, 5) << DateTime::local(2024, 3, 5) << 0 << "05/03/2024";
        QTest::newRow("anniversary tomorrow")
            << DateTime::local(2019, 3, 6) << DateTime::local(2024, 3, 5, 23, 59) << 0 << "06/03/2023";
        QTest::newRow("29 February, after 1 March")
            << DateTime::local(2020, 2, 29) << DateTime::local(2023, 6, 1) << 0 << "01/03/2023";
        // In a year without 29 February the anniversary falls on 1 March. On 28 February 2023 that
        // day is still ahead, so the result goes back to 1 March 2022, and the next row's 365 days
        // lead to 01/03/2023.
        QTest::newRow("29 February, before 1 March")
            << DateTime::local(2020, 2, 29) << DateTime::local(2023, 2, 28, 18, 0) << 0 << "01/03/2022";
        QTest::newRow("29 February, expiry")
            << DateTime::local(2020, 2, 29) << DateTime::local(2023, 2, 28, 18, 0) << 365 << "01/03/2023";
        QTest::newRow("29 February in a leap year")
            << DateTime::local(2020, 2, 29) << march1 << 0 << "29/02/2024";
        QTest::newRow("registered today") << march1 << march1 << 0 << "01/03/2024";
        QTest::newRow("registered today, expiry") << march1 << march1 << 365 << "01/03/2025";
        QTest::newRow("negative days are not added") << DateTime::local(2020, 8, 15) << march1 << -3 << "15/08/2023";
    }

    void getDate()
    {
        QFETCH(DateTime, registered);
        QFETCH(DateTime, now);
        QFETCH(int, addDays);
        QFETCH(QString, date);
        QCOMPARE(ContentPage::getDate(registered, addDays, now), date);
    }

    // A missing date is not treated as today by getDate() itself. It gives a dash and logs at
    // least two error entries. The page shows today for a member without a registration date, as
    // placeholders_data() has it.
    void getDateWithoutADateIsADash()
    {
        AppFixture app;
        QCOMPARE(ContentPage::getDate(std::nullopt, 365), QStringLiteral("-"));
        const QString log = app.logText();
        QVERIFY(log.contains("Error getting content date"));
        QVERIFY(log.count("{LogManagerLevel.ERROR}") >= 2);
    }

    void placeholders_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<ValueMap>("member");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("manager");
        QTest::addColumn<QString>("issued");
        QTest::addColumn<QString>("expires");

        const Value registered(DateTime::local(2020, 8, 15));
        QTest::newRow("whole profile") << true
                                       << ValueMap{{"BusinessName", "Harbour Joinery"}, {"FirstName", "Ana"},
                                                   {"Surname", "Smith"}, {"RegistrationDate", registered}}
                                       << "Harbour Joinery" << "Ana Smith" << "15/08/2023" << "14/08/2024";
        // First name and surname are joined by a space even when one of them is missing, hence the
        // leading space here and the single space when both are absent.
        QTest::newRow("only a surname") << true << ValueMap{{"Surname", "Smith"}, {"RegistrationDate", registered}}
                                        << "" << " Smith" << "15/08/2023" << "14/08/2024";
        QTest::newRow("only a first name") << true << ValueMap{{"FirstName", "Ana"}} << "" << "Ana "
                                           << "01/03/2024" << "01/03/2025";
        QTest::newRow("no registration date is today")
            << true << ValueMap{{"BusinessName", "Harbour Joinery"}} << "Harbour Joinery" << " " << "01/03/2024"
            << "01/03/2025";
        QTest::newRow("nobody signed in") << false << ValueMap{} << "" << " " << "01/03/2024" << "01/03/2025";
    }

    void placeholders()
    {
        QFETCH(bool, signedIn);
        QFETCH(ValueMap, member);
        QFETCH(QString, company);
        QFETCH(QString, manager);
        QFETCH(QString, issued);
        QFETCH(QString, expires);

        AppFixture app;
        if (signedIn)
            storeSignedInMember(member);
        ContentPage page(template_, "H&S Policy");
        const QString content = page.getContent();

        QVERIFY(!content.contains('\n'));
        QVERIFY(content.startsWith("<style>"));
        // 8 is the length of "</style>", so the comparison starts right behind the style block and
        // doesn't depend on its rules.
        const QString body = content.mid(content.indexOf("</style>") + 8);
        QCOMPARE(body, "<h1>" + company + " policy</h1>"
                           "<p>Manager: " + manager + "</p>\r"
                           "<p>Issued " + issued + ", expires " + expires + "</p>"
                           "<p><a href=\"tel:0800123456\">Call</a></p>"
                           "<table><tr><td>" + company + "</td></tr></table>");
    }

    void styleBlockIsHonoured()
    {
        AppFixture app;
        ContentPage page("<h1>Policy</h1><h2>Scope</h2><h3>Who</h3><h4>When</h4><p>Body</p>"
                         "<table><tr><td>Cell</td></tr></table>",
                         "H&S Policy");
        QVLHTMLDisplay display(page.getContent());
        QHash<QString, int> sizes;
        // Reads the size from the first piece of text in each block. Blocks without text, such as
        // those Qt keeps around a table, have no such piece and are skipped.
        for (QTextBlock b = display.browser()->document()->begin(); b.isValid(); b = b.next())
            if (!b.text().isEmpty())
                sizes.insert(b.text(), b.begin().fragment().charFormat().property(QTextFormat::FontPixelSize).toInt());
        const QHash<QString, int> expected{{"Policy", 22}, {"Scope", 20}, {"Who", 18},
                                           {"When", 16},   {"Body", 16},  {"Cell", 22}};
        QCOMPARE(sizes, expected);
    }

    void pageShowsContentAfterItsFirstFrame()
    {
        AppFixture app;
        storeSignedInMember({{"BusinessName", "Harbour Joinery"}});
        ContentPage page("<p>[company_name]</p>", "H&S Policy");
        // Building the page prepares nothing yet. The content comes only once the page is shown
        // and the event loop runs, so the next check has to wait for it.
        QVERIFY(!page.preparedContent());
        page.show();
        QTRY_VERIFY(page.preparedContent());
        auto *display = page.findChild<QVLHTMLDisplay *>();
        QVERIFY(display && display->isVisible());
        QCOMPARE(display->browser()->toPlainText(), QStringLiteral("Harbour Joinery"));
        QCOMPARE(page.findChild<QLabel *>("titleBarTitle")->text(), QStringLiteral("H&S Policy"));
    }

    void printSendsOneFilePartAndPrintsTheAnswer()
    {
        AppFixture app;
        storeSignedInMember({{"BusinessName", "Harbour Joinery"}});
        ScriptedHttpServer converter;
        converter.script({ScriptedReply::answer(200, "%PDF-1.4 scripted", "application/pdf")});
        // The address is given with a slash at its end. The path checked further down has a single
        // slash at its start, so the two must not add up.
        useConversionService(converter.baseUrl() + "/");
        QList<QByteArray> printed;
        PdfPrinting::setPrintHookForTesting([&](const QByteArray &pdf) { printed << pdf; });

        ContentPage page("<p>[company_name]</p>\n<p>caf\u00e9</p>", "H&S Policy");
        page.show();
        auto *button = page.findChild<QToolButton *>("printButton");
        auto *spinner = page.findChild<QWidget *>("sharingSpinner");
        QVERIFY(button->isVisible());
        QVERIFY(!spinner->isVisible());

        button->click();
        // Checked right after the click, without running the event loop: the page must change to
        // its busy state before it first waits for the server.
        QVERIFY(page.isSharing());
        QVERIFY(!button->isVisible());
        QVERIFY(spinner->isVisible());
        page.shareContent(); // a second start while converting does nothing
        QTRY_VERIFY(!page.isSharing());
        QVERIFY(button->isVisible());
        QVERIFY(!spinner->isVisible());

        QCOMPARE(printed, QList<QByteArray>{"%PDF-1.4 scripted"});
        QCOMPARE(converter.requests().size(), 1);
        const RecordedRequest &request = converter.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/forms/chromium/convert/html"));
        QVERIFY(!request.hasHeader("Authorization"));
        const auto parts = multipartParts(request);
        QCOMPARE(parts.size(), 1);
        QStringList headers = parts.first().first;
        // The order of a part's headers carries no meaning, so they are sorted before the
        // comparison.
        headers.sort();
        QCOMPARE(headers, (QStringList{"Content-Disposition: form-data; name=\"files\"; filename=\"index.html\"",
                                       "Content-Type: text/plain; charset=utf-8"}));
        // The accented letter in the content makes this a check of the encoding too. getContent()
        // can be called again for comparison because the clock stands still and the member is
        // unchanged.
        QCOMPARE(parts.first().second, page.getContent().toUtf8());
        QVERIFY(app.logText().contains("Email form"));
    }

    void conversionFailureIsLogged_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<int>("status");

        QTest::newRow("server error") << true << 500;
        QTest::newRow("not found") << true << 404;
        // The status is not used in this row: without a service address no request goes out, which
        // the request count of 0 confirms.
        QTest::newRow("no service set") << false << 0;
    }

    void conversionFailureIsLogged()
    {
        QFETCH(bool, configured);
        QFETCH(int, status);

        AppFixture app;
        ScriptedHttpServer converter;
        converter.script({ScriptedReply::answer(status, "no", "text/plain")});
        useConversionService(configured ? converter.baseUrl() : QString());
        bool printed = false;
        PdfPrinting::setPrintHookForTesting([&](const QByteArray &) { printed = true; });

        ContentPage page("<p>x</p>", "H&S Policy");
        // The wait returns normally for each row, so shareContent() has to deal with the failure
        // itself: it logs it, ends the busy state and prints nothing.
        QCoro::waitFor(page.shareContent());
        QVERIFY(!page.isSharing());
        QVERIFY(!printed);
        const QString log = app.logText();
        QVERIFY(log.contains("Error sharing pdf"));
        QVERIFY(log.count("{LogManagerLevel.ERROR}") >= 2);
        QCOMPARE(converter.requests().size(), configured ? 1 : 0);
    }

    void realConversionPrintsAndSaves()
    {
        ServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        AppFixture app;
        storeSignedInMember({{"BusinessName", "Harbour Joinery"}, {"FirstName", "Ana"}, {"Surname", "Smith"}});
        useConversionService(server.baseUrl());
        QByteArray pdf;
        PdfPrinting::setPrintHookForTesting([&](const QByteArray &bytes) { pdf = bytes; });

        ContentPage page("<h1>[company_name]</h1><p>Manager: [manager_name]</p><table><tr><td>a</td></tr></table>",
                         "H&S Policy");
        QCoro::waitFor(page.shareContent());
        QVERIFY2(pdf.startsWith("%PDF-"), pdf.left(200).constData());
        QVERIFY(!app.logText().contains("Error sharing pdf"));

        QTemporaryDir dir;
        const QString original = dir.filePath("original.pdf");
        QFile file(original);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pdf);
        // Closing writes out what is still buffered, so pdfinfo, a separate process, sees the
        // whole document.
        file.close();
        const int pages = pdfPages(original);
        QVERIFY(pages >= 1);

        // Saving as PDF from the print dialog keeps the service's document.
        QPrinter saver;
        saver.setOutputFormat(QPrinter::PdfFormat);
        saver.setOutputFileName(dir.filePath("saved.pdf"));
        QVERIFY(PdfPrinting::printPdf(pdf, &saver));
        QFile saved(dir.filePath("saved.pdf"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // With a PDF file as the printer's output the service's bytes are written unchanged.
        // paintPdf() below draws the pages anew, so there only the page count is compared.
        QCOMPARE(saved.readAll(), pdf);

        // Printing draws every page on the printer.
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath("printed.pdf"));
        QVERIFY(PdfPrinting::paintPdf(pdf, &printer));
        QCOMPARE(pdfPages(dir.filePath("printed.pdf")), pages);

        QVERIFY(!PdfPrinting::paintPdf("not a pdf", &printer));

        // Without the hook the print dialog opens with the document; closing it prints nothing.
        PdfPrinting::setPrintHookForTesting({});
        // The task is kept and not awaited yet. It ends only when the dialog closes, so waiting
        // here would block before the test could reach the dialog.
        auto task = page.shareContent();
        QTRY_VERIFY(page.findChild<QDialog *>("printDialog"));
        auto *dialog = page.findChild<QDialog *>("printDialog");
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        dialog->reject();
        QCoro::waitFor(std::move(task));
        QVERIFY(!page.isSharing());
        // Closing the dialog is a normal end and not a failure, so it must leave no error in the
        // log.
        QVERIFY(!app.logText().contains("Error sharing pdf"));
    }
};

// The moc file is included at the end because the class with Q_OBJECT is declared in this source
// file and not in a header.
QTEST_MAIN(TestContent)
#include "tst_content.moc"
