// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>

#include "search/reply_parser.h"
#include "tests/test_files.h"

namespace {

// The id feeds the title, the watch address and the thumbnail address, so a test can work out the
// whole expected record from it: "one" gives the title "T one". Both id and extra go in unescaped.
// Extra must therefore be well-formed XML when the document is meant to be read to its end.
std::string Video(const std::string& id, const std::string& extra = "")
{
    return "<video><author>a</author><id>" + id + "</id><title>T " + id +
           "</title><length_seconds>10</length_seconds><rating_avg>4.5</rating_avg>"
           "<upload_time>0</upload_time><url>http://h/watch?v=" +
           id + "</url><thumbnail_url>http://h/" + id + ".jpg</thumbnail_url>" + extra + "</video>";
}

// The total element does more than decorate: it takes the place of the list's first child, which
// the parser passes over. Without it the first video would be lost. It says 2 however many videos
// are passed in.
std::string Reply(const std::string& videos)
{
    return "<?xml version=\"1.0\"?>\n<ut_response status=\"ok\">\n  <video_list>\n"
           "    <total>2</total>\n" +
           videos + "\n  </video_list>\n</ut_response>\n";
}

std::vector<std::string> Ids(const std::vector<VideoRecord>& records)
{
    std::vector<std::string> ids;
    for (const auto& r : records) {
        ids.push_back(r.id);
    }
    return ids;
}

using Ids_ = std::vector<std::string>;

}  // namespace

TEST(ReplyParserTest, TakesTheSevenFieldsOfEveryVideoInOrder)
{
    const auto records = ParseReplyDocument(Reply(Video("one") + "\n" + Video("two")));
    ASSERT_EQ(records.size(), 2u);
    // The initializer is positional, so this line depends on the order of the members of
    // VideoRecord. The last one, the source, stays empty because the reply does not name it.
    EXPECT_EQ(records[0], (VideoRecord{"one", "T one", "10", "4.5", "0", "http://h/watch?v=one",
                                       "http://h/one.jpg", ""}));
    EXPECT_EQ(records[1].id, "two");
}

TEST(ReplyParserTest, LevelsAndChildrenFollowTheDocumentStructure)
{
    // In the documents below, r stands for the response and l for the video list. An n element
    // merely fills the first place in the list, so that the video after it is read.
    struct Case {
        const char* what;
        std::string document;
        Ids_ ids;
    };
    const Case cases[] = {
        {"the list's first child is passed over whatever its name",
         "<r><l>" + Video("first") + Video("second") + "</l></r>",
         {"second"}},
        {"a reply whose only video stands first adds nothing",
         "<r><l>" + Video("only") + "</l></r>",
         {}},
        {"a comment is a child: it is the one passed over",
         "<r><l><!-- count -->" + Video("a") + "</l></r>",
         {"a"}},
        {"a processing instruction is a child too",
         "<r><l><?pi x?>" + Video("a") + "</l></r>",
         {"a"}},
        {"a CDATA section is a child too", "<r><l><![CDATA[x]]>" + Video("a") + "</l></r>", {"a"}},
        {"white space is no child",
         "<r>\n <l>\n  <total>1</total>\n  " + Video("a") + "\n </l>\n</r>",
         {"a"}},
        {"the root's first child is the list, even a comment",
         "<r><!-- c --><l><n/>" + Video("a") + "</l></r>",
         {}},
        {"only the root's first child is read",
         "<r><l><n/>" + Video("a") + "</l><l><n/>" + Video("b") + "</l></r>",
         {"a"}},
        {"the root without children", "<r/>", {}},
        {"field names match exactly",
         "<r><l><n/><video><ID>x</ID><Title>t</Title></video></l></r>",
         {}},
        {"comments before the root are not its children",
         "<!-- c --><r><l><n/>" + Video("a") + "</l></r>",
         {"a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ids(ParseReplyDocument(c.document)), c.ids) << c.what;
    }
}

TEST(ReplyParserTest, AFieldIsItsElementsOwnTextWithReferencesResolved)
{
    // The title is put together from "Café & " before the b element and "Bar" after it. The text
    // inside b belongs to b, and the CDATA section is not taken either.
    const auto records = ParseReplyDocument(
        "<r><l><n/><video><id>v</id><title>Caf&#233; &amp; <b>deep</b>Bar<![CDATA[cdata]]></title>"
        "<rating_avg>4&#46;5</rating_avg></video></l></r>");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, "Café & Bar");
    EXPECT_EQ(records[0].ratingAvg, "4.5");
}

TEST(ReplyParserTest, FieldsGroupByNameSoAMissingFieldShiftsNothing)
{
    // Four videos give three records, since the last has no known field. The first has no title,
    // so "no id" would land on it if titles were simply counted off in order; it must stay with b.
    const auto records = ParseReplyDocument(
        "<r><l><n/><video><id>a</id><url>ua</url></video>"
        "<video><title>no id</title><id>b</id><id>b2</id></video>" +
        Video("c") + "<video><other/></video></l></r>");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (VideoRecord{"a", "", "", "", "", "ua", "", ""}));
    EXPECT_EQ(records[1].id, "b");  // the first occurrence counts
    EXPECT_EQ(records[1].title, "no id");
    EXPECT_EQ(records[2].title, "T c");
}

TEST(ReplyParserTest, ADocumentThatBreaksOffCountsAsFarAsItWasRead)
{
    // The cut leaves the second video with its author and id only, and neither its element nor the
    // list is closed. The finished id is enough for a record.
    const std::string full = Reply(Video("a") + Video("b"));
    const std::string cut = full.substr(0, full.find("<title>T b"));
    EXPECT_EQ(Ids(ParseReplyDocument(cut)), (Ids_{"a", "b"}));
    EXPECT_EQ(Ids(ParseReplyDocument(full.substr(0, full.find("<video>")))), Ids_{});
    // Invalid UTF-8 breaks the document at that point.
    EXPECT_EQ(Ids(ParseReplyDocument(Reply(Video("a") + Video("b\xff\xfe")))), Ids_{"a"});
}

TEST(ReplyParserTest, DeclaredEncodingsArriveAsUtf8)
{
    // The literal is split after \xDC because a hex escape takes in every hex digit that follows,
    // and the b and e of "ber" are such digits.
    const auto records = ParseReplyDocument(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><l><n/><video><id>v</id>"
        "<title>\xDC"
        "ber</title></video></l></r>");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, "Über");
}

TEST(ReplyParserTest, OtherAnswersAddNothing)
{
    // The failure answer shows why nothing comes out: error is the root's first child, its code is
    // passed over as the first child there, and the description yields no record.
    const char* answers[] = {
        "",
        "<?xml version=\"1.0\"?><ut_response status=\"fail\"><error><code>8</code>"
        "<description>Bad or unknown dev_id specified.</description></error></ut_response>",
        "<!DOCTYPE html><html><head><title>Error</title></head><body><p>502</p></body></html>",
        "not xml at all",
        "\0\0\0",
    };
    for (const char* answer : answers) {
        EXPECT_TRUE(ParseReplyDocument(answer).empty()) << answer;
    }
}

TEST(ReplyParserTest, HostileDocumentsNeitherExpandNorFetchNorOverflow)
{
    // A billion laughs: refused by the parser instead of expanding to gigabytes.
    const std::string bomb = EntityBomb("title");
    const auto start = std::chrono::steady_clock::now();
    const auto bombed = ParseReplyDocument(bomb);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Either outcome passes: no record at all, or records whose titles stayed below a million
    // bytes.
    for (const auto& r : bombed) {
        EXPECT_LT(r.title.size(), 1000000u);
    }

    // An external entity is never fetched.
    const auto external = ParseReplyDocument(
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
        "<r><l><n/><video><id>v</id><title>[&x;]</title></video></l></r>");
    for (const auto& r : external) {
        EXPECT_EQ(r.title, "[]");
    }

    // Deep nesting is walked without recursion.
    std::string deep = "<r><l><n/><video><id>deep</id><title>";
    // The x elements are never closed, so this document also breaks off. The id was complete
    // before the nesting began, which is why the record is still expected.
    for (int i = 0; i < 200000; ++i) {
        deep += "<x>";
    }
    const auto nested = ParseReplyDocument(deep);
    EXPECT_EQ(Ids(nested), Ids_{"deep"});
}

TEST(ReplyParserTest, AFiftyMegabyteReplyIsReadWhole)
{
    std::string big = "<r><l><n/>";
    // One piece of padding is 1,048,576 bytes, and fifty of them make about 52 MB. It sits in a
    // description, which is not a field of the record, so it has to be read past to reach the next
    // video.
    const std::string padding(1 << 20, 'p');
    for (int i = 0; i < 50; ++i) {
        big += Video("v" + std::to_string(i), "<description>" + padding + "</description>");
    }
    big += "</l></r>";
    const auto records = ParseReplyDocument(big);
    ASSERT_EQ(records.size(), 50u);
    EXPECT_EQ(records.back().id, "v49");
}
