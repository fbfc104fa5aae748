// SPDX-License-Identifier: MIT
// Searches that go further, against services on loopback: more results page by page until
// the source has said all, the total on the status line, the order and filters chosen beside
// the search field, and the history the field completes from.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/files.h"
#include "platform/stored_settings.h"
#include "search/search_history.h"
#include "shell/filter_popup.h"
#include "shell/main_window.h"
#include "tests/local_service.h"
#include "tests/window_helpers.h"

namespace {

// Runs searches through a shown main window against a local service and compares the row count,
// the status text and the request the service last received. SetUp() writes a catalog and calls
// Start(), which builds a session and then the window on it. A test then points the session at its
// own service, calls UseSource(), and starts searches by text, click or key, waiting for each to
// end. A second Start() plays the next run, with stored settings read again. The window holds on
// to the session it was built with, so it must go before the session is replaced.
class PagingTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = platform::MakePrivateFolder("/tmp");
        WriteCatalog(m_dir, 120, 30);
        Start();
    }

    void TearDown() override
    {
        // The window was built on *m_session, so it closes while the session and its workspace
        // still exist. The folder goes last, with the catalogs and reply files the test put in it.
        m_window.reset();
        m_session->workspace.Remove();
        platform::RemoveTree(m_dir);
    }

    /// A run of Korvana with what the settings file keeps; a next run keeps the service.
    void Start()
    {
        // Read from the store on each call, so what an earlier window saved comes back here the
        // way it would in a new run.
        Settings settings = platform::LoadSettings();
        if (m_window) {
            // Tests set the service directly in the session's settings, so both values are carried
            // over by hand, before the old session is dropped.
            settings.apiHost = m_session->settings.apiHost;
            settings.source = m_session->settings.source;
            m_window.reset();
            m_session->workspace.Remove();
        }
        m_session = std::make_unique<Session>();
        m_session->settings = settings;
        StartSession(*m_session);
        m_window = std::make_unique<MainWindow>(*m_session);
        m_window->show();
        m_window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }

    void UseSource(const std::string& source)
    {
        // A test that also changes apiHost sets it before calling this, so that one
        // SettingsChanged() covers both.
        m_session->settings.source = source;
        m_window->SettingsChanged();
    }

    /// Runs what starts a search (a click, a key) and waits for the search's end.
    template <typename Step>
    void AndWait(Step step)
    {
        EXPECT_TRUE(SearchAfter(*m_window, step));
    }

    QPushButton* More() const { return Find<QPushButton>(m_window.get(), "moreButton"); }
    int Rows() const { return RowCount(*m_window); }
    std::string Status() const { return m_window->StatusText(); }
    static std::string PathOf(const LocalService& service)
    {
        const std::string json = service.LastRequestJson();
        // The key with its colon, space and opening quote is 9 characters long, so the value
        // starts at at + 9 and runs to the next quote. If the key is not found the whole JSON is
        // returned, and a failed comparison then shows what was received.
        const std::size_t at = json.find("\"path\": \"");
        return at == std::string::npos ? json
                                       : json.substr(at + 9, json.find('"', at + 9) - at - 9);
    }

    std::string m_dir;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<MainWindow> m_window;
};

}  // namespace

TEST_F(PagingTest, PeerTubePagesUntilItsTotalAndTakesTheOrderAndFiltersChosen)
{
    // 250 videos made from the recorded replies of real instances; without them, 250 of the
    // demo's own kind.
    const bool recorded = std::filesystem::exists(KORVANA_FIXTURES);
    if (!recorded) {
        std::fprintf(stderr, "recorded replies not found at %s: a catalog stands in\n",
                     KORVANA_FIXTURES);
    }
    const std::string words = recorded ? "kde" : "many";
    const auto W = [&words](std::string text) {
        for (std::size_t at = text.find("%w"); at != std::string::npos; at = text.find("%w")) {
            text.replace(at, 2, words);
        }
        return text;
    };
    LocalService service(
        recorded ? std::vector<std::string>{"--peertube-recorded", KORVANA_FIXTURES,
                                            "--peertube-count", "250"}
                 : std::vector<std::string>{"--catalog",
                                            WriteCatalog(platform::MakePrivateFolder(m_dir), 250)});
    UseSource("peertube:http://" + service.host());
    EXPECT_FALSE(More()->isVisible()) << "nothing to follow before a search";
    SearchAndWait(*m_window, words);
    EXPECT_EQ(Rows(), 100);
    EXPECT_EQ(Status(), W("100 of 250 videos for '%w'"));
    ASSERT_TRUE(More()->isVisible());
    EXPECT_TRUE(More()->isEnabled());
    EXPECT_EQ(More()->text().toStdString(), "More results");

    // Other words in the field do not change what "more" follows.
    SetText(m_window.get(), "searchField", "something else");
    AndWait([&] { QTest::mouseClick(More(), Qt::LeftButton); });
    EXPECT_EQ(Rows(), 200);
    EXPECT_EQ(PathOf(service), W("/api/v1/search/videos?search=%w&start=100&count=100"));
    EXPECT_EQ(Status(), W("200 of 250 videos for '%w'"));

    // The same search again starts over; its pages bring rows listed already, and that does
    // not end them.
    SearchAndWait(*m_window, words);
    EXPECT_EQ(Status(), W("100 of 250 videos for '%w': 0 new, 100 already listed"));
    AndWait([&] { QTest::keyClick(m_window.get(), Qt::Key_M, Qt::ControlModifier); });
    EXPECT_EQ(PathOf(service), W("/api/v1/search/videos?search=%w&start=100&count=100"));
    EXPECT_EQ(Status(), W("200 of 250 videos for '%w': 0 new, 100 already listed"));
    EXPECT_TRUE(More()->isEnabled());
    AndWait([&] { QTest::keyClick(m_window.get(), Qt::Key_M, Qt::ControlModifier); });
    EXPECT_EQ(Rows(), 250);
    EXPECT_EQ(PathOf(service), W("/api/v1/search/videos?search=%w&start=200&count=100"));
    EXPECT_EQ(Status(), W("250 of 250 videos for '%w'"));
    EXPECT_FALSE(More()->isEnabled()) << "the source has said all";
    EXPECT_EQ(More()->text().toStdString(), "No more results");
    // The key asks nothing more either.
    const std::string last = service.LastRequestJson();
    QTest::keyClick(m_window.get(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_FALSE(m_window->Searches().Running());
    EXPECT_EQ(service.LastRequestJson(), last);

    // Order by › Newest and Duration › Over 20 minutes, chosen as the user does.
    m_window->findChild<QAction*>(QStringLiteral("filtersAction"))->trigger();
    FilterPopup* popup = m_window->FilterChoices();
    ASSERT_TRUE(popup->isVisible());
    auto* order = popup->findChild<QComboBox*>(QStringLiteral("orderChoice"));
    auto* duration = popup->findChild<QComboBox*>(QStringLiteral("durationChoice"));
    EXPECT_EQ(order->accessibleName().toStdString(), "Order by");
    EXPECT_EQ(duration->accessibleName().toStdString(), "Duration");
    EXPECT_EQ(popup->findChild<QComboBox*>(QStringLiteral("publishedChoice"))->accessibleName(),
              QStringLiteral("Published"));
    QTest::keyClick(order, Qt::Key_Down);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(duration, Qt::Key_Down);
    }
    EXPECT_EQ(order->currentText().toStdString(), "Newest");
    EXPECT_EQ(duration->currentText().toStdString(), "Over 20 minutes");
    EXPECT_EQ(Rows(), 250) << "the rows listed stay";
    EXPECT_EQ(Status(), "The order and filters apply from the next search.");
    popup->hide();

    SearchAndWait(*m_window, words);
    EXPECT_EQ(PathOf(service),
              W("/api/v1/search/videos?search=%w&start=0&count=100&sort=-publishedAt"
                "&durationMin=1200"));
    const int matching = Rows() - 250;
    EXPECT_EQ(matching, 0) << "every video that matches is listed already";
    if (recorded) {
        EXPECT_NE(Status().find(" already listed"), std::string::npos) << Status();
    }

    // The choice is kept for the next run.
    const QSettings kept(QString::fromStdString(platform::SettingsFilePath()),
                         QSettings::IniFormat);
    EXPECT_EQ(kept.value(QStringLiteral("search/order")).toString(), QStringLiteral("newest"));
    EXPECT_EQ(kept.value(QStringLiteral("search/duration")).toString(), QStringLiteral("long"));
    Start();
    EXPECT_EQ(m_window->Searches().Filters(),
              (SearchFilters{SearchOrder::Newest, DurationFilter::Long, PublishedFilter::Any}));

    // YouTube is offered only the orders it still gives or its videos tell, and its own
    // lengths; the newest kept from PeerTube shows, and goes, as YouTube's own order.
    UseSource("youtube");
    m_window->findChild<QAction*>(QStringLiteral("filtersAction"))->trigger();
    popup = m_window->FilterChoices();
    order = popup->findChild<QComboBox*>(QStringLiteral("orderChoice"));
    duration = popup->findChild<QComboBox*>(QStringLiteral("durationChoice"));
    std::vector<std::string> orders;
    for (int i = 0; i < order->count(); ++i) {
        orders.push_back(order->itemText(i).toStdString());
    }
    EXPECT_EQ(orders, (std::vector<std::string>{"Relevance", "Most viewed", "Shortest", "Longest",
                                                "Title"}));
    EXPECT_EQ(order->currentText().toStdString(), "Relevance");
    EXPECT_EQ(duration->itemText(1).toStdString(), "Under 3 minutes");
    EXPECT_EQ(duration->itemText(2).toStdString(), "3\u201320 minutes");
    popup->hide();
    UseSource("peertube:http://" + service.host());
    m_window->findChild<QAction*>(QStringLiteral("filtersAction"))->trigger();
    EXPECT_EQ(order->currentText().toStdString(), "Newest");
    EXPECT_EQ(duration->itemText(1).toStdString(), "Under 4 minutes");
    popup->hide();
    m_window->ChooseFilters({});
}

TEST_F(PagingTest, TheTagSearchAsksForTheNextPageAndAServiceThatDoesNotPageEndsIt)
{
    LocalService service({"--catalog", m_dir});
    m_session->settings.apiHost = service.host();
    UseSource("api2");
    SearchAndWait(*m_window, "many");
    EXPECT_EQ(Rows(), 100);
    EXPECT_EQ(Status(), "100 of 120 videos for 'many'");
    AndWait([&] { m_window->MoreResults(); });
    // This source counts pages from 1 where the other sends an offset: page 2 of 100 holds the
    // last 20 of the 120 videos.
    EXPECT_EQ(PathOf(service),
              "/api2_rest?method=youtube.videos.list_by_tag&dev_id=KorvanaDemo"
              "&tag=many&per_page=100&page=2");
    EXPECT_EQ(Rows(), 120);
    EXPECT_EQ(Status(), "120 of 120 videos for 'many'");
    EXPECT_FALSE(More()->isEnabled());

    // A service that sends its first page again whatever page is asked.
    std::string videos;
    // The ids differ within the page, so the first reply gives 100 new rows. The total of 500
    // promises more, so the total alone would not end the paging.
    for (int i = 0; i < 100; ++i) {
        const std::string id = "same" + std::to_string(i);
        videos += "<video><id>" + id +
                  "</id><title>T</title><length_seconds>5</length_seconds>"
                  "<rating_avg>3</rating_avg><upload_time>0</upload_time><url>http://x/" +
                  id + "</url><thumbnail_url>http://x/t.jpg</thumbnail_url></video>";
    }
    const std::string reply = m_dir + "same.xml";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the service is started on it.
    std::ofstream(reply) << "<ut_response status=\"ok\"><video_list><total>500</total>" << videos
                         << "</video_list></ut_response>";
    LocalService same({"--reply-file", reply});
    m_session->settings.apiHost = same.host();
    m_window->SettingsChanged();
    EXPECT_FALSE(More()->isVisible()) << "another service: the old paging is gone";
    SearchAndWait(*m_window, "x");
    // Rows from the earlier service stay listed: 120 + 100 = 220.
    EXPECT_EQ(Rows(), 220);
    ASSERT_TRUE(More()->isEnabled());
    AndWait([&] { QTest::mouseClick(More(), Qt::LeftButton); });
    EXPECT_EQ(Rows(), 220);
    // The second page holds only what this same search already brought, so paging ends at 100 of
    // the 500 promised. In the PeerTube test the repeats came from an earlier search, and paging
    // went on.
    EXPECT_EQ(Status(), "No more videos for 'x'");
    EXPECT_FALSE(More()->isEnabled());
    EXPECT_EQ(More()->text().toStdString(), "No more results");

    // Clearing the list leaves nothing to follow.
    m_window->ClearResults();
    EXPECT_FALSE(More()->isVisible());
}

// A feed's address with a source other than the links': its next page is asked of the
// yt-dlp child that listed the first, which the session keeps between the pages.
TEST_F(PagingTest, AnAddressGivenWithAnotherSourcePagesThroughTheChildThatListedIt)
{
    if (std::system("/usr/bin/python3 -c 'import yt_dlp' 2>/dev/null") != 0) {
        GTEST_SKIP() << "needs yt-dlp for /usr/bin/python3";
    }
    LocalService service({"--catalog", m_dir});
    UseSource("youtube");
    SearchAndWait(*m_window, "http://" + service.host() + "/feed.rss");
    EXPECT_EQ(Rows(), 100);
    ASSERT_TRUE(More()->isEnabled());
    AndWait([&] { m_window->MoreResults(); });
    EXPECT_EQ(Rows(), 120);
    std::size_t reads = 0;
    for (const auto& request : service.Requests()) {
        reads += request.first == "/feed.rss" ? 1 : 0;
    }
    EXPECT_EQ(reads, 1U);
}

TEST_F(PagingTest, TheFieldCompletesFromTheSearchesKeptUntilTheHistoryIsCleared)
{
    LocalService service({"--catalog", m_dir});
    m_session->settings.apiHost = service.host();
    UseSource("api2");
    // The history outlives a run, so entries from earlier searches are cleared before the exact
    // list is compared.
    m_window->Searches().ClearHistory();
    for (const char* words : {"many", "some", "many videos", "some"}) {
        SearchAndWait(*m_window, words);
    }
    // Newest first and without duplicates: the second "some" moves to the front instead of being
    // listed twice.
    EXPECT_EQ(m_window->Searches().History().Entries(),
              (std::vector<std::string>{"some", "many videos", "many"}));

    // The next run offers them: what was typed completes from them.
    Start();
    // Looked up after Start(), because the field of the earlier window was destroyed with it.
    auto* field = Find<QLineEdit>(m_window.get(), "searchField");
    QCompleter* completer = field->completer();
    ASSERT_NE(completer, nullptr);
    // Capitals match the lower-case entries, and "some" is left out because it does not begin with
    // the prefix.
    completer->setCompletionPrefix(QStringLiteral("MAN"));
    std::vector<std::string> offered;
    // setCurrentRow() returns false once the row does not exist, which ends the loop; with no
    // match at all the first call already does.
    for (bool more = completer->setCurrentRow(0); more;
         more = completer->setCurrentRow(completer->currentRow() + 1)) {
        offered.push_back(completer->currentCompletion().toStdString());
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"many videos", "many"}));

    // Clear history in the settings dialog forgets them now and for the next runs.
    QTest::mouseClick(Find(m_window.get(), "settingsButton"), Qt::LeftButton);
    QWidget* dialog = nullptr;
    // The dialog may not be up as soon as the click returns, so wait until a modal widget is
    // active.
    ASSERT_TRUE(WaitUntil(
        [&] {
            dialog = QApplication::activeModalWidget();
            return dialog != nullptr;
        },
        10000));
    auto* clear = dialog->findChild<QPushButton*>(QStringLiteral("clearHistory"));
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text().toStdString(), "Clear search history");
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_FALSE(clear->isEnabled());
    dialog->close();
    EXPECT_TRUE(m_window->Searches().History().Entries().empty());
    // This is the completer fetched before the clearing, and "m" would have matched both "many"
    // entries, so the field forgets them without a restart.
    completer->setCompletionPrefix(QStringLiteral("m"));
    EXPECT_EQ(completer->completionCount(), 0);
    // Loads the stored history afresh, to show that the entries are gone from the file and not
    // just from the running window.
    EXPECT_TRUE(SearchHistory::Load(SearchHistoryPath()).Entries().empty());
}
