// SPDX-License-Identifier: MIT
// Searches against the real local service on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <fstream>
#include <memory>

#include "platform/embedded.h"
#include "platform/files.h"
#include "search/list_sorting.h"
#include "shell/main_window.h"
#include "tests/local_service.h"
#include "tests/test_files.h"
#include "tests/window_helpers.h"

namespace {

// Drives whole searches through a real main window and reads the outcome back from the list, the
// record store, the last error and the status line. Each test gets its own folder, which holds the
// generated catalog and any prepared reply, and a fresh session with a window built on it. The
// usual path is to start a LocalService, point the settings at it with UseService, run Search,
// which waits for the end, and then compare rows. The window refers to the session, so it has to
// be destroyed first wherever either is replaced.
class SearchTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = platform::MakePrivateFolder("/tmp");
        // The two numbers set the sizes the tests count on: "many" matches 120 videos, of which a
        // page brings 100, and "some" matches 30.
        WriteCatalog(m_dir, 120, 30);
        Start(Language::English);
    }

    void TearDown() override
    {
        // The window was built on a reference to the session and must be gone before the session's
        // workspace is removed.
        m_window.reset();
        m_session->workspace.Remove();
        platform::RemoveTree(m_dir);
    }

    // Called by SetUp, and again by a test that wants another language; the second call replaces
    // session and window but carries the settings over.
    void Start(Language language)
    {
        Settings settings;
        // On the first call there is no window yet and the settings keep their defaults. Later the
        // settings are copied out before the old session is destroyed by the assignment below.
        if (m_window) {
            settings = m_session->settings;
            m_window.reset();
            m_session->workspace.Remove();
        }
        m_session = std::make_unique<Session>();
        m_session->settings = settings;
        StartSession(*m_session, language);
        m_window = std::make_unique<MainWindow>(*m_session);
        m_window->show();
    }

    void UseService(const LocalService& service, const char* key = "KorvanaDemo")
    {
        m_session->settings.apiHost = service.host();
        m_session->settings.developerKey = key;
        // The settings are written straight into the session, so the window has to be told before
        // the next search.
        m_window->SettingsChanged();
    }

    void Search(const std::string& words)
    {
        SearchAndWait(*m_window, words);
        // A result other than 0 means the file does not exist. Checking it here covers failed and
        // cancelled searches as well as good ones.
        EXPECT_NE(access(m_session->workspace.File("search.xml").c_str(), F_OK), 0)
            << "search.xml left in the Workspace";
    }

    int Rows() const { return RowCount(*m_window); }
    // The leading :: is needed because this member hides the free helper of the same name.
    std::string Cell(int row, int column) const { return ::Cell(*m_window, row, column); }
    std::vector<std::string> Column(int column) const
    {
        std::vector<std::string> texts;
        for (int row = 0; row < Rows(); ++row) {
            texts.push_back(Cell(row, column));
        }
        return texts;
    }
    std::string Fixture(const std::string& name, const std::string& bytes) const
    {
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before the path is handed to a service. Binary mode keeps zero bytes and line ends as
        // given. The name is joined without a separator, so m_dir has to end in a slash.
        std::ofstream(m_dir + name, std::ios::binary) << bytes;
        return m_dir + name;
    }
    void ClickHeader(int column)
    {
        QHeaderView* header = m_window->List()->header();
        // A header takes its mouse events on its viewport. Ten pixels in from the section's left
        // edge keeps the click off the border, where it would start a resize.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 10, 5));
    }

    std::string m_dir;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<MainWindow> m_window;
};

// The id comes before the title, which the cut connection test relies on. It is inserted
// unescaped, so it must hold no XML markup.
std::string VideoXml(const std::string& id)
{
    return "<video><id>" + id + "</id><title>Title " + id +
           "</title><length_seconds>5</length_seconds><rating_avg>3</rating_avg>"
           "<upload_time>0</upload_time><url>http://x/watch?v=" +
           id + "</url><thumbnail_url>http://x/" + id + ".jpg</thumbnail_url></video>";
}

// The total stays 0 however many videos follow; the rows the tests expect come from the video
// elements alone.
std::string ReplyXml(const std::string& videos)
{
    return "<?xml version=\"1.0\"?><ut_response status=\"ok\"><video_list><total>0</total>" +
           videos + "</video_list></ut_response>";
}

}  // namespace

TEST_F(SearchTest, TheRequestIsExactAndAlwaysAskedAfresh)
{
    LocalService service({"--catalog", m_dir});
    UseService(service);
    Search("cats & dogs #1");
    const std::string first = service.LastRequestJson();
    // Left unencoded, the & would start a new parameter and the # would cut off the rest of the
    // address.
    EXPECT_NE(first.find("\"path\": \"/api2_rest?method=youtube.videos.list_by_tag"
                         "&dev_id=KorvanaDemo&tag=cats%20%26%20dogs%20%231&per_page=100\""),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("\"User-Agent\": \"INET\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"Cache-Control\": \"no-cache\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"Pragma\": \"no-cache\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"count\": 1"), std::string::npos) << first;
    // The same words again have to reach the service, which the count of 2 proves; an answer from
    // a cache would leave it at 1.
    Search("cats & dogs #1");
    EXPECT_NE(service.LastRequestJson().find("\"count\": 2"), std::string::npos);
    Search("");
    EXPECT_NE(service.LastRequestJson().find("&tag=&per_page=100\""), std::string::npos);
}

TEST_F(SearchTest, AHundredVideosGiveAHundredRowsAndRepeatsAddNothing)
{
    LocalService service({"--catalog", m_dir});
    UseService(service);
    Search("many");
    ASSERT_EQ(Rows(), 100);
    // Seven texts for each of the 100 records.
    EXPECT_EQ(m_window->Results().Records().TextCount(), 700u);
    EXPECT_EQ(Cell(0, column::Title), "Video 000");
    EXPECT_EQ(Cell(99, column::Title), "Video 099");
    EXPECT_EQ(Cell(3, column::Type), "Flash-Video");
    // Video 3 follows from its number: 3 times 7 seconds, and three days after 01/01/2007.
    EXPECT_EQ(Cell(3, column::Duration), "21 seconds");
    EXPECT_EQ(Cell(3, column::Rating), "3.3");
    EXPECT_EQ(Cell(3, column::DateAdded), "01/04/2007");
    EXPECT_EQ(Cell(3, column::Id), "id003");
    EXPECT_FALSE(m_window->Searches().ReplyText().empty());

    Search("many");
    EXPECT_EQ(Rows(), 100);
    // The repeated reply is stored in full, another 700 texts, although it adds no row. The number
    // of records can therefore exceed the number of rows.
    EXPECT_EQ(m_window->Results().Records().TextCount(), 1400u);
}

TEST_F(SearchTest, AnOverlappingSearchAddsOnlyTheNewVideosAtTheEnd)
{
    LocalService service({"--catalog", m_dir});
    UseService(service);
    Search("some");
    ASSERT_EQ(Rows(), 30);
    Search("many");
    ASSERT_EQ(Rows(), 100);
    const auto ids = Column(column::Id);
    // The 30 rows already listed keep their places, and the 70 new ones follow from index 30.
    EXPECT_EQ(ids[29], "id029");
    EXPECT_EQ(ids[30], "id030");
    EXPECT_EQ(ids[99], "id099");
    // 30 records from the first reply and 100 from the second, the 30 shared videos being stored
    // twice.
    EXPECT_EQ(m_window->Results().Records().Size(), 130u);
}

TEST_F(SearchTest, AVideoTwiceInOneReplyGetsTwoRows)
{
    LocalService service(
        {"--reply-file",
         Fixture("twice.xml", ReplyXml(VideoXml("a") + VideoXml("b") + VideoXml("a")))});
    UseService(service);
    Search("x");
    // Ids are compared with those of earlier searches, not within one reply, so the second "a"
    // gets its row. On the repeat below, all three are known and nothing is added.
    EXPECT_EQ(Column(column::Id), (std::vector<std::string>{"a", "b", "a"}));
    Search("x");
    EXPECT_EQ(Rows(), 3);
}

TEST_F(SearchTest, GermanRowsSaySekunden)
{
    // This builds a new window, so the service is set afterwards, on the session now in use.
    Start(Language::German);
    LocalService service({"--catalog", m_dir});
    UseService(service);
    Search("some");
    ASSERT_GT(Rows(), 3);
    EXPECT_EQ(Cell(3, column::Duration), "21 Sekunden");
    // Dates and numbers as a German reader writes them; the English interface keeps its own.
    const std::string date = Cell(3, column::DateAdded);
    EXPECT_TRUE(date.size() == 10 && date[2] == '.' && date[5] == '.') << date;
    const std::string rating = Cell(3, column::Rating);
    EXPECT_EQ(rating.find('.'), std::string::npos) << rating;
}

TEST_F(SearchTest, ClearingForgetsEverythingSoTheSameSearchListsItAllAgain)
{
    LocalService service({"--catalog", m_dir});
    UseService(service);
    Search("many");
    m_window->ClearResults();
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(m_window->Results().Records().Empty());
    // The known ids have to go with the rows; if they stayed, the next search would take all its
    // videos for repeats and list none.
    EXPECT_EQ(m_window->Results().Rows().Known().Size(), 0u);
    m_window->ClearResults();  // clearing an empty list changes nothing
    EXPECT_EQ(Rows(), 0);
    Search("many");
    EXPECT_EQ(Rows(), 100);
    EXPECT_EQ(Cell(0, column::Id), "id000");
}

TEST_F(SearchTest, BadAnswersAddNothingAndLoseNothing)
{
    LocalService good({"--catalog", m_dir});
    UseService(good);
    Search("some");
    ASSERT_EQ(Rows(), 30);

    UseService(good, "WrongKey123");  // the service's error document
    // With a good key this search would add 70 rows, so a count still at 30 shows that nothing got
    // through.
    Search("many");
    EXPECT_EQ(Rows(), 30);

    // Its first field is the bomb, so that nothing of the video is read before it goes off.
    const std::string bomb = EntityBomb("id");
    // The body with zero bytes is given its length of 7, because a string built from the bare
    // literal would end at the first zero. The bytes ff and fe occur nowhere in valid UTF-8.
    const std::pair<const char*, std::string> answers[] = {
        {"html", "<!DOCTYPE html><html><body><h1>503 Service Unavailable</h1></body></html>"},
        {"empty", ""},
        {"zero bytes", std::string("\0\0\0<r>\0", 7) + ReplyXml(VideoXml("z"))},
        {"invalid utf-8", ReplyXml(VideoXml("bad\xff\xfe"))},
        {"entity bomb", bomb},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"http://127.0.0.1:1/x\">]>"
         "<r><l><n/><video><id>id000</id><title>&x;</title></video></l></r>"},
        {"deep nesting", "<r><l><n/><video>" + std::string(100000, '<') + "</video></l></r>"},
    };
    for (const auto& [what, body] : answers) {
        // Each bad service lives for one round, and its reply file is overwritten in the next.
        LocalService bad({"--reply-file", Fixture("bad.xml", body)});
        UseService(bad);
        Search("many");
        EXPECT_EQ(Rows(), 30) << what;
        EXPECT_EQ(Cell(0, column::Id), "id000") << what;
    }

    // No service exists here to hand to UseService, so the address is set by hand to a port where
    // nothing listens.
    m_session->settings.apiHost = "127.0.0.1:" + std::to_string(ClosedPort());
    m_window->SettingsChanged();
    Search("many");
    EXPECT_EQ(Rows(), 30) << "closed port";
    EXPECT_TRUE(m_window->Searches().ReplyText().empty());
}

TEST_F(SearchTest, ACutConnectionListsWhatArrivedBeforeTheCut)
{
    std::string videos;
    for (int i = 0; i < 10; ++i) {
        videos += VideoXml("v" + std::to_string(i));
    }
    const std::string reply = ReplyXml(videos);
    // The offset of v5's title is also the number of bytes sent, so the last thing to arrive is
    // v5's closing id tag.
    const std::size_t cut = reply.find("<title>Title v5");
    LocalService service(
        {"--reply-file", Fixture("cut.xml", reply), "--cut-after", std::to_string(cut)});
    UseService(service);
    Search("x");
    // v0 to v4 arrived whole; of v5 its id arrived.
    EXPECT_EQ(Rows(), 6);
    EXPECT_EQ(Cell(5, column::Id), "v5");
}

TEST_F(SearchTest, ABodyOfExactlyTwoReadBuffersLosesNothing)
{
    std::string reply = ReplyXml(VideoXml("a") + VideoXml("b"));
    // Blanks are allowed between the XML declaration and the root element, but not before the
    // declaration. The reply must start out shorter than 4096 bytes, or the unsigned difference
    // would wrap to a huge length.
    reply.insert(reply.find("<ut_response"), std::string(4096 - reply.size(), ' '));
    ASSERT_EQ(reply.size(), 4096u);
    LocalService service({"--reply-file", Fixture("exact.xml", reply)});
    UseService(service);
    Search("x");
    EXPECT_EQ(Column(column::Id), (std::vector<std::string>{"a", "b"}));
}

TEST_F(SearchTest, ALargeReplyIsListedUpToItsCeilingAndRefusedBeyond)
{
    const std::string padding(1 << 20, 'p');
    // Each video carries 1 MiB of description, so 15 of them come to slightly more than 15 MiB,
    // still under the ceiling.
    const auto reply = [&padding](int megabytes) {
        std::string videos;
        for (int i = 0; i < megabytes; ++i) {
            std::string v = VideoXml("big" + std::to_string(i));
            v.insert(v.find("</video>"), "<description>" + padding + "</description>");
            videos += v;
        }
        return ReplyXml(videos);
    };
    LocalService large({"--reply-file", Fixture("large.xml", reply(15))});
    UseService(large);
    Search("x");
    EXPECT_EQ(Rows(), 15);
    EXPECT_FALSE(m_window->Searches().LastError().Failed());

    // A reply that does not end, or ends only past 16 MiB, is no search result: nothing of it is
    // listed and the search says why.
    m_window->ClearResults();
    // List and known ids are empty now, so a single accepted video would show up as a row.
    LocalService huge({"--reply-file", Fixture("huge.xml", reply(50))});
    UseService(huge);
    Search("x");
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(m_window->Searches().LastError().failure, SearchFailure::TooLarge);
}

TEST_F(SearchTest, HeaderClicksSortByTheColumnsKindAndNewRowsGoToTheEnd)
{
    LocalService service({"--catalog", m_dir});
    UseService(service);
    Search("some");           // id000..id029, durations 0, 7, ..., 203
    // Selected before sorting, to show that the selection stays with the video and not with the
    // row number.
    SelectRow(*m_window, 2);  // id002, 14 seconds

    ClickHeader(column::Duration);
    auto durations = Column(column::Duration);
    EXPECT_EQ(durations.front(), "0 seconds");
    // Sorted as text, "98 seconds" would come last.
    EXPECT_EQ(durations.back(), "203 seconds");
    ClickHeader(column::Duration);
    durations = Column(column::Duration);
    EXPECT_EQ(durations.front(), "203 seconds");
    EXPECT_EQ(Cell(FirstSelectedRow(*m_window), column::Id), "id002");

    ClickHeader(column::Rating);  // another column: ascending again
    const auto ratings = Column(column::Rating);
    // Neighbours with equal ratings pass, so the order among ties is left open.
    EXPECT_TRUE(std::is_sorted(ratings.begin(), ratings.end(),
                               [](auto& a, auto& b) { return DecimalValue(a) < DecimalValue(b); }));

    ClickHeader(column::DateAdded);
    ClickHeader(column::DateAdded);
    EXPECT_EQ(Cell(0, column::DateAdded), "01/30/2007");  // descending: the newest first

    Search("many");  // new rows arrive unsorted behind the sorted ones
    ASSERT_EQ(Rows(), 100);
    // The descending date order is not applied again: id030 stands first among the new rows
    // although it is newer than those above it.
    EXPECT_EQ(Cell(30, column::Id), "id030");
    EXPECT_EQ(Cell(99, column::Id), "id099");

    // Clearing keeps the sort state: the next click on the date continues ascending.
    m_window->ClearResults();
    ClickHeader(column::DateAdded);  // empty list: nothing happens, nothing changes
    Search("some");
    // The last click that counted was descending, so this one ascends. Had the click on the empty
    // list counted, this would descend and put 01/30/2007 first.
    ClickHeader(column::DateAdded);
    EXPECT_EQ(Cell(0, column::DateAdded), "01/01/2007");
}

TEST_F(SearchTest, TheIdColumnStaysInvisibleButReadable)
{
    LocalService service({"--catalog", m_dir});
    UseService(service);
    Search("some");
    QTreeView* list = m_window->List();
    EXPECT_EQ(list->header()->sectionSize(column::Id), 0);
    // Resizing a hidden section must not bring it into view; its size stays 0 until it is shown.
    list->header()->resizeSection(column::Id, 120);
    EXPECT_EQ(list->header()->sectionSize(column::Id), 0);
    EXPECT_TRUE(list->header()->isSectionHidden(column::Id));
    EXPECT_EQ(Cell(0, column::Id), "id000");
}

// Down in the search field goes to the first result, selected; with no results it stays.
TEST_F(SearchTest, DownFromTheSearchFieldGoesToTheFirstResult)
{
    LocalService service({"--catalog", m_dir});
    UseService(service);
    auto* field = Find<QLineEdit>(m_window.get(), "searchField");
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Down);
    // The window's own focusWidget is asked, which answers even when the desktop has not made the
    // window active.
    EXPECT_EQ(m_window->focusWidget(), field);
    Search("some");
    ASSERT_GT(Rows(), 1);
    // The search may leave a selection behind; without it, the one checked below can only come
    // from the key.
    m_window->List()->clearSelection();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(m_window->focusWidget(), m_window->List());
    EXPECT_EQ(m_window->List()->currentIndex().row(), 0);
    EXPECT_EQ(FirstSelectedRow(*m_window), 0);
    EXPECT_EQ(m_window->List()->selectionModel()->selectedRows().size(), 1);
}

TEST_F(SearchTest, ASlowServiceLeavesTheWindowDrawingHoldsInputAndEscapeCancels)
{
    LocalService slow({"--catalog", m_dir, "--delay", "5"});
    UseService(slow);
    QWidget* field = Find(m_window.get(), "searchField");
    PaintCounter counter;
    m_window->installEventFilter(&counter);

    int ticks = 0;
    bool busyMeanwhile = false;
    QTimer timer;
    timer.setInterval(20);
    // SearchAndWait keeps events running, so this fires during the search: the letter goes out at
    // tick 10, after about 200 ms, and Escape at tick 15, after about 300 ms.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        m_window->update();
        if (ticks == 10) {
            busyMeanwhile = m_window->Searches().Running();
            QTest::keyClick(field, Qt::Key_X);  // held back: the words stay as they were
        } else if (ticks == 15) {
            QTest::keyClick(field, Qt::Key_Escape);
        }
    });
    // Started before the search, because the call below returns only when the search is over.
    timer.start();
    const auto start = std::chrono::steady_clock::now();
    SearchAndWait(*m_window, "many");
    const auto took = std::chrono::steady_clock::now() - start;
    timer.stop();

    // The reply takes 5 seconds, so an end within 4 can only come from the cancel.
    EXPECT_LT(took, std::chrono::seconds(4)) << "Escape ends the search before the reply";
    EXPECT_GE(ticks, 15);
    // Repaints requested close together may be merged, so far fewer paints than ticks are
    // demanded.
    EXPECT_GE(counter.paints, 5) << "the window kept drawing";
    EXPECT_TRUE(busyMeanwhile);
    EXPECT_FALSE(m_window->Searches().Running());
    EXPECT_EQ(TextOf(field), "many");
    EXPECT_EQ(m_window->Searches().LastError().failure, SearchFailure::Cancelled);
    EXPECT_EQ(Rows(), 0);
    m_window->removeEventFilter(&counter);
}

TEST_F(SearchTest, AFailedSearchKeepsItsReasonForTheWindow)
{
    LocalService service({"--catalog", m_dir});
    UseService(service, "WrongKey");
    Search("many");
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(m_window->Searches().LastError().failure, SearchFailure::ServiceError);
    EXPECT_EQ(m_window->Searches().LastError().detail, "Bad or unknown dev_id specified.");
    UseService(service);
    Search("many");
    // A good search has to clear the reason the failed one left.
    EXPECT_FALSE(m_window->Searches().LastError().Failed());
    EXPECT_EQ(Rows(), 100);
}

TEST_F(SearchTest, TheHeaderShowsTheSortColumnAndDirection)
{
    LocalService service({"--catalog", m_dir});
    UseService(service);
    Search("some");
    QTreeView* list = m_window->List();
    // Before the first click the rows stand in the order they arrived, and the header claims no
    // sorting.
    EXPECT_FALSE(list->header()->isSortIndicatorShown());
    ClickHeader(column::Duration);
    EXPECT_TRUE(list->header()->isSortIndicatorShown());
    EXPECT_EQ(list->header()->sortIndicatorSection(), column::Duration);
    EXPECT_EQ(list->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    ClickHeader(column::Duration);
    EXPECT_EQ(list->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    ClickHeader(column::Title);
    EXPECT_EQ(list->header()->sortIndicatorSection(), column::Title);
    EXPECT_EQ(list->header()->sortIndicatorOrder(), Qt::AscendingOrder);
}

// Rows from another source say what they are, and leave empty what the source does not know.
TEST_F(SearchTest, PeerTubeRowsShowTheirSourceAndNoInventedCells)
{
    LocalService service({"--catalog", KORVANA_CATALOG});
    // The text before the first colon picks the kind of source and the rest is the address of the
    // instance.
    m_session->settings.source = "peertube:http://" + service.host();
    m_window->SettingsChanged();
    Search("harbour");
    ASSERT_GE(Rows(), 1);
    EXPECT_EQ(Cell(0, column::Title), "Sunrise over the harbour");
    EXPECT_EQ(Cell(0, column::Type), "PeerTube");
    EXPECT_EQ(Cell(0, column::Duration), "215 seconds");
    EXPECT_EQ(Cell(0, column::Rating), "4.75");
    EXPECT_EQ(Cell(0, column::DateAdded), "01/01/2007");

    // Only an id, a name and an address are given, so duration, rating and date have to stay
    // empty; zeros would look like real values.
    LocalService sparse(
        {"--reply-file", Fixture("sparse.json", R"({"total":1,"data":[{"uuid":"u","name":"N",)"
                                                R"("url":"http://127.0.0.1:9/w/u"}]})")});
    m_session->settings.source = "peertube:http://" + sparse.host();
    m_window->SettingsChanged();
    Search("n");
    // New rows go to the end, behind those of the first source.
    const int row = Rows() - 1;
    EXPECT_EQ(Cell(row, column::Title), "N");
    EXPECT_EQ(Cell(row, column::Duration), "");
    EXPECT_EQ(Cell(row, column::Rating), "");
    EXPECT_EQ(Cell(row, column::DateAdded), "");
    // Each row keeps the source it came from, by its stable name.
    const RecordStore& records = m_window->Results().Records();
    // The source is kept with each record, so changing the setting does not relabel videos already
    // listed.
    EXPECT_EQ(records.At(0).source, "peertube:http://" + service.host());
    EXPECT_EQ(records.At(records.Size() - 1).source, "peertube:http://" + sparse.host());
}

// A stopped service, a wrong key and words that find nothing each leave their own line.
TEST_F(SearchTest, TheStatusLineSaysWhatTheSearchCameTo)
{
    LocalService service({"--catalog", m_dir});
    UseService(service);
    Search("many");
    // The service tells how many match beyond the page.
    EXPECT_EQ(m_window->StatusText(), "100 of 120 videos for 'many'");
    Search("nothing-like-this");
    // The line speaks of the last search alone; the 100 rows found before are still listed.
    EXPECT_EQ(m_window->StatusText(), "No videos found for 'nothing-like-this'");
    UseService(service, "WrongKey");
    Search("many");
    EXPECT_EQ(m_window->StatusText(),
              "The service refused the search: Bad or unknown dev_id specified.");
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    m_session->settings.apiHost = closed;
    m_window->SettingsChanged();
    Search("many");
    EXPECT_EQ(m_window->StatusText(), "Cannot reach " + closed + ": the connection was refused");
}
