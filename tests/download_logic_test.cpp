// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "download/completion.h"
#include "download/download_archive.h"
#include "download/download_manager.h"
#include "download/downloader_child.h"
#include "download/fragment_order.h"
#include "download/item_commands.h"
#include "download/json_fields.h"
#include "download/media_tracks.h"
#include "download/native_transfer.h"
#include "download/progress.h"
#include "download/schedule.h"
#include "download/transfer_event.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/settings.h"
#include "platform/yt_dlp.h"

using Args = std::vector<std::string>;

// CleanTitle deletes the forbidden characters and puts nothing in their place, so "1/2" closes up
// to "12" and a title made of nothing else comes back empty. It does not decide whether the result
// can serve as a file name: ".." passes unchanged here, and TargetStem deals with it in the next
// test.
TEST(CleanTitleTest, RemovesTheNineForbiddenCharactersAndNoOtherPrintableOne)
{
    struct Case {
        const char* title;
        const char* clean;
    };
    const Case cases[] = {
        {"What? Now: 1/2", "What Now 12"},
        {"/\\:*?\"<>|", ""},
        {"Über den Wolken: Segelflug", "Über den Wolken Segelflug"},
        {"a.b  c-d_e (f) [g] 'h' #i", "a.b  c-d_e (f) [g] 'h' #i"},
        {"日本語のタイトル", "日本語のタイトル"},
        {"..", ".."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanTitle(c.title), c.clean) << c.title;
    }
    // A NUL (found by fuzzing: a JSON title may carry one) would cut the name short where the
    // system reads it, so "..\0x" would name the parent folder.
    EXPECT_EQ(CleanTitle(std::string("..\0x/y", 6)), "..xy");
}

// TargetStem is stricter than CleanTitle, because its result becomes the name on disk. It may not
// be empty, may not begin with a dot, and may not hold characters that alter how the name is
// displayed, such as a right-to-left override that makes an .exe look like another kind of file.
TEST(CleanTitleTest, NamesNeverHideDisguiseOrVanish)
{
    // Controls and bidirectional formatting go; a leading dot (a hidden file here) goes; a
    // title that leaves nothing is saved as "video".
    struct Case {
        const char* title;
        const char* stem;
    };
    // Removed characters leave no gap: the line feed in "line one\nline two" joins the two words
    // around it. All leading dots go, so "...hidden.tar" becomes "hidden.tar", while dots inside
    // the name or at its end stay. The fallback "video" is used for titles that were empty from
    // the start as well as for those emptied by the removal.
    const Case cases[] = {
        {"..", "video"},
        {".", "video"},
        {"", "video"},
        {"/?*", "video"},
        {"...hidden.tar", "hidden.tar"},
        {"line one\nline two", "line oneline two"},
        {"tab\there\r", "tabhere"},
        {"Holiday \u202Egpj.exe", "Holiday gpj.exe"},
        {"a\u2066b\u2069c\u200Fd\u061Ce\u0085f\x7Fg", "abcdefg"},
        {"Über . dots...", "Über . dots..."},
        {"\u2028 stays", "\u2028 stays"},  // a line separator is no control character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TargetStem(c.title), c.stem) << c.title;
    }
}

TEST(CleanTitleTest, LongTitlesAreShortenedToFitAFileNameAtACharacterBoundary)
{
    std::string title;
    // Nine bytes are added in each round, so the loop ends at 306 bytes, which is 102 characters
    // and well over the limit.
    while (title.size() < 300) {
        title += "日本語";  // three bytes a character
    }
    const std::string stem = TargetStem(title);
    EXPECT_LE(stem.size(), kMaxTitleBytes);
    // All characters of this title take three bytes, so a remainder would mean that the cut fell
    // inside one and left invalid UTF-8 in the file name.
    EXPECT_EQ(stem.size() % 3, 0u);  // no character cut in half
    // Searching backwards from position 0 can match at the very start alone, so this checks that
    // the stem is an unchanged beginning of the title.
    EXPECT_EQ(title.rfind(stem, 0), 0u);
    // The stem must leave room for what NumberedName adds later. With a nine-digit number that is
    // "[999999999].flv", 15 bytes, and the whole name still has to fit the 255 bytes that common
    // Linux file systems allow. Raising kMaxTitleBytes without counting these bytes would make
    // saving fail for long titles.
    const std::string longest = NumberedName(stem, "flv", 999999999);
    EXPECT_LE(longest.size(), 255u);
    // A different, shorter title keeps its own name.
    EXPECT_NE(stem, TargetStem(title.substr(0, 150)));
    EXPECT_EQ(TargetStem("short: title"), "short title");
    // The limit counts bytes, not characters: "aé" takes three, and a cut after two would split
    // the "é". ShortenUtf8 drops the whole character and returns less than the limit allows.
    EXPECT_EQ(ShortenUtf8("aé", 2), "a");
}

// Numbers a downloader or a file sends are counts only as far as a count goes: 1e308 from a
// downloader once was an undefined conversion.
TEST(WholeNumberTest, EveryDoubleBecomesACount)
{
    // A power of two is held exactly by a double, so comparing a double with this bound involves
    // no rounding. The largest long long, 2^63 - 1, has no exact double and would round up to a
    // value that no longer fits.
    constexpr long long kLargest = 1LL << 62;
    const double infinity = std::numeric_limits<double>::infinity();
    // Fractions are cut towards zero, so -3.5 gives -3 and not -4. Values beyond the bound on
    // either side stop at it. NaN compares false with both bounds, so clamping by comparison would
    // let it through to the conversion; it has a result of its own, 0.
    for (const auto& [value, count] :
         std::vector<std::pair<double, long long>>{{12.7, 12},
                                                   {-3.5, -3},
                                                   {1e308, kLargest},
                                                   {-1e308, -kLargest},
                                                   {infinity, kLargest},
                                                   {std::numeric_limits<double>::quiet_NaN(), 0}}) {
        EXPECT_EQ(WholeNumber(value), count) << value;
    }
    // The same bound has to hold for numbers that arrive through JSON. The dereference relies on
    // the text being accepted, so an excessive total is reduced and does not make the whole
    // identity unreadable.
    EXPECT_EQ(IdentityFromText(R"({"etag": "\"a\"", "total": 1e308})")->total, kLargest);
}

// NewDownloadOf joins the folder, which already ends in a slash, with the shortened stem. The
// target has no extension yet. The archive key is built from the extractor in lower case and the
// video's id, giving "youtube x1", while the source keeps its spelling "YouTube".
TEST(NewDownloadTest, AVideoIsSavedInTheFolderUnderItsCleanedTitleWithTheAccountOnlyWhenTicked)
{
    DownloadAsked asked;
    asked.folder = "/home/a/Videos/";
    asked.format = DownloadFormat::Mp4;
    asked.user = "anna";
    asked.password = "secret";
    asked.source = "YouTube";
    asked.extractor = "Youtube";
    const NewDownload plain = NewDownloadOf("a/b: c?", "x1", "https://v.example/w?v=x1", asked);
    EXPECT_EQ(plain.item.target, "/home/a/Videos/" + TargetStem("a/b: c?"));
    EXPECT_EQ(plain.item.source, "YouTube");
    EXPECT_EQ(plain.item.ArchiveKey(), "youtube x1");
    EXPECT_EQ(plain.item.format, DownloadFormat::Mp4);
    // A name and a password were typed in, but the box was not ticked. Neither may travel with the
    // download then, so both must come out empty and not merely be ignored later.
    EXPECT_FALSE(plain.item.login);
    EXPECT_TRUE(plain.item.user.empty());
    EXPECT_TRUE(plain.password.empty());
    asked.login = true;
    const NewDownload login = NewDownloadOf("t", "x2", "https://v.example/w?v=x2", asked);
    EXPECT_TRUE(login.item.login);
    EXPECT_EQ(login.item.user, "anna");
    // The password is carried beside the item, not read from it, so code that handles the item
    // alone has to be given the password separately.
    EXPECT_EQ(login.password, "secret");
}

// The argument list has a fixed order: script, format options, account or cookies, output file,
// address. The tests compare whole lists, so a new option has to be placed deliberately. Each
// element reaches the downloader as one argument, which is why no quoting appears even where a
// value contains a space.
TEST(DownloaderArgumentsTest, FormatAndAccountDecideTheOptions)
{
    const std::string url = "http://h/watch?v=x";
    EXPECT_EQ(DownloaderArguments(DownloadFormat::Flv, false, "u", url),
              (Args{"download.py", "-o", "download.flv", url}));
    // The password is not among them: it goes to the downloader's standard input.
    EXPECT_EQ(
        DownloaderArguments(DownloadFormat::Mp4, true, "anna", url),
        (Args{"download.py", "-b", "-u", "anna", "--password-stdin", "-o", "download.mp4", url}));
    // A highest resolution goes with MPEG-4 alone: the Flash video is the smallest anyway.
    EXPECT_EQ(DownloaderArguments(DownloadFormat::Mp4, false, "", url, {}, 720),
              (Args{"download.py", "-b", "-r", "720", "-o", "download.mp4", url}));
    // A resolution of 720 is passed here as well, yet the list has neither -b nor -r, because both
    // belong to the MPEG-4 choice.
    EXPECT_EQ(DownloaderArguments(DownloadFormat::Flv, false, "", url, {}, 720),
              (Args{"download.py", "-o", "download.flv", url}));
    // With login ticked and no name entered, -u is still passed, followed by an empty argument.
    // Leaving the empty string out would make the downloader read --password-stdin as the user
    // name.
    EXPECT_EQ(DownloaderArguments(DownloadFormat::Flv, true, "", url),
              (Args{"download.py", "-u", "", "--password-stdin", "-o", "download.flv", url}));
    // The cookie file's path contains a space and stays a single element. CookieArguments strips
    // the "file:" marker and leaves the rest of the setting untouched.
    EXPECT_EQ(
        DownloaderArguments(DownloadFormat::Flv, false, "", url,
                            CookieArguments("file:/home/a/c ookies.txt")),
        (Args{"download.py", "--cookies", "/home/a/c ookies.txt", "-o", "download.flv", url}));
    struct CookieCase {
        const char* setting;
        Args arguments;
    };
    // A setting that names an unlisted browser, a file without a path or an unrecognised kind
    // gives no arguments at all, so the download runs without cookies and no half-formed option
    // reaches the command line.
    for (const CookieCase& c :
         {CookieCase{"", {}}, CookieCase{"browser:chrome", {"--cookies-from-browser", "chrome"}},
          CookieCase{"browser:lynx", {}}, CookieCase{"file:", {}}, CookieCase{"elsewhere", {}}}) {
        EXPECT_EQ(CookieArguments(c.setting), c.arguments) << c.setting;
    }
}

TEST(DownloaderArgumentsTest, TheReasonIsTheLastLineTheDownloaderWrote)
{
    struct Case {
        const char* errors;
        const char* reason;
    };
    // The prefix takes 13 bytes and the message 400. Once the prefix is removed, the message is
    // still longer than the 300 bytes a reason may have.
    const std::string longLine = "download.py: " + std::string(400, 'x');
    for (const Case& c : {
             Case{"", ""},
             Case{"\n\n", ""},
             Case{"download.py: the login was refused (401 Unauthorized)\n",
                  "the login was refused (401 Unauthorized)"},
             Case{"WARNING: [generic] Falling back\ndownload.py: Unable to download webpage: "
                  "HTTP Error 404: Not Found\n\n",
                  "Unable to download webpage: HTTP Error 404: Not Found"},
             Case{"Traceback (most recent call last):\nKeyError: 'url'", "KeyError: 'url'"},
         }) {
        // Trailing empty lines are skipped and the last line with text wins, so a warning printed
        // earlier does not hide the error. The program's own prefix is removed when present; a
        // line without it, such as the end of a Python traceback, is returned as it stands.
        EXPECT_EQ(platform::LastErrorLine(c.errors, "download.py: "), c.reason) << c.errors;
    }
    const std::string shortened = platform::LastErrorLine(longLine, "download.py: ");
    // The three dots count towards the limit: 297 bytes of the message are kept and "..." fills
    // the rest.
    EXPECT_EQ(shortened.size(), 300u);
    EXPECT_EQ(shortened.substr(297), "...");
}

TEST(DownloaderArgumentsTest, OnlyWebAddressesGoToTheDownloader)
{
    for (const char* ok : {"http://h/watch?v=x", "https://h/w", "HTTP://H/"}) {
        EXPECT_TRUE(platform::IsWebAddress(ok)) << ok;
    }
    for (const char* bad : {"file:///etc/passwd", "-o/etc/passwd", "--exec=rm", "http:/x",
                            "http://", "javascript:alert(1)", "", "ftp://h/x"}) {
        EXPECT_FALSE(platform::IsWebAddress(bad)) << bad;
    }
}

// ProgressText answers two questions: whether the chunk holds the start of a progress line, and
// whether that line is complete enough to show. The reader needs them apart, because a line cut
// off by the end of the read has a marker but no text, and still counts as a sign of progress.
TEST(ProgressTextTest, ShowsTheFirstCompleteProgressLineUpToItsByteCounts)
{
    struct Case {
        std::string chunk;
        bool marker;
        std::optional<std::string> text;
    };
    // The carriage return starts the line, as a terminal progress display overwrites itself. Speed
    // and remaining time follow the closing bracket and are dropped from the text shown.
    const std::string line =
        "\rRetrieving video data:  12.3% (   1.23M of 10.00M) at  100.00k/s ETA 01:30 ";
    // When a chunk holds two progress lines the first complete one is shown, so 12.3% wins over
    // the 12.4% behind it. The tail of an earlier line, "ta: 12.3% (1 of 2)", is passed over
    // because its beginning is lost. An unknown percentage, "---.-%", still gives text, since the
    // bytes received are worth showing.
    const Case cases[] = {
        {line, true, "Download:  12.3% (   1.23M of 10.00M) "},
        {"Retrieving video webpage... done.\nRequesting video file... done.\n", false,
         std::nullopt},
        {"Video data found at http://h/v.flv\n\rRetrieving video data:  1.0% (  10.00k", true,
         std::nullopt},
        {line + "\rRetrieving video data:  12.4% (   1.24M of 10.00M) at", true,
         "Download:  12.3% (   1.23M of 10.00M) "},
        {"\rRetrieving video data: ---.-% (  10.00k of N/A) at  10.00k/s ETA --:-- ", true,
         "Download: ---.-% (  10.00k of N/A) "},
        {"ta: 12.3% (1 of 2) \rRetrieving video data:   5.0% (   0.50M of 10.00M)", true,
         "Download:   5.0% (   0.50M of 10.00M)"},
        {"Retrieving video data: (no percent) here", true, std::nullopt},
        // The words inside a media address are no progress line of the downloader's.
        {"Video data found at http://h/Retrieving video data: x 100% (1 of 1) y\n", false,
         std::nullopt},
        {"found at http://h/Retrieving video data: 100% (1 of 1) \rRetrieving video data:"
         "   7.0% (   0.70M of 10.00M) at",
         true, "Download:   7.0% (   0.70M of 10.00M) "},
    };
    for (const Case& c : cases) {
        const ProgressResult r = ProgressText(c.chunk);
        EXPECT_EQ(r.hasMarker, c.marker) << c.chunk;
        EXPECT_EQ(r.text, c.text) << c.chunk;
    }
    // A chunk that starts inside a line (an address cut by the read) starts no progress line.
    EXPECT_FALSE(ProgressText("Retrieving video data: 100% (1 of 1) x", false).hasMarker);
    // The percentage is read back out of the text that ProgressText produced, so the two formats
    // must change together. Dashes in place of a number give no value, which is different from 0
    // percent.
    EXPECT_EQ(ProgressPercent("Download:  12.3% (   1.23M of 10.00M) "), 12.3);
    EXPECT_EQ(ProgressPercent("Download: 100.0% (x)"), 100.0);
    EXPECT_EQ(ProgressPercent("Download: ---.-% (  10.00k of N/A) "), std::nullopt);
}

// The one reading of a warm downloader's lines: each kind it writes, with the fields whoever
// takes them relies on bounded, and whatever else is dropped with a reason for the log.
TEST(TransferEventTest, EachKindOfLineBecomesItsEventAndTheRestIsDropped)
{
    // Builds the expected event from the two counts alone. Speed and remaining time in a line are
    // accepted but do not show up in the result.
    const auto progress = [](long long done, long long total) {
        TransferProgress p;
        p.done = done;
        p.total = total;
        return TransferEvent(p);
    };
    MediaFound media;
    media.request.url = "https://cdn.example/v.mp4?sig=1";
    media.request.headers = {"User-Agent: Mozilla/5.0 (X11)", "Cookie: a=1; b=2"};
    const TransferEvent noAddress =
        TransferFailed{FailureCause::Unknown, "the downloader named no web address for the video"};
    const TransferEvent badHeader =
        TransferFailed{FailureCause::Unknown, "the downloader named a header that cannot be sent"};
    // A fragment's range is inclusive at both ends: "0-1199" in the line becomes first 0 and last
    // 1199, which is 1,200 bytes. A fragment without a range is fetched whole and carries -1 for
    // both.
    MediaFound pieces;
    pieces.request.url = "https://cdn.example/v/index.m3u8";
    pieces.request.fragments = {{"https://cdn.example/v/v.mp4", 0, 1199},
                                {"https://cdn.example/v/s1.m4s", -1, -1}};
    const TransferEvent badFragment = TransferFailed{
        FailureCause::Unknown, "the downloader named a fragment that cannot be fetched"};
    // This is deliberately an unfinished JSON object. Each fragment case appends its own
    // "fragments" list and the closing brace.
    const std::string fragmented =
        R"({"event": "media", "url": "https://cdn.example/v/index.m3u8", "headers": [], )";
    struct Case {
        std::string line;
        std::optional<TransferEvent> event;  ///< nothing: dropped
    };
    const std::string padding(kLongestEventLine, ' ');
    const std::string changed = R"({"event": "changed"})";
    // A media line with an unusable address, header or fragment becomes a TransferFailed and is
    // not dropped, because the row waiting for it needs an end. Dropping is for lines that are no
    // known event. Media headers holding a line break are refused, as they would smuggle a second
    // header into the request. A raw string that contains )" needs the longer delimiter j, since
    // those two characters would otherwise end it.
    const Case cases[] = {
        {R"({"event": "progress", "done": 1000, "total": 5000, "speed": 1.5, "eta": 3})",
         progress(1000, 5000)},
        {R"({"event": "progress", "done": 1000, "total": null, "speed": null, "eta": null})",
         progress(1000, -1)},
        // Numbers no count holds are bounded, never an undefined conversion.
        {R"({"event": "progress", "done": -5, "total": -7})", progress(0, -1)},
        {R"({"event": "progress", "done": 1e308, "total": "many"})", progress(1LL << 62, -1)},
        {R"({"event": "progress"})", progress(0, -1)},
        {R"({"event": "step", "step": "Retrieving video webpage"})",
         TransferStep{"Retrieving video webpage"}},
        {changed, FileChangedOnServer{}},
        {R"j({"event": "media", "url": "https://cdn.example/v.mp4?sig=1", "headers": )j"
         R"j(["User-Agent: Mozilla/5.0 (X11)", "Cookie: a=1; b=2"]})j",
         media},
        {R"({"event": "media", "url": "file:///etc/passwd", "headers": []})", noAddress},
        {R"({"event": "media", "headers": []})", noAddress},
        {R"({"event": "media", "url": "https://cdn.example/v.mp4", )"
         R"("headers": ["X-A: 1\r\nHost: elsewhere"]})",
         badHeader},
        {R"({"event": "media", "url": "https://cdn.example/v.mp4", "headers": [7]})", badHeader},
        {fragmented + R"("fragments": [{"url": "https://cdn.example/v/v.mp4", )"
                      R"("range": "0-1199"}, {"url": "https://cdn.example/v/s1.m4s"}]})",
         pieces},
        {fragmented + R"("fragments": [{"url": "file:///etc/passwd"}]})", badFragment},
        {fragmented + R"("fragments": [{"url": "https://a.example/s", "range": "9-2"}]})",
         badFragment},
        {fragmented + R"("fragments": [{"url": "https://a.example/s", "range": "-2"}]})",
         badFragment},
        {fragmented + R"("fragments": [{"url": "https://a.example/s", "range": 5}]})", badFragment},
        {R"({"event": "done", "file": "/partial/3/download.mp4"})",
         TransferSaved{"/partial/3/download.mp4"}},
        // The words are read for a cause by whoever takes them, not here.
        {R"({"event": "failed", "reason": "HTTP Error 403: Forbidden", "cause": "stalled"})",
         TransferFailed{FailureCause::Unknown, "HTTP Error 403: Forbidden"}},
        {R"({"event": "failed"})", TransferFailed{FailureCause::Unknown, ""}},
        {R"({"event": "ready", "version": "2025.01.15"})", DownloaderReady{"2025.01.15"}},
        {R"({"event": "finished", "file": "x"})", std::nullopt},
        {R"({"done": 5})", std::nullopt},
        {R"(["event", "done"])", std::nullopt},
        {"\rRetrieving video data:  12.3% (   1.23M of 10.00M) at  100.00k/s ETA 01:30 ",
         std::nullopt},
        {R"({"event": "done", "file": "x")", std::nullopt},
        {"", std::nullopt},
        // As long as a line may be, and a byte longer.
        {changed + padding.substr(changed.size()), FileChangedOnServer{}},
        {changed + padding.substr(changed.size() - 1), std::nullopt},
    };
    for (const Case& c : cases) {
        std::string why;
        const std::optional<TransferEvent> event = TransferEventFromLine(c.line, why);
        // The two cases at the length limit are mostly spaces, so the message shows no more than
        // the first 120 bytes.
        const std::string shown = c.line.substr(0, 120);
        // This has to stop the test on a mismatch: the next lines dereference both optionals once
        // the line's event is known to exist.
        ASSERT_EQ(event.has_value(), c.event.has_value()) << shown << ": " << why;
        if (event) {
            EXPECT_TRUE(*event == *c.event) << shown << " read as " << KindName(*event);
        } else {
            // A dropped line must leave its reason in why, as the return value says no more than
            // that nothing was read.
            EXPECT_FALSE(why.empty()) << shown;
        }
    }
    // The downloader's part ends with these, and its seat is free for another row.
    for (const auto& [event, ends] :
         std::vector<std::pair<TransferEvent, bool>>{{progress(1, 2), false},
                                                     {TransferStep{}, false},
                                                     {FileChangedOnServer{}, false},
                                                     {DownloaderReady{}, false},
                                                     {media, true},
                                                     {TransferSaved{}, true},
                                                     {TransferFailed{}, true}}) {
        // MediaFound ends the downloader's part although the video itself is still to be fetched:
        // the address has been handed over and the downloader is no longer needed.
        // FileChangedOnServer does not end it, so the seat stays taken.
        EXPECT_EQ(EndsTransfer(event), ends) << KindName(event);
    }
}

// ---- a video fetched in fragments ----

TEST(FragmentOrderTest, FragmentsStartInOrderAFewAtOnceAndAreWrittenOnlyInOrder)
{
    using P = Piece;
    // The one-letter names let a case be read as a picture of the list, one letter per fragment in
    // playing order.
    const P W = P::Waiting, F = P::Fetching, D = P::Fetched, J = P::Written;
    struct Case {
        std::vector<Piece> pieces;
        std::vector<std::size_t> start;  ///< with 3 at once, 4 ahead
        // The fragments that can be joined now, from the first up to but not including the second.
        // Equal numbers mean that there is nothing to write, and still tell where writing stands.
        std::pair<std::size_t, std::size_t> write;
    };
    // The window of four is counted from the first fragment not yet written. In {J, J, D, F, D, W}
    // that is 2, so 2 to 5 may be in hand and 5 may start. In {F, D, D, D, W, W} it is 0, so 4
    // lies outside and nothing starts although two of the three places are free. The window bounds
    // how many fetched fragments can pile up behind a slow one.
    const Case cases[] = {
        {{W, W, W, W, W, W}, {0, 1, 2}, {0, 0}},
        {{F, W, W, W, W, W}, {1, 2}, {0, 0}},
        // The first is slow: the next ones wait on disk for it, no more than 4 ahead of it.
        {{F, D, D, D, W, W}, {}, {0, 0}},
        {{F, D, F, W, W, W}, {3}, {0, 0}},
        {{D, D, F, D, W, W}, {}, {0, 2}},
        {{J, J, D, F, D, W}, {5}, {2, 3}},
        {{J, J, J, D, D, D}, {}, {3, 6}},
        // A fragment to be asked for again after a cut goes first.
        {{J, W, D, W, W, W}, {1, 3, 4}, {1, 1}},
        {{J, J, J}, {}, {3, 3}},
        {{}, {}, {0, 0}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const Piece p : c.pieces) {
            // The state's number picks its letter, so the string has to follow the order in which
            // Piece declares its values.
            shown += "WFDJ"[static_cast<int>(p)];
        }
        EXPECT_EQ(PiecesToStart(c.pieces, 3, 4), c.start) << shown;
        EXPECT_EQ(PiecesToWrite(c.pieces), c.write) << shown;
    }
}

// Resuming appends to a file already on disk, so joining fragments from a different list would
// corrupt it. The digest ties the note to one exact list, and ResumePoint starts over whenever the
// digest, the count or the size on disk does not bear the note out.
TEST(FragmentOrderTest, ACutDownloadGoesOnOnlyFromWhatItsNoteSaysIsWholeOfThisList)
{
    const std::vector<MediaFragment> list = {{"https://a.example/0.ts", -1, -1},
                                             {"https://a.example/1.ts", -1, -1},
                                             {"https://a.example/2.ts", -1, -1}};
    const std::string digest = ListDigest(list);
    std::vector<MediaFragment> other = list;
    // Addresses stay the same and one range changes. The digest has to differ even so, because the
    // fragment's bytes would be different.
    other[2].first = 0;
    other[2].last = 9;
    EXPECT_NE(ListDigest(other), digest);
    // The note says that two of three fragments are whole and that together they fill the first
    // 5,000 bytes of the file.
    const FragmentsNote noted{digest, 3, 2, 5000};
    ASSERT_EQ(NoteFromText(NoteText(noted)), noted);
    // Starting from nothing is expressed as a note too: the same list and count, with no whole
    // fragments and no bytes.
    const FragmentsNote fresh{digest, 3, 0, 0};
    struct Case {
        std::optional<FragmentsNote> note;
        long long held;
        FragmentsNote from;
    };
    // More bytes than noted are acceptable: of 7,000 held, the last 2,000 belong to a fragment
    // that was not finished, and going on from byte 5,000 replaces them. Fewer bytes mean that
    // fragments counted as whole are partly gone, so even one missing byte sends the download back
    // to the start.
    const Case cases[] = {
        {noted, 5000, noted},
        {noted, 7000, noted},  // a fragment cut while it was joined: cut off again
        {noted, 4999, fresh},  // less than noted: the file is not what the note says
        {FragmentsNote{ListDigest(other), 3, 2, 5000}, 5000, fresh},
        {FragmentsNote{digest, 4, 2, 5000}, 5000, fresh},
        {std::nullopt, 5000, fresh},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResumePoint(c.note, digest, 3, c.held), c.from)
            << (c.note ? NoteText(*c.note) : "no note") << " held " << c.held;
    }
    // A note that parses as JSON can still be impossible: three whole fragments out of two, a
    // negative size, or a number where the digest belongs. Such a note is treated like a missing
    // one, so ResumePoint has no contradictory figures to work with.
    for (const char* text :
         {"", "{}", "[1]", R"({"list": "x", "count": 2, "whole": 3, "bytes": 1})",
          R"({"list": "x", "count": 2, "whole": 1, "bytes": -1})",
          R"({"list": 5, "count": 2, "whole": 1, "bytes": 1})"}) {
        EXPECT_FALSE(NoteFromText(text)) << text;
    }
}

TEST(FragmentOrderTest, AnAnswerIsThePieceAskedForAndItsSizeIsKnownOrEstimated)
{
    const auto head = [](long status, std::vector<std::pair<std::string, std::string>> headers) {
        platform::TransferHead h;
        h.status = status;
        h.headers = std::move(headers);
        return h;
    };
    const MediaFragment whole{"https://a.example/0.ts", -1, -1};
    // Both ends are included, so this fragment is 100 bytes long.
    const MediaFragment ranged{"https://a.example/v.mp4", 100, 199};
    using A = PieceAnswer;
    // A fragment with a range is accepted when the answer is a 206 whose content-range names
    // exactly the bytes asked for; the total after the slash may be "*". A plain 200 would deliver
    // the file from its beginning, and a 206 without content-range does not say what it holds. For
    // a whole fragment a partial answer is wrong. An encoded body is refused because its bytes are
    // not those of the media.
    const std::vector<std::tuple<MediaFragment, platform::TransferHead, PieceAnswer>> cases = {
        {whole, head(200, {{"content-length", "500"}}), A::Fine},
        {whole, head(404, {}), A::Refused},
        {whole, head(206, {{"content-range", "bytes 0-9/10"}}), A::WrongPart},
        {whole, head(200, {{"content-encoding", "gzip"}}), A::Encoded},
        {ranged, head(206, {{"content-range", "bytes 100-199/5000"}}), A::Fine},
        {ranged, head(206, {{"content-range", "bytes 100-199/*"}}), A::Fine},
        {ranged, head(206, {{"content-range", "bytes 0-99/5000"}}), A::WrongPart},
        {ranged, head(206, {{"content-range", "bytes 100-4999/5000"}}), A::WrongPart},
        {ranged, head(200, {{"content-length", "5000"}}), A::WrongPart},  // ranges ignored
        {ranged, head(206, {}), A::WrongPart},
    };
    for (const auto& [fragment, answer, kind] : cases) {
        EXPECT_EQ(JudgePiece(fragment, answer), kind)
            << fragment.first << " " << answer.status << " " << answer.Header("content-range");
    }
    // A range is complete by its own length, 199 - 100 + 1 = 100 bytes, whatever the headers say.
    // A whole fragment is measured against content-length, and where the server gave none any
    // number of bytes passes, since there is nothing to compare it with.
    EXPECT_TRUE(PieceComplete(ranged, head(206, {}), 100));
    EXPECT_FALSE(PieceComplete(ranged, head(206, {}), 99));
    EXPECT_TRUE(PieceComplete(whole, head(200, {{"content-length", "500"}}), 500));
    EXPECT_FALSE(PieceComplete(whole, head(200, {{"content-length", "500"}}), 499));
    EXPECT_TRUE(PieceComplete(whole, head(200, {}), 12345));

    // The sum of the ranges when all are known; else the mean of those fetched times the count.
    EXPECT_EQ(EstimatedTotal({ranged, {"https://a.example/v.mp4", 0, 99}}, 0, 0), 200);
    // Nothing has been fetched and no range is known, so there is no mean to work from; -1 stands
    // for an unknown total.
    EXPECT_EQ(EstimatedTotal({whole, whole, whole, whole}, 0, 0), -1);
    // Two fragments brought 1,000 bytes, a mean of 500, and four fragments make 2,000.
    EXPECT_EQ(EstimatedTotal({whole, whole, whole, whole}, 2, 1000), 2000);
    // One fragment without a range is enough to rule out the sum: the known 100 bytes are left
    // aside and the estimate is 300 for the one fetched times two fragments.
    EXPECT_EQ(EstimatedTotal({ranged, whole}, 1, 300), 600);
}

TEST(TransferEventTest, ProgressIsTakenFromTheCountsOrElseFromTheDownloadersLine)
{
    struct Case {
        long long done;
        long long total;
        std::string line;
        std::optional<double> percent;
    };
    // The counts are used when the bytes done are known and the total is above zero, which also
    // avoids dividing by zero. In the last case the total is known but the bytes done are -1, so
    // the percentage comes from the text.
    const Case cases[] = {
        {50, 200, "", 25.0},
        {300, 200, "", 100.0},  // a server that sends more than it said is no more than done
        {0, 200, "", 0.0},
        {50, -1, "", std::nullopt},
        {50, 0, "", std::nullopt},
        {-1, -1, "Download:  12.3% (   1.23M of 10.00M) ", 12.3},
        {-1, -1, "Download: ---.-% (  10.00k of N/A) ", std::nullopt},
        {-1, 200, "Download:  12.3% (   1.23M of 10.00M) ", 12.3},
    };
    for (const Case& c : cases) {
        TransferProgress progress;
        progress.done = c.done;
        progress.total = c.total;
        progress.line = c.line;
        EXPECT_EQ(progress.Percent(), c.percent) << c.done << " of " << c.total << " " << c.line;
    }
}

// A dot in the title does not by itself make an extension. "Version 1.2" is taken to have one and
// stays as it is, whereas what follows the dot in "Mr. Smith goes" contains spaces, so ".flv" is
// added.
TEST(ProgressWindowTest, TheTitleGetsAnExtensionOnlyWhenItHasNone)
{
    EXPECT_EQ(WithExtension("Intro", "flv"), "Intro.flv");
    EXPECT_EQ(WithExtension("Version 1.2", "mp4"), "Version 1.2");
    EXPECT_EQ(WithExtension("Mr. Smith goes", "flv"), "Mr. Smith goes.flv");
    EXPECT_EQ(WithExtension("", "flv"), ".flv");
}

namespace {

// Plays the part of a downloader's output for RunProgressReader and records what the reader does
// with it. Each read hands out one chunk; after the last one every read returns zero bytes, as if
// the downloader had gone silent, so a test ends only when the reader itself decides to stop.
struct ScriptedOutput {
    std::vector<std::string> chunks;
    std::size_t next = 0;
    std::vector<std::string> statuses;
    int hides = 0;
    int reads = 0;
    std::atomic<bool> cancelled{false};
    // The default of -1 means no cancel, because the number of reads is raised before the
    // comparison and so starts at 1.
    int cancelAfterReads = -1;

    void Run()
    {
        ReaderHooks hooks;
        hooks.read = [this](char* buffer, std::size_t size) {
            // Pins the size of the reader's buffer. A scripted chunk must not be longer than this,
            // since the copy below does not check the length.
            EXPECT_EQ(size, 220u);
            ++reads;
            // The flag is raised during the read, before its chunk is returned. The reader
            // therefore receives valid output and a cancel together, which is the case a real
            // cancel is most likely to hit.
            if (reads == cancelAfterReads) {
                cancelled = true;
            }
            const std::string chunk = next < chunks.size() ? chunks[next++] : "";
            std::copy(chunk.begin(), chunk.end(), buffer);
            return chunk.size();
        };
        hooks.status = [this](const std::string& t) { statuses.push_back(t); };
        hooks.hide = [this] { ++hides; };
        // The wait between reads is replaced by nothing, so even a test with hundreds of reads
        // finishes at once.
        hooks.pause = [](int) {};
        // The reader is given the address of this object's own flag. Run does not return before
        // the reader does, so the pointer and the captured this stay valid throughout.
        hooks.cancelled = &cancelled;
        RunProgressReader(hooks);
    }
};

}  // namespace

// Reads without a marker are added up over the whole run, and a progress line in between does not
// set the count back. The script holds three of them, and the silent reads after it supply the
// other seven. The last scripted chunk has a marker but is cut short, so it does not count towards
// the ten and gives no text either, which leaves two statuses.
TEST(ProgressReaderTest, EndsAtTheTenthReadWithoutAProgressLineInAll)
{
    const std::string progress = "\rRetrieving video data:  50.0% (   5.00M of 10.00M) at 1k/s ";
    ScriptedOutput out;
    out.chunks = {
        "Retrieving video webpage... done.\n",      progress, "noise\n", progress, "noise\n",
        "\rRetrieving video data:  51.0% (   5.10M"};
    out.Run();
    EXPECT_EQ(out.reads, 13);  // 10 without a marker in all, 3 with one (one of them cut short)
    EXPECT_EQ(out.statuses.size(), 2u);
    EXPECT_EQ(out.hides, 1);
}

// A media address longer than ten reads comes before the first progress line: reads inside it
// do not end the download; a runaway line without end still does.
TEST(ProgressReaderTest, ALongLineDoesNotEndTheReadingButARunawayOneDoes)
{
    const std::string progress = "\rRetrieving video data: 100.0% (  10.00M of 10.00M) at 1k/s ";
    ScriptedOutput out;
    out.chunks = {"Retrieving video webpage... done.\nRequesting video file... done.\n",
                  "Video data found at http://cdn.example/v?sig="};
    // Twelve reads without a marker are more than the ten that would otherwise end the reading.
    // They are excused because the line they belong to has not ended yet.
    for (int i = 0; i < 12; ++i) {  // 2,640 bytes of address
        out.chunks.push_back(std::string(220, 'a'));
    }
    out.chunks.push_back("abc\n");
    out.chunks.push_back(progress);
    out.Run();
    // Must stop the test when it fails, as the next line reads the first status.
    ASSERT_EQ(out.statuses.size(), 1u) << "the progress after the address was read";
    EXPECT_EQ(out.statuses[0].find("100.0%") != std::string::npos, true);
    EXPECT_EQ(out.hides, 1);

    ScriptedOutput runaway;
    runaway.chunks.assign(400, std::string(220, 'x'));  // 88,000 bytes without a line end
    runaway.Run();
    // The exact limit for a line without an end is left open here; the reader just has to give up
    // before it has taken all 400 chunks. It then hides the progress once, as after an ordinary
    // end.
    EXPECT_LT(runaway.reads, 400);
    EXPECT_EQ(runaway.hides, 1);
}

// The chunk holds a complete progress line, yet no text may appear and hide must not be called:
// once cancelled, the reader touches the display no more.
TEST(ProgressReaderTest, ACancelEndsWithoutTextOrHiding)
{
    ScriptedOutput out;
    out.chunks = {"\rRetrieving video data:  50.0% (   5.00M of 10.00M) at 1k/s "};
    out.cancelAfterReads = 1;
    out.Run();
    EXPECT_EQ(out.reads, 1);
    EXPECT_TRUE(out.statuses.empty());
    EXPECT_EQ(out.hides, 0);
}

/// An MPEG-4 box: its size, its type and what it holds.
std::string Box(const std::string& type, const std::string& payload)
{
    // A box's size includes its own header, four bytes of size and four of type. A payload of 300
    // bytes therefore gives 308.
    const auto size = static_cast<std::uint32_t>(payload.size() + 8);
    // The size is written with the highest byte first, and each cast keeps the lowest eight bits
    // of the shifted value. For 308, which is 0x134, the bytes are 00 00 01 34.
    std::string box = {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                       static_cast<char>(size >> 8), static_cast<char>(size)};
    return box + type + payload;
}

// Builds the smallest track that can be recognised. The four letters that tell picture ("vide")
// from sound ("soun") lie in hdlr inside mdia inside trak, eight bytes into the payload, so the
// code under test has to descend three levels and skip those bytes.
std::string Track(const char* handler)
{
    return Box("trak", Box("tkhd", std::string(20, '\0')) +
                           Box("mdia", Box("hdlr", std::string(8, '\0') + handler +
                                                       std::string(12, '\0'))));
}

TEST(MediaTracksTest, TheContainersHeadTellsPictureAndSound)
{
    const std::string ftyp = Box("ftyp", "isom\0\0\0\0isomiso2");
    const std::string mdat = Box("mdat", std::string(300, 'x'));
    // The moov box comes after the media data, so it is found by stepping over mdat by its size
    // and not by looking at the first bytes alone.
    const std::string both =
        ftyp + mdat +
        Box("moov", Box("mvhd", std::string(10, '\0')) + Track("vide") + Track("soun"));
    const std::string sound = ftyp + Box("moov", Track("soun")) + mdat;
    // A large size: the 64-bit length after the type.
    const std::string large =
        std::string("\0\0\0\1mdat\0\0\0\0\0\0\0\x18", 16) + "12345678" + Box("moov", Track("vide"));
    // In the 64-bit case the ordinary size field holds 1, which sends the reader to the eight
    // bytes after the type: 0x18 is 24, a 16-byte header and 8 bytes of payload. In a Flash head
    // the fifth byte carries the flags, 1 for picture and 4 for sound, so 5 means both. Strings
    // with zero bytes are given an explicit length, as they would end at the first zero otherwise.
    const struct {
        const char* name;
        std::string bytes;
        std::optional<MediaTracks> tracks;
    } cases[] = {
        {"picture and sound, moov last", both, MediaTracks{true, true}},
        {"sound alone, moov first", sound, MediaTracks{false, true}},
        {"a 64-bit box before moov", large, MediaTracks{true, false}},
        {"moov cut short", both.substr(0, both.size() - 5), std::nullopt},
        {"no moov", ftyp + mdat, std::nullopt},
        {"no boxes", "<html>not found</html>", std::nullopt},
        {"flash, both", std::string("FLV\x01\x05\0\0\0\x09", 9), MediaTracks{true, true}},
        {"flash, sound", std::string("FLV\x01\x04\0\0\0\x09", 9), MediaTracks{false, true}},
        // A head that names neither tells nothing (old flvtool cleared the flags; a compressed
        // QuickTime moov hides its tracks): never taken for sound alone.
        {"flash, no flags", std::string("FLV\x01\x00\0\0\0\x09", 9), std::nullopt},
        {"moov without a handler", ftyp + Box("moov", Box("cmov", std::string(40, 'z'))) + mdat,
         std::nullopt},
    };
    const std::string folder = platform::MakePrivateFolder(platform::TempFolder());
    ASSERT_FALSE(folder.empty());
    // Every case runs twice, on bytes in memory and on a file, because the two functions must
    // agree. The same path is written anew each time, so a shorter case must fully replace a
    // longer one before it.
    for (const auto& c : cases) {
        EXPECT_EQ(TracksIn(c.bytes), c.tracks) << c.name;
        const std::string path = folder + "/file";
        ASSERT_TRUE(platform::WriteWholeFile(path, c.bytes));
        EXPECT_EQ(TracksOfFile(path), c.tracks) << c.name << " (on disk)";
    }
    platform::RemoveTree(folder);
}

// Numbers are tried upwards from the plain name and the first free one is taken, even if higher
// ones exist: with "Intro.flv" and "Intro[2].flv" present the result is "Intro[1].flv". The caller
// supplies the test for a taken name, so it can count names that are reserved as well as files on
// disk.
TEST(FreeTargetNameTest, ThePlainNameFirstThenTheNextFreeNumber)
{
    struct Case {
        std::set<std::string> taken;
        const char* name;
    };
    const Case cases[] = {
        {{}, "/s/Intro.flv"},
        {{"/s/Intro.flv"}, "/s/Intro[1].flv"},
        {{"/s/Intro.flv", "/s/Intro[1].flv"}, "/s/Intro[2].flv"},
        {{"/s/Intro[1].flv"}, "/s/Intro.flv"},
        {{"/s/Intro.flv", "/s/Intro[2].flv"}, "/s/Intro[1].flv"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FreeTargetName("/s/Intro", "flv",
                                 [&](const std::string& p) { return c.taken.count(p) != 0; }),
                  c.name);
    }
    // Number 0 stands for the plain name without brackets.
    EXPECT_EQ(NumberedName("/s/", "mp4", 0), "/s/.mp4");
    // Subtitles beside a video in its scratch folder, and nothing else there.
    for (const auto& [name, suffix] :
         std::vector<std::pair<std::string, std::string>>{{"download.en.vtt", ".en.vtt"},
                                                          {"download.pt-BR.srt", ".pt-BR.srt"},
                                                          {"download.mp4", ""},
                                                          {"download.vtt", ""},
                                                          {"download.en.mp4", ""},
                                                          {"download..vtt", ""},
                                                          {"download.a b.vtt", ""},
                                                          {"other.en.vtt", ""}}) {
        // A suffix is returned when the name is "download", a language and a subtitle extension.
        // The language must be present and may not contain a space, so "download.vtt",
        // "download..vtt" and "download.a b.vtt" give nothing. The suffix keeps its language,
        // which lets it be attached to the video's final name.
        EXPECT_EQ(SubtitleSuffix(name), suffix) << name;
    }
    EXPECT_EQ(NumberedName("/s/x", "mp4", 12), "/s/x[12].mp4");
}

// The scripts Korvana runs know yt-dlp as the C++ side does: the same browsers for cookies,
// the same oldest version for YouTube and for cookies.
TEST(YtDlpTest, TheScriptsKeepTheFiguresOfTheOneModule)
{
    // Reads the scripts from the source tree. A file that cannot be opened gives empty text, which
    // the assertion in the loop reports before any search is made.
    const auto read = [](const char* path) {
        std::ifstream in(std::string(KORVANA_SOURCE_ROOT) + "/" + path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Spells the list as the Python source has to contain it, with single quotes, a comma and a
    // space between names, all on one line. Reformatting the tuple in a script fails this test
    // even when the names still agree.
    std::string browsers = "BROWSERS = (";
    for (std::size_t i = 0; i < kCookieBrowsers.size(); ++i) {
        browsers += (i == 0 ? "'" : ", '") + std::string(kCookieBrowsers[i]) + "'";
    }
    browsers += ")";
    // Writes a version as a Python tuple of plain numbers without leading zeros: the parts 2025, 1
    // and 15 become "(2025, 1, 15)".
    const auto tuple = [](const YtDlpVersionParts& v) {
        return "(" + std::to_string(std::get<0>(v)) + ", " + std::to_string(std::get<1>(v)) + ", " +
               std::to_string(std::get<2>(v)) + ")";
    };
    for (const char* script : {"download/download.py", "search/search.py"}) {
        const std::string text = read(script);
        ASSERT_FALSE(text.empty()) << script;
        EXPECT_NE(text.find(browsers), std::string::npos) << script << " lacks " << browsers;
        EXPECT_NE(text.find(tuple(kOldestForYouTube)), std::string::npos) << script;
        EXPECT_NE(text.find(tuple(kOldestTrustedWithCookies)), std::string::npos) << script;
    }
}

// yt-dlp takes the first deno, node or bun it finds, each only from a version on; Korvana
// must name the same one (or none) in the settings.
TEST(YtDlpTest, TheJavaScriptRuntimeIsTheOneYtDlpWouldTake)
{
    struct Case {
        const char* what;
        const char* path;
        // The folder with the programs of yt-dlp's own environment, or empty. It is a single
        // folder, not a list, and is searched before PATH.
        const char* environment;
        std::map<std::string, std::string> programs;  ///< path and what --version prints
        std::optional<JsRuntime> found;
    };
    const std::string deno2 = "deno 2.1.4 (stable, release, x86_64-unknown-linux-gnu)\nv8 13.0\n";
    // Two rules meet here. Between kinds the order is deno, node, bun, and a kind that is too old,
    // silent or prints no version leaves its place to the next. Within a kind just the first
    // program found counts: node 18 in /usr/bin hides node 22 further along PATH, and the result
    // is nothing. Empty entries in PATH are skipped, and a slash at the end of a folder is not
    // doubled.
    const Case cases[] = {
        {"nothing anywhere", "/usr/bin:/bin", "", {}, std::nullopt},
        {"node 20 on PATH",
         "/usr/bin",
         "",
         {{"/usr/bin/node", "v20.0.0\n"}},
         JsRuntime{"node", "20.0.0", "/usr/bin/node"}},
        {"node 20 said short",
         "/usr/bin",
         "",
         {{"/usr/bin/node", "v20\n"}},
         JsRuntime{"node", "20", "/usr/bin/node"}},
        {"node 18 is too old", "/usr/bin", "", {{"/usr/bin/node", "v18.19.1\n"}}, std::nullopt},
        {"only the first node counts",
         "/usr/bin:/opt/node/bin",
         "",
         {{"/usr/bin/node", "v18.19.1"}, {"/opt/node/bin/node", "v22.3.0"}},
         std::nullopt},
        {"deno before node",
         "/usr/bin:/home/a/.deno/bin/",
         "",
         {{"/usr/bin/node", "v22.3.0"}, {"/home/a/.deno/bin/deno", deno2}},
         JsRuntime{"deno", "2.1.4", "/home/a/.deno/bin/deno"}},
        {"an old deno leaves it to node",
         "/usr/bin",
         "",
         {{"/usr/bin/deno", "deno 1.46.3 (stable)"}, {"/usr/bin/node", "v20.11.1"}},
         JsRuntime{"node", "20.11.1", "/usr/bin/node"}},
        {"the environment's deno comes first",
         "/usr/bin",
         "/k/yt-dlp/bin",
         {{"/usr/bin/deno", "deno 2.5.0"}, {"/k/yt-dlp/bin/deno", deno2}},
         JsRuntime{"deno", "2.1.4", "/k/yt-dlp/bin/deno"}},
        {"bun from 1.0.31",
         "::/usr/local/bin",
         "",
         {{"/usr/local/bin/bun", "1.0.31\n"}},
         JsRuntime{"bun", "1.0.31", "/usr/local/bin/bun"}},
        {"bun 1.0.30 is too old",
         "/usr/local/bin",
         "",
         {{"/usr/local/bin/bun", "1.0.30"}},
         std::nullopt},
        {"a program that does not answer",
         "/usr/bin",
         "",
         {{"/usr/bin/deno", ""}, {"/usr/bin/node", "v22.3.0"}},
         JsRuntime{"node", "22.3.0", "/usr/bin/node"}},
        {"what is no version",
         "/usr/bin",
         "",
         {{"/usr/bin/deno", "deno: command not found"}, {"/usr/bin/node", "vnext"}},
         std::nullopt},
    };
    // The cases as Windows spells them: PATH's folders apart by ';', programs ending in .exe.
    const auto local = [](std::string text, bool program) {
#ifdef _WIN32
        // The paths in the cases contain colons only as separators, so every colon can be
        // replaced.
        std::replace(text.begin(), text.end(), ':', ';');
        return program ? text + ".exe" : text;
#else
        static_cast<void>(program);
        return text;
#endif
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> programs;
        for (const auto& [path, output] : c.programs) {
            programs[local(path, true)] = output;
        }
        std::optional<JsRuntime> expected = c.found;
        if (expected) {
            expected->path = local(expected->path, true);
        }
        // Records each program that is run for its version, in order, for the check after the
        // result.
        std::vector<std::string> asked;
        const auto found = FindJsRuntime(
            local(c.path, false), c.environment,
            [&programs](const std::string& path) { return programs.count(path) > 0; },
            [&programs, &asked](const std::string& path) {
                asked.push_back(path);
                // at() throws for a path that is not in the map, so running a program that does
                // not exist fails the test at once.
                return programs.at(path);
            });
        EXPECT_EQ(found, expected) << c.what;
        // Each program is asked once at most, and only programs are asked.
        EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()).size(), asked.size()) << c.what;
    }
    // An interpreter installed in the system's own folder is not in an environment, so it
    // contributes no folder to search first.
    EXPECT_EQ(EnvironmentProgramFolder("/usr/bin/python3"), "");
}

// ---- The archive of every video saved ----

TEST(DownloadArchiveTest, LinesAreKeysAsYtDlpWritesThemAndTheRestIsSkippedAndCounted)
{
    for (const auto& [line, key] : std::vector<std::pair<std::string, bool>>{
             {"youtube dQw4w9WgXcQ", true},
             {"peertube 9c9de5e8-0a1c-470e-9b6b-3f8c2a6d0d1e", true},
             {"generic Grüße aus Köln", true},
             {"youtube", false},
             {" youtube abc", false},
             {"youtube ", false},
             {"youtube a\tb", false},
             {"youtube \xC3(", false},
             {"youtube \xED\xA0\x80", false},
             {"youtube " + std::string(2000, 'a'), false}}) {
        // A key is an extractor, one space and an id. The id may contain spaces and any valid
        // UTF-8, but no control character. The two byte sequences refused are a character cut
        // short and an encoded surrogate, neither of which is valid UTF-8. Overlong keys are
        // refused too.
        EXPECT_EQ(DownloadArchive::IsKey(line), key) << line;
    }
    DownloadArchive archive;
    // Lines are trimmed before they are judged, so a carriage return or surrounding spaces do no
    // harm here although IsKey alone refuses a leading space. The empty line is skipped without
    // being counted; "garbage" and the line with the invalid byte make up the two damaged ones.
    // The last line needs no line end.
    archive.Read("youtube a\r\n\ngarbage\n  vimeo 12  \nyoutube \xff\npeertube u-1");
    EXPECT_TRUE(archive.Contains("youtube a"));
    EXPECT_TRUE(archive.Contains("vimeo 12"));
    EXPECT_TRUE(archive.Contains("peertube u-1"));
    EXPECT_FALSE(archive.Contains("youtube b"));
    EXPECT_EQ(archive.Size(), 3U);
    EXPECT_EQ(archive.Damaged(), 2);
}

// The keys live in one table that grows as the archive does: none is lost on the way, none
// is taken for another, and one known already is not taken in twice.
TEST(DownloadArchiveTest, EveryKeyIsFoundAsTheArchiveGrowsPastItsTable)
{
    DownloadArchive archive;
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += "youtube v" + std::to_string(i) + "\n";
    }
    archive.Read(text);
    int error = 0;
    // Even rounds add "youtube v0" to "youtube v9999", of which the first 3,000 were read already,
    // and odd rounds add 10,000 vimeo keys. Adding a known key still reports success, so the
    // expected size is 3,000 + 7,000 + 10,000.
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(archive.Add(
            i % 2 == 0 ? "youtube v" + std::to_string(i / 2) : "vimeo " + std::to_string(i),
            error));
    }
    EXPECT_EQ(archive.Size(), 3000U + 7000U + 10000U);
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(archive.Contains("youtube v" + std::to_string(i / 2)));
        // Odd numbers alone were added for vimeo, so the even ones must be reported as missing.
        // With a table this full, that shows that lookups compare the whole key and not just where
        // it would lie.
        ASSERT_EQ(archive.Contains("vimeo " + std::to_string(i)), i % 2 == 1) << i;
        ASSERT_FALSE(archive.Contains("youtube v" + std::to_string(i + 10000)));
    }
    // Contains compares the key exactly and does not trim, unlike Read.
    EXPECT_FALSE(archive.Contains("youtube v1 "));
    EXPECT_FALSE(archive.Contains(""));
}

// The file is the user's as much as Korvana's: appended, never rewritten, read by yt-dlp.
TEST(DownloadArchiveTest, SavedVideosAreAppendedAndReadBackByKorvanaAndYtDlp)
{
    const std::string folder = platform::MakePrivateFolder("/tmp");
    const std::string path = folder + "archive.txt";
    // What yt-dlp left, its last line cut short by a kill, and a line that is no key.
    ASSERT_TRUE(platform::WriteWholeFile(path, std::string("garbage\nyoutube old1\nvimeo 7")));
    {
        // The block destroys the archive before the file is read, so what the test compares is
        // what reached the disk.
        DownloadArchive archive(path);
        ASSERT_TRUE(archive.Load());
        EXPECT_EQ(archive.Damaged(), 1);
        int error = 0;
        EXPECT_TRUE(archive.Add("generic m0", error));
        EXPECT_TRUE(archive.Add("youtube old1", error));  // known: not written twice
        EXPECT_TRUE(archive.Add("youtube new2", error));
    }
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The cut line "vimeo 7" is given its missing line end before the first key is appended;
    // otherwise the two would merge into "vimeo 7generic m0" and both would be lost. The
    // unreadable line stays where it was.
    EXPECT_EQ(text, "garbage\nyoutube old1\nvimeo 7\ngeneric m0\nyoutube new2\n");
    DownloadArchive again(path);
    ASSERT_TRUE(again.Load());
    EXPECT_TRUE(again.Contains("vimeo 7"));
    EXPECT_TRUE(again.Contains("generic m0"));
    // Four keys: the two that were there, one of them without a line end, and the two added. The
    // repeated "youtube old1" does not count twice.
    EXPECT_EQ(again.Size(), 4U);

    // yt-dlp skips what Korvana saved, and what it saves Korvana reads.
    const std::string script =
        "import sys\n"
        "from yt_dlp import YoutubeDL\n"
        "y = YoutubeDL({'download_archive': sys.argv[1], 'quiet': True})\n"
        "assert y.in_download_archive({'id': 'm0', 'extractor_key': 'Generic'})\n"
        "assert not y.in_download_archive({'id': 'm9', 'extractor_key': 'Generic'})\n"
        "y.record_download_archive({'id': 'xyz', 'extractor_key': 'Youtube'})\n";
    // The script stands between double quotes for the shell, so its Python strings use single
    // quotes. The path follows as the first argument, which the script reads as sys.argv[1].
    const std::string command = "/usr/bin/python3 -c \"" + script + "\" '" + path + "'";
    // Importing yt_dlp is tried first, because its absence says nothing about the archive. The
    // folder is removed before the skip, as the skip leaves the test at that point.
    if (std::system("/usr/bin/python3 -c 'import yt_dlp' 2>/dev/null") != 0) {
        platform::RemoveTree(folder);
        GTEST_SKIP() << "yt-dlp is not installed for /usr/bin/python3";
    }
    // A failed assert in the script makes Python exit with a non-zero status. That covers both
    // directions of the lookup: m0 must be known to yt-dlp, and m9 must not be.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    DownloadArchive third(path);
    ASSERT_TRUE(third.Load());
    EXPECT_TRUE(third.Contains("youtube xyz"));
    platform::RemoveTree(folder);
}

// Lists of earlier versions named a row's source by the drop-down's label, in the language of
// that run: read back, it is the back-end's stable name again.
TEST(StableSourceTest, LabelsOfEarlierVersionsAreMappedBackOnce)
{
    // The stable name is taken from the brackets at the end, so the language of the label in front
    // does not matter. A PeerTube label with a host name becomes an https address, while
    // "PeerTube: a b" names no possible host and is kept. Names that are already stable come back
    // unchanged, so reading a list repeatedly does not alter it.
    for (const auto& [stored, source] : std::vector<std::pair<std::string, std::string>>{
             {"api2", "api2"},
             {"Tag search (api2)", "api2"},
             {"Tag-Suche (api2)", "api2"},
             {"PeerTube: alle (SepiaSearch)", "peertube:https://sepiasearch.org"},
             {"PeerTube: framatube.org", "peertube:https://framatube.org"},
             {"peertube:http://127.0.0.1:9000", "peertube:http://127.0.0.1:9000"},
             {"YouTube", "youtube"},
             {"Demo", "Demo"},
             {"PeerTube: a b", "PeerTube: a b"}}) {
        EXPECT_EQ(StableSource(stored), source) << stored;
    }
}

// What starts next, with stand-in downloaders: no Python runs here.
TEST(PlanStartsTest, RowsTakeDownloadersAndAnotherStartsOnlyWhenItPays)
{
    // The first value says whether the downloader has finished starting, the second whether it is
    // working on a row.
    const DownloaderSeat ready{true, false};
    const DownloaderSeat busy{true, true};
    const DownloaderSeat starting{false, false};
    struct Case {
        const char* what;
        ScheduleInput input;
        std::vector<std::uint64_t> start;
        // Asks for one more downloader to be started, with no row assigned to it yet.
        bool spare;
        // Starting another does not pay at the moment, but rows are still waiting, so the decision
        // has to be made again.
        bool later;
        int ahead = 0;  ///< downloaders kept started
    };
    const auto in = [](int parallel, int running, std::vector<std::uint64_t> startable,
                       std::vector<DownloaderSeat> seats, double perVideo = 0) {
        ScheduleInput input;
        input.parallel = parallel;
        input.running = running;
        // The rows are counted before the list is moved away on the next line; in the opposite
        // order the count would be taken from a moved-from vector.
        input.queued = static_cast<int>(startable.size());
        input.startable = std::move(startable);
        input.seats = std::move(seats);
        // Two cores and a start time of one second are the same for all cases, so a case varies
        // just the seconds per video: 10 makes another start worth its cost, 0.1 does not.
        input.cores = 2;
        input.secondsPerVideo = perVideo;
        input.startSeconds = 1;
        return input;
    };
    const auto warm = [](ScheduleInput input) {
        input.warm = true;
        return input;
    };
    // Marks rows that are fetched without a downloader. They need no seat, but still take one of
    // the parallel places.
    const auto own = [](ScheduleInput input, std::vector<std::uint64_t> rows) {
        input.ownFetch = std::move(rows);
        return input;
    };
    // In the case with row 6 fetched here, four may run and two do, so two places are free. Rows 5
    // and 7 need a downloader and both are busy, so 6 passes row 5 and starts alone. At 0.1
    // seconds per video a third downloader on two cores does not pay, hence later and not spare.
    const std::vector<Case> cases = {
        {"free downloaders take rows in order",
         in(3, 0, {5, 6, 7, 8}, {ready, ready, ready}),
         {5, 6, 7},
         false,
         false},
        {"no more than parallel", in(3, 3, {5}, {ready}), {}, false, false},
        {"at start rows wait in the pipes of downloaders starting, up to the cores",
         in(3, 0, {5, 6, 7}, {}),
         {5, 6},
         false,
         false},
        {"a downloader still starting takes a row at start",
         in(3, 0, {5}, {starting}),
         {5},
         false,
         false},
        {"all busy, few cores used: one more starts", in(3, 1, {5}, {busy}), {}, true, false},
        {"all busy on every core, slow videos: one more pays",
         in(4, 2, {5, 6}, {busy, busy}, 10),
         {},
         true,
         false},
        {"all busy on every core, quick videos: looked at again later",
         in(4, 2, {5, 6}, {busy, busy}, 0.1),
         {},
         false,
         true},
        {"two running elsewhere, one downloader free: the row starts",
         in(3, 2, {5}, {ready}),
         {5},
         false,
         false},
        {"kept warm, nothing queued: two ahead, for a batch's first two rows",
         warm(in(3, 0, {}, {ready})),
         {},
         false,
         false,
         2},
        {"kept warm, one at once: one ahead", warm(in(1, 0, {}, {})), {}, false, false, 1},
        {"kept warm, a batch of two: both start on the two ahead",
         warm(in(3, 0, {5, 6}, {ready, ready})),
         {5, 6},
         false,
         false,
         2},
        {"kept warm, a batch of three on every core: the third is looked at again later",
         warm(in(3, 0, {5, 6, 7}, {ready, ready})),
         {5, 6},
         false,
         true,
         2},
        {"rows fetched here need no downloader, none started or starting",
         own(in(3, 0, {5, 6, 7, 8}, {}), {5, 6, 7, 8}),
         {5, 6, 7},
         false,
         false},
        {"rows fetched here go beside busy downloaders, in the list's order",
         own(in(4, 2, {5, 6, 7}, {busy, busy}, 0.1), {6}),
         {6},
         false,
         true},
        {"rows fetched here still count against parallel",
         own(in(3, 3, {5}, {ready}), {5}),
         {},
         false,
         false},
    };
    for (const Case& c : cases) {
        const ScheduleStep step = PlanStarts(c.input);
        EXPECT_EQ(step.start, c.start) << c.what;
        EXPECT_EQ(step.spare, c.spare) << c.what;
        EXPECT_EQ(step.later, c.later) << c.what;
        EXPECT_EQ(step.ahead, c.ahead) << c.what;
    }
    // Never more downloaders than rows that run in one or wait.
    ScheduleInput one = in(3, 1, {5}, {busy, starting});
    // With four cores the processor is no reason to refuse, so the answer has to come from the
    // number of rows.
    one.cores = 4;
    // The one running row is fetched here and occupies no downloader. That leaves row 5 as the
    // only one in need of one, and a downloader is already starting, so another would have nothing
    // to do.
    one.fetchedHere = 1;
    EXPECT_FALSE(PlanStarts(one).spare);
}
