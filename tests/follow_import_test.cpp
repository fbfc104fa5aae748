// SPDX-License-Identifier: MIT
// Follows from other tools (OPML subscription lists, YouTube's subscriptions.csv) and to OPML:
// which page each entry follows, what is told apart as already there, repeated or refused,
// files that are none of them, and Korvana's own list coming back as it went.
#include <gtest/gtest.h>

#include <fstream>

#include "follow/follow_import.h"
#include "platform/files.h"
#include "search/links.h"

namespace {

// Checks how lists of followed channels are read and written, working on text in memory except for
// the last test, which reads files. Each import gets the text and the follows already there, and
// sorts every entry into new, already followed, repeated or refused; a file that is no list at all
// gives a failure and no follows. Underneath lie the address rules tested first: a feed leads to
// its page, a page to its feed, and a key makes two spellings of one address equal. New follows
// get ids counted on from the existing ones.
constexpr const char* kChannel = "UCuAXFkgsw1L7xaCfnd5JJOw";  // "UC" and 22 more

// A follow of plain addresses has the source "links" and keeps the address in words, the field
// that also holds the search words of a search follow.
Follow LinkFollow(const std::string& id, const std::string& address)
{
    Follow follow;
    follow.id = id;
    follow.source = "links";
    follow.words = address;
    return follow;
}

// Keeps the order of the import, so comparing the result checks the order of the entries as well
// as their addresses.
std::vector<std::string> Words(const FollowsImport& import)
{
    std::vector<std::string> words;
    for (const Follow& follow : import.follows) {
        words.push_back(follow.words);
    }
    return words;
}

// Puts the outlines into a complete, well-formed document, so that a test's outcome depends on the
// outlines alone.
std::string Opml(const std::string& outlines)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<opml version=\"1.1\"><head/><body>" +
           outlines + "</body></opml>";
}

TEST(FollowImportTest, EachFeedFollowsThePageItBelongsTo)
{
    // Ends with the question mark, so each case adds just its query.
    const std::string yt = "https://www.youtube.com/feeds/videos.xml?";
    const std::string channelPage = std::string("https://www.youtube.com/channel/") + kChannel;
    const struct {
        std::string xmlUrl;
        std::string htmlUrl;
        std::string page;
    } cases[] = {
        {yt + "channel_id=" + kChannel, "https://elsewhere.example/", channelPage},
        {"HTTPS://YouTube.com/feeds/videos.xml?channel_id=" + std::string(kChannel), "",
         channelPage},
        {yt + "playlist_id=PLrAXtmErZgOeiKm4sgNOknGvNjby9efdf", "",
         "https://www.youtube.com/playlist?list=PLrAXtmErZgOeiKm4sgNOknGvNjby9efdf"},
        {yt + "user=LinusTechTips", "", "https://www.youtube.com/user/LinusTechTips"},
        // A channel id that is none: the feed itself.
        {yt + "channel_id=UCshort", "", yt + "channel_id=UCshort"},
        // Invidious's own feeds.
        {"https://yewtu.be/feed/channel/" + std::string(kChannel), "", channelPage},
        // PeerTube: names tell the page, numeric ids leave it to htmlUrl.
        {"https://tube.example/feeds/videos.xml?videoChannelName=kde_main", "",
         "https://tube.example/c/kde_main"},
        {"https://tube.example/feeds/videos.atom?accountName=anna%40other.example", "",
         "https://tube.example/a/anna@other.example"},
        {"https://tube.example/feeds/podcast/videos.xml?videoChannelName=cast", "",
         "https://tube.example/c/cast"},
        {"https://tube.example/feeds/videos.xml?videoChannelId=42",
         "https://tube.example/c/kde_main/videos", "https://tube.example/c/kde_main/videos"},
        {"https://tube.example/feeds/videos.xml?videoChannelId=42", "",
         "https://tube.example/feeds/videos.xml?videoChannelId=42"},
        // A name that is no handle steps nowhere, nor one with more after it.
        {"https://tube.example/feeds/videos.xml?videoChannelName=..", "",
         "https://tube.example/feeds/videos.xml?videoChannelName=.."},
        {"https://tube.example/feeds/videos.xml?accountName=anna/videos?x=%80", "",
         "https://tube.example/feeds/videos.xml?accountName=anna/videos?x=%80"},
        // Any other feed: its page when that is a web address, else the feed.
        {"https://blog.example/rss", "https://blog.example/", "https://blog.example/"},
        {"https://blog.example/rss", "javascript:alert(1)", "https://blog.example/rss"},
        {"https://blog.example/rss", "file:///etc/passwd", "https://blog.example/rss"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressOfFeed(c.xmlUrl, c.htmlUrl), c.page) << c.xmlUrl;
    }
    // The feed of each page Korvana exports is read back as that page.
    for (const std::string& page : std::vector<std::string>{
             channelPage,
             "https://www.youtube.com/playlist?list=PLrAXtmErZgOeiKm4sgNOknGvNjby9efdf",
             "https://tube.example/c/kde_main", "https://tube.example/a/anna@other.example"}) {
        // Going from page to feed and back with an empty htmlUrl proves that the feed's address
        // alone carries enough to find the page again.
        const std::string feed = FeedOfAddress(page);
        EXPECT_FALSE(feed.empty()) << page;
        EXPECT_EQ(AddressOfFeed(feed, ""), page) << feed;
    }
    // A single video, on YouTube or on PeerTube, has no feed to follow, which an empty string
    // says.
    EXPECT_EQ(FeedOfAddress("https://www.youtube.com/watch?v=dQw4w9WgXcQ"), "");
    EXPECT_EQ(FeedOfAddress("https://tube.example/w/9c9de5e8-0a1e-484a-b099-e80766180a6d"), "");

    // The key lowers the letter case of scheme and host and drops a closing slash, even one before
    // the query. The path keeps its case, as in /c/KDE, because paths and YouTube ids can differ
    // by case alone.
    const struct {
        const char* address;
        const char* key;
    } keys[] = {
        {"HTTPS://Tube.Example/c/KDE/", "https://tube.example/c/KDE"},
        {"https://tube.example", "https://tube.example"},
        {"https://tube.example/", "https://tube.example"},
        {"https://www.youtube.com/playlist/?list=PLx", "https://www.youtube.com/playlist?list=PLx"},
    };
    for (const auto& c : keys) {
        EXPECT_EQ(AddressKey(c.address), c.key) << c.address;
    }
}

// A list as FreeTube, NewPipe and feed readers write it, with folders: what is taken, what is
// there already (in another letter case, with a slash), repeated, or refused.
TEST(FollowImportTest, AnOpmlListGivesNewChannelFollowsAndCountsTheRest)
{
    const std::string feed = std::string("https://www.youtube.com/feeds/videos.xml?channel_id=");
    // Eight outlines carry a feed: 3 are new, 1 is followed already, 1 is repeated and 3 are
    // refused. The two folders and the note have none and count nowhere. "Again" sits one folder
    // deeper than the entry it repeats, "Path" is refused for its feed although its htmlUrl is a
    // web address, and the last feed spells its attributes in small letters.
    const std::string opml = Opml(
        "<outline text=\"YouTube\" title=\"YouTube\">"
        "  <outline type=\"rss\" text=\"Tom &amp; Jerry\" title=\"Tom &amp; Jerry\" xmlUrl=\"" +
        feed + kChannel +
        "\"/>"
        "  <outline text=\"Inner\"><outline type=\"rss\" text=\"Again\" xmlUrl=\"" +
        feed + kChannel +
        "\"/></outline>"
        "</outline>"
        "<outline type=\"rss\" text=\"KDE\" xmlUrl=\"https://tube.example/feeds/videos.xml?"
        "videoChannelName=kde\"/>"
        "<outline type=\"rss\" text=\"Known\" xmlUrl=\"https://TUBE.example/feeds/videos.xml?"
        "accountName=known\"/>"
        "<outline type=\"rss\" text=\"Local\" xmlUrl=\"file:///home/u/.ssh/id_rsa\"/>"
        "<outline type=\"rss\" text=\"Path\" xmlUrl=\"/etc/passwd\" htmlUrl=\"https://a.example\"/>"
        "<outline type=\"rss\" text=\"Long\" xmlUrl=\"https://blog.example/" +
        std::string(kLongestLink, 'x') +
        "\"/>"
        "<outline type=\"rss\" xmlurl=\"https://blog.example/feed\" "
        "htmlurl=\"https://blog.example\"/>"
        "<outline text=\"a note, no feed\"/>");
    // The first follow is the page of "Known" with a slash at its end, so it matches by key and
    // not by spelling. The id "x" is no number and must not disturb the numbering of new follows.
    const std::vector<Follow> existing = {LinkFollow("7", "https://tube.example/a/known/"),
                                          LinkFollow("x", "https://other.example/")};
    const FollowsImport import = FollowsFromOpml(opml, existing);
    EXPECT_EQ(import.failure, ImportFailure::None);
    EXPECT_EQ(Words(import),
              (std::vector<std::string>{std::string("https://www.youtube.com/channel/") + kChannel,
                                        "https://tube.example/c/kde", "https://blog.example"}));
    EXPECT_EQ(import.alreadyFollowed, 1U);
    EXPECT_EQ(import.repeated, 1U);
    EXPECT_EQ(import.refused, 3U);
    ASSERT_EQ(import.follows.size(), 3U);
    // The name arrives with its entity decoded: &amp; in the file is a plain & here.
    EXPECT_EQ(import.follows[0].name, "Tom & Jerry");
    EXPECT_EQ(import.follows[2].name, "https://blog.example");  // no title: its address
    for (std::size_t i = 0; i < import.follows.size(); ++i) {
        // The largest number among the existing ids is 7, so the three new follows get 8, 9 and
        // 10.
        EXPECT_EQ(import.follows[i].id, std::to_string(8 + i));  // after the largest there is
        EXPECT_EQ(import.follows[i].source, "links");
        EXPECT_EQ(import.follows[i].lastCheck, 0);
    }

    // Past kMostFollows in all, the rest is refused.
    std::vector<Follow> full;
    // Stops one short of the limit, which leaves room for exactly one more follow.
    for (std::size_t i = 0; i + 1 < kMostFollows; ++i) {
        full.push_back(
            LinkFollow(std::to_string(i + 1), "https://x.example/c/n" + std::to_string(i)));
    }
    const FollowsImport last = FollowsFromOpml(opml, full);
    EXPECT_EQ(last.follows.size(), 1U);
    // "Tom & Jerry" takes the last place. The three bad addresses are refused as before, and
    // "KDE", "Known" and the blog join them for want of room, which makes 6; "Known" is not among
    // the follows this time. The repeated entry is not one of the 6.
    EXPECT_EQ(last.refused, 6U);
}

TEST(FollowImportTest, FilesThatAreNoListAreRefusedWhole)
{
    // A valid entry, so a refusal must come from the text around it.
    const std::string entry =
        "<outline type=\"rss\" xmlUrl=\"https://blog.example/feed\" text=\"t\"/>";
    // Cutting 8 characters takes the closing opml tag, which has 7, and the last character of the
    // body tag before it. The bare & is not allowed in XML. The last case is well-formed, as
    // blanks may follow the root element, so its size alone refuses it.
    const struct {
        std::string text;
        ImportFailure failure;
    } cases[] = {
        {"", ImportFailure::NotOpml},
        {"just words", ImportFailure::NotOpml},
        {"<rss><channel>" + entry + "</channel></rss>", ImportFailure::NotOpml},
        {Opml(entry).substr(0, Opml(entry).size() - 8), ImportFailure::NotOpml},  // cut short
        {"<opml><body><outline text=\"a & b\"/></body></opml>", ImportFailure::NotOpml},
        // A document type could define entities, inward or outward: none is read.
        {"<?xml version=\"1.0\"?><!DOCTYPE opml [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<opml><body><outline type=\"rss\" xmlUrl=\"https://a.example/&x;\"/></body></opml>",
         ImportFailure::NotOpml},
        {"<!DOCTYPE opml [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<opml><body><outline text=\"&b;\" xmlUrl=\"https://a.example/\"/></body></opml>",
         ImportFailure::NotOpml},
        {"<opml><body>" + entry + "</body></opml>" + std::string(kMostImportBytes, ' '),
         ImportFailure::TooLarge},
    };
    for (const auto& c : cases) {
        const FollowsImport import = FollowsFromOpml(c.text, {});
        EXPECT_EQ(import.failure, c.failure) << c.text.substr(0, 80);
        // Holds also where a good entry stands before the fault: nothing is taken from a file that
        // fails.
        EXPECT_TRUE(import.follows.empty());
    }
    // A list with no entries is still a list, so it is no failure.
    EXPECT_EQ(FollowsFromOpml("<opml><body></body></opml>", {}).failure, ImportFailure::None);
}

TEST(FollowImportTest, TakeoutsSubscriptionsInAnyLanguage)
{
    // A second valid channel id, so that one file can hold a channel already followed and a new
    // one.
    const std::string other = "UCXuqSBlHAE6Xw-yeJA0Tunw";
    // The file gives the channel's address with http; the follow is expected with https, in the
    // same form an OPML feed leads to.
    const std::string english = std::string("Channel Id,Channel Url,Channel Title\n") + kChannel +
                                ",http://www.youtube.com/channel/" + kChannel + ",Tom\n";
    // German, with a BOM, CRLF, blank lines, a title with a comma and doubled quotes, a
    // broken row and a repeat.
    const std::string german = std::string("\xEF\xBB\xBFKanal-ID,Kanal-URL,Kanaltitel\r\n") +
                               kChannel + ",http://www.youtube.com/channel/" + kChannel +
                               ",Tom\r\n\r\n" + other + ",http://www.youtube.com/channel/" + other +
                               ",\"Linus \"\"Tech\"\", Tips\"\r\nnot an id,x,y\r\n" + other +
                               ",,Linus again\r\n";
    FollowsImport import = FollowsFromTakeout(english, {});
    EXPECT_EQ(
        Words(import),
        (std::vector<std::string>{std::string("https://www.youtube.com/channel/") + kChannel}));
    EXPECT_EQ(import.follows.front().name, "Tom");

    import = FollowsFromTakeout(
        german, {LinkFollow("1", FollowsFromTakeout(english, {}).follows.front().words)});
    // The German file's four filled rows come out as one each: Tom is already followed, the other
    // channel is new, "not an id" is refused and the second row of the other channel is a repeat.
    // That repeat has an empty address column, so the id alone identifies the channel. The blank
    // lines are not counted.
    EXPECT_EQ(import.failure, ImportFailure::None);
    EXPECT_EQ(Words(import),
              (std::vector<std::string>{"https://www.youtube.com/channel/" + other}));
    // Within a quoted field a doubled quote stands for one quote and the comma is part of the
    // title.
    EXPECT_EQ(import.follows.front().name, "Linus \"Tech\", Tips");
    // The one existing follow has the id 1, so the new one gets 2.
    EXPECT_EQ(import.follows.front().id, "2");
    EXPECT_EQ(import.alreadyFollowed, 1U);
    EXPECT_EQ(import.repeated, 1U);
    EXPECT_EQ(import.refused, 1U);

    // No header at all; a header alone (nothing followed) is an empty list.
    EXPECT_EQ(FollowsFromTakeout(std::string(kChannel) + ",u,t", {}).follows.size(), 1U);
    EXPECT_EQ(FollowsFromTakeout("Channel Id,Channel Url,Channel Title\r\n", {}).failure,
              ImportFailure::None);
    // Refused are an empty text, an XML file, a table with three columns but no channel ids, and a
    // channel id standing alone in its row without the other columns.
    for (const std::string& text :
         {std::string(), std::string("<?xml version=\"1.0\"?><opml/>"),
          std::string("Video ID,Title,Time\nabc,def,ghi\n"), std::string(kChannel) + "\n"}) {
        EXPECT_EQ(FollowsFromTakeout(text, {}).failure, ImportFailure::NotTakeout) << text;
    }
}

// Korvana's own list goes out with every follow's settings and comes back as it went; other
// readers find the feeds of YouTube's and PeerTube's pages in it.
TEST(FollowImportTest, KorvanasOwnListComesBackAsItWent)
{
    // The name holds characters that XML must escape and a line break. seen and lastCheck are
    // filled so that the comparison below can show they are not carried over.
    Follow channel = LinkFollow("3", std::string("https://www.youtube.com/channel/") + kChannel);
    channel.name = "Tom & \"Jerry\" <3>\nsecond line";
    channel.seen = {"a", "b"};
    channel.lastCheck = 1800000000;
    channel.folder = "/home/u/Videos/Tom";
    channel.format = "mp4";
    // The words of one follow may hold several addresses, parted by a space. They must come back
    // together as one follow, not as two.
    Follow pair = LinkFollow("4", "https://tube.example/c/kde https://tube.example/a/anna");
    pair.name = "two";
    Follow search;
    search.id = "5";
    // C3 A4 is valid UTF-8 for one letter, while FF can occur nowhere in UTF-8. Since XML must be
    // valid text, the stray byte has to be replaced on the way out.
    search.name = "PeerTube: kde \xC3\xA4\xFF";  // a broken byte too
    search.source = "peertube:https://sepiasearch.org";
    search.words = "kde plasma";
    search.filters.order = SearchOrder::Newest;
    search.filters.duration = DurationFilter::Long;
    search.filters.published = PublishedFilter::ThisWeek;
    search.titleFilter = "^Plasma \\d+ & \"more\"";
    search.titleIsPattern = true;
    Follow peertube = LinkFollow("6", "https://tube.example/a/anna@other.example");
    peertube.name = "Anna";
    const std::vector<Follow> follows = {channel, pair, search, peertube};

    const std::string opml = FollowsToOpml(follows);
    // Looks at the written text itself, as a reader that knows nothing of Korvana's attributes
    // finds the pages through xmlUrl. The @ of the PeerTube account is escaped as %40 there.
    EXPECT_NE(opml.find("xmlUrl=\"https://www.youtube.com/feeds/videos.xml?channel_id=" +
                        std::string(kChannel) + "\""),
              std::string::npos);
    EXPECT_NE(opml.find("xmlUrl=\"https://tube.example/feeds/videos.xml?accountName=anna%40other."
                        "example\""),
              std::string::npos);
    const FollowsImport back = FollowsFromOpml(opml, {});
    ASSERT_EQ(back.failure, ImportFailure::None);
    ASSERT_EQ(back.follows.size(), follows.size());
    for (std::size_t i = 0; i < follows.size(); ++i) {
        // Starts from the follow as exported and changes just what the trip may change, so any
        // other difference fails the comparison. Ids count from 1 because nothing was followed
        // before the import.
        Follow expected = follows[i];
        // What it had seen and when it was checked stay behind; the id is a new one.
        expected.id = std::to_string(i + 1);
        expected.seen.clear();
        expected.lastCheck = 0;
        if (i == 0) {
            // The line break in the name comes back as a space, so the name is a single line.
            expected.name = "Tom & \"Jerry\" <3> second line";
        }
        if (i == 2) {
            // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, standing where the
            // broken byte was.
            expected.name = "PeerTube: kde \xC3\xA4\xEF\xBF\xBD";
        }
        EXPECT_EQ(back.follows[i], expected) << i;
    }
    // Brought in once more, all of them are there already.
    const FollowsImport again = FollowsFromOpml(opml, back.follows);
    // Existing follows are recognised whatever their source: the search and the pair of addresses
    // count as already there, just like the single pages.
    EXPECT_TRUE(again.follows.empty());
    EXPECT_EQ(again.alreadyFollowed, follows.size());

    // What Korvana's attributes say is held to what a follow may be.
    const std::string ns = "<opml xmlns:k=\"https://korvana.example/ns/follows\"><body>";
    // Nine entries, of which 5 are refused and 4 kept. Refused are a file address, a PeerTube
    // source that is no web address, an unknown source, words that are just a blank, and a
    // PeerTube source with its scheme in mixed case. A bad folder or format does not cost the
    // follow: e, f, g and h stay.
    const FollowsImport held = FollowsFromOpml(
        ns + "<outline text=\"a\" k:source=\"links\" k:words=\"file:///etc/passwd\"/>"
             "<outline text=\"b\" k:source=\"peertube:file:///srv\" k:words=\"kde\"/>"
             "<outline text=\"c\" k:source=\"nowhere\" k:words=\"kde\"/>"
             "<outline text=\"d\" k:source=\"youtube\" k:words=\" \"/>"
             "<outline text=\"e\" k:source=\"youtube\" k:words=\"kde\" k:folder=\"/home/u/.config/"
             "autostart\" k:format=\"mp4; rm\"/>"
             "<outline text=\"f\" k:source=\"youtube\" k:words=\"gnome\" "
             "k:folder=\"/home/u/../../etc\"/>"
             "<outline text=\"g\" k:source=\"youtube\" k:words=\"xfce\" k:folder=\"Videos\"/>"
             "<outline text=\"h\" k:source=\"api2\" k:words=\"lxqt\" "
             "k:folder=\"C:\\Users\\u\\Videos\"/>"
             "<outline text=\"i\" k:source=\"peertube:Https://sepiasearch.org\" k:words=\"kde\"/>"
             "</body></opml>",
        {});
    EXPECT_EQ(held.refused, 5U);
    ASSERT_EQ(held.follows.size(), 4U);
    // The entries e, f and g lose their folder: one leads into a hidden folder, one climbs with ..
    // and one is relative. An empty folder is what remains.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(held.follows[i].folder, "") << held.follows[i].name;
    }
    EXPECT_EQ(held.follows[0].format, "");
    // An absolute Windows path is accepted, and its backslashes come through unchanged.
    EXPECT_EQ(held.follows[3].folder, "C:\\Users\\u\\Videos");
}

TEST(FollowImportTest, AFileIsReadAsWhatItsFirstCharactersSay)
{
    const std::string folder = platform::MakePrivateFolder(platform::TempFolder());
    const std::string opml = folder + "/subscriptions.opml";
    const std::string csv = folder + "/subscriptions.csv";
    const std::string large = folder + "/large.csv";
    // XML lets nothing but a byte order mark stand before its declaration, so the line break and
    // blanks written here must be skipped for the file to be read. The unnamed stream closes at
    // the end of the statement, so the text is on disk before the import opens it.
    std::ofstream(opml) << "\xEF\xBB\xBF\n  "
                        << Opml("<outline type=\"rss\" xmlUrl=\"https://blog.example/feed\"/>");
    std::ofstream(csv) << "Channel Id,Channel Url,Channel Title\n" << kChannel << ",u,t\n";
    // One byte over the limit, the smallest file that must be turned away for its size.
    std::ofstream(large) << std::string(kMostImportBytes + 1, ' ');
    EXPECT_EQ(Words(ImportFollowsFile(opml, {})),
              (std::vector<std::string>{"https://blog.example/feed"}));
    EXPECT_EQ(ImportFollowsFile(csv, {}).follows.size(), 1U);
    EXPECT_EQ(ImportFollowsFile(large, {}).failure, ImportFailure::TooLarge);
    EXPECT_EQ(ImportFollowsFile(folder + "/none", {}).failure, ImportFailure::CannotRead);
    // On Linux a folder can be opened for reading and fails only when it is read, so a successful
    // open is not enough to go by.
    EXPECT_EQ(ImportFollowsFile(folder, {}).failure, ImportFailure::CannotRead);
    platform::RemoveTree(folder);

    // The free id is the largest number plus one, compared as numbers: 10 beats 9, which gives 11,
    // and 007 counts as 7, which gives 8. Ids that are no number are passed over. So is
    // 18446744073709551615, the largest 64-bit value, where adding one would wrap round to 0; the
    // 2 beside it then gives 3.
    const struct {
        std::vector<std::string> ids;
        const char* free;
    } ids[] = {
        {{}, "1"},
        {{"3", "x", "10", "9"}, "11"},
        {{"007"}, "8"},
        {{"18446744073709551615", "2"}, "3"},  // far past any made here
    };
    for (const auto& c : ids) {
        std::vector<Follow> follows;
        for (const std::string& id : c.ids) {
            follows.push_back(LinkFollow(id, "https://a.example"));
        }
        EXPECT_EQ(FreeFollowId(follows), c.free);
    }
}

}  // namespace
