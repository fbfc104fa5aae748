// SPDX-License-Identifier: MIT
#include "follow/follow_import.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <unordered_set>

#include "platform/files.h"
#include "platform/http.h"
#include "search/links.h"

namespace {

/// Korvana's own attributes in an exported outline; other readers pass over them.
constexpr std::string_view kNamespace = "https://korvana.example/ns/follows";
// All three count bytes, not characters. kLongestWords bounds a follow's words, its title filter
// and its folder alike.
constexpr std::size_t kLongestName = 300;
constexpr std::size_t kLongestWords = 4000;
constexpr std::size_t kLongestFormat = 20;

// Compares with ASCII blanks directly, so neither the locale nor a negative char from UTF-8 text
// can change the answer.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The result is a view into the caller's text and must not outlive it.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Changes A to Z only. The bytes of UTF-8 characters beyond ASCII pass through as they are, so the
// length stays the same.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return lower;
}

// Lower keeps the length, so texts of different sizes can be told apart without copying either.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && Lower(a) == Lower(b);
}

/// Blanks and line breaks as one space, cut to kLongestName bytes where a character starts.
std::string NameOf(std::string_view text)
{
    std::string name;
    for (const char c : Trimmed(text)) {
        if (IsBlank(c) || static_cast<unsigned char>(c) < 0x20) {
            // A blank is added only after something that is none, so a tab, a line break and two
            // spaces in a row become one space, and the name never begins with one.
            if (!name.empty() && name.back() != ' ') {
                name += ' ';
            }
        } else {
            name += c;
        }
    }
    if (name.size() > kLongestName) {
        std::size_t cut = kLongestName;
        // Bytes of the form 10xxxxxx continue a character. If a three-byte character fills bytes
        // 299 to 301, the cut moves from 300 back to 299 and the whole character goes, rather than
        // half of it staying.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0U) == 0x80U) {
            --cut;
        }
        name.resize(cut);
    }
    // The cut, or a control character at the end of the text, can leave a space behind.
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    return name;
}

/// The address itself when it is one web address within the bounds links have, else empty.
std::string WebAddress(std::string_view text)
{
    // LinksIn must give back exactly the text it was handed. Comparing the two refuses an address
    // with other words around it, as well as several addresses in one attribute.
    const std::string_view address = Trimmed(text);
    const LinksRead read = LinksIn(address);
    return read.refusal == LinkRefusal::None && read.addresses.size() == 1 &&
                   read.addresses.front() == address
               ? std::string(address)
               : std::string();
}

// Reads a query value as forms write it: "a%2Fb+c" becomes "a/b c". A '%' without two hex digits
// after it is kept as it stands, so "100%" stays "100%".
std::string PercentDecoded(std::string_view text)
{
    const auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

/// An address cut into its origin ("https://host"), path and query (without '?').
struct AddressParts {
    std::string origin;
    std::string path;
    std::string query;
};

// A path of "/a/b?x=1#y" after the host gives path "/a/b" and query "x=1"; the fragment is
// dropped. Without "://" all three parts are empty, which no host or path test of the callers
// matches.
AddressParts PartsOf(const std::string& address)
{
    AddressParts parts;
    const std::size_t scheme = address.find("://");
    if (scheme == std::string::npos) {
        return parts;
    }
    // The search begins behind "://", or the scheme's own slashes would be taken for the start of
    // the path.
    const std::size_t pathStart = address.find_first_of("/?#", scheme + 3);
    parts.origin = address.substr(0, pathStart);
    if (pathStart == std::string::npos) {
        return parts;
    }
    // Without a '#', find gives npos, and the count stays far larger than the text; substr then
    // takes everything to the end.
    const std::string rest = address.substr(pathStart, address.find('#', pathStart) - pathStart);
    const std::size_t question = rest.find('?');
    parts.path = rest.substr(0, question);
    if (question != std::string::npos) {
        parts.query = rest.substr(question + 1);
    }
    return parts;
}

/// The first value of a query's parameter, decoded; empty when it has none.
std::string QueryValue(std::string_view query, std::string_view name)
{
    // Goes through the pairs from the left. The name is compared as written, before any decoding,
    // and a pair without '=' is passed over.
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
            return PercentDecoded(pair.substr(equals + 1));
        }
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return {};
}

// The whole host is compared, so a longer host that merely contains one of these names is not
// taken for YouTube.
bool IsYouTubeHost(const std::string& origin)
{
    const std::string host = Lower(platform::HostOf(origin));
    return host == "youtube.com" || host == "www.youtube.com" || host == "m.youtube.com";
}

// None of the characters let through needs encoding in an address, so an id that passes can be
// joined to one as it is. ChannelPage, PlaylistPage and FeedOfAddress count on that.
bool IsIdText(std::string_view id, std::size_t least, std::size_t most)
{
    return id.size() >= least && id.size() <= most && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
           });
}

/// A YouTube channel's id: "UC" and 22 more.
bool IsChannelId(std::string_view id)
{
    return id.size() == 24 && id.substr(0, 2) == "UC" && IsIdText(id, 24, 24);
}

// Looser than a channel's id: any start will do, and only the length and the characters are
// checked.
bool IsPlaylistId(std::string_view id)
{
    return IsIdText(id, 2, 64);
}

// Does not check the id; callers run IsChannelId first. Feeds and CSV rows both get their channel
// page here, so the same channel has the same FollowKey whichever file it came from.
std::string ChannelPage(std::string_view id)
{
    return "https://www.youtube.com/channel/" + std::string(id);
}

std::string PlaylistPage(std::string_view id)
{
    return "https://www.youtube.com/playlist?list=" + std::string(id);
}

/// A PeerTube handle a feed names, as a page's address takes it: a channel's or account's
/// name, maybe with its host after '@'.
std::string PeerTubePage(const std::string& origin, const char* prefix, const std::string& handle)
{
    // Nothing that would end the path's step or start another: the handle is all there is.
    if (handle.empty() || !std::all_of(handle.begin(), handle.end(), [](char c) {
            // '@' and ':' let a handle name its host and port. '/', '?', '#' and '%' are out,
            // since they would change which page the address means.
            return IsIdText(std::string_view(&c, 1), 1, 1) || c == '.' || c == '@' || c == ':';
        })) {
        return {};
    }
    const std::string page = origin + prefix + handle;
    // The page is taken only when LinkOf sees a channel or an account in it, so a handle of the
    // right characters but the wrong shape gives no page.
    const LinkKind kind = LinkOf(page).kind;
    return kind == LinkKind::PeerTubeChannel || kind == LinkKind::PeerTubeAccount ? page
                                                                                  : std::string();
}

// Tries the feed forms known here in turn and gives the page an id in the feed stands for, or
// nothing, upon which AddressOfFeed falls back on other addresses. Every id is checked before it
// goes into a page.
std::string PageOfFeed(const std::string& feed)
{
    const AddressParts parts = PartsOf(feed);
    // Must come before the PeerTube test below, whose path prefix matches this path as well. For
    // the same reason a YouTube feed without a usable id returns here and does not fall through.
    if (IsYouTubeHost(parts.origin) && parts.path == "/feeds/videos.xml") {
        if (const std::string id = QueryValue(parts.query, "channel_id"); IsChannelId(id)) {
            return ChannelPage(id);
        }
        if (const std::string id = QueryValue(parts.query, "playlist_id"); IsPlaylistId(id)) {
            return PlaylistPage(id);
        }
        if (const std::string user = QueryValue(parts.query, "user"); IsIdText(user, 1, 100)) {
            return "https://www.youtube.com/user/" + user;
        }
        return {};
    }
    // Invidious names the YouTube channel or playlist in its own feeds' paths.
    constexpr std::string_view kInvidiousChannel = "/feed/channel/";
    constexpr std::string_view kInvidiousPlaylist = "/feed/playlist/";
    const std::string_view path = parts.path;
    // Instances run on many hosts, so only the path and the form of the id decide. rfind from
    // position 0 looks for the prefix at the start alone.
    if (path.rfind(kInvidiousChannel, 0) == 0 &&
        IsChannelId(path.substr(kInvidiousChannel.size()))) {
        return ChannelPage(path.substr(kInvidiousChannel.size()));
    }
    if (path.rfind(kInvidiousPlaylist, 0) == 0 &&
        IsPlaylistId(path.substr(kInvidiousPlaylist.size()))) {
        return PlaylistPage(path.substr(kInvidiousPlaylist.size()));
    }
    // PeerTube's feeds of a channel or account: /feeds/videos.xml (.atom, .json) and
    // /feeds/podcast/videos.xml; its numeric ids tell no page.
    if (parts.path.rfind("/feeds/videos.", 0) == 0 || parts.path == "/feeds/podcast/videos.xml") {
        // The channel is tried before the account. If the feed names neither, the account's handle
        // is empty and PeerTubePage gives an empty page.
        if (std::string page =
                PeerTubePage(parts.origin, "/c/", QueryValue(parts.query, "videoChannelName"));
            !page.empty()) {
            return page;
        }
        return PeerTubePage(parts.origin, "/a/", QueryValue(parts.query, "accountName"));
    }
    return {};
}

// ---- Telling entries alike --------------------------------------------------------------

/// What makes two follows the same: a link follow's addresses, or a search's source and words.
std::string FollowKey(const Follow& follow)
{
    // Filters, name and folder take no part: a search with the same source and words counts as the
    // same follow even if its filters differ.
    if (follow.source != "links") {
        return follow.source + '\n' + std::string(Trimmed(follow.words));
    }
    std::string key = "links";
    // Addresses are compared by AddressKey, so the case of a host or a final slash makes no second
    // follow. Their order does count: the same two links the other way round give another key.
    for (const std::string& address : LinksIn(follow.words).addresses) {
        key += '\n' + AddressKey(address);
    }
    return key;
}

/// Adds each follow taken to the result, or counts why not.
class Taker final {
public:
    // The min keeps the unsigned subtraction from wrapping: with more follows than the bound
    // already there, the room is 0 and not a huge number. The result is held by reference and has
    // to outlive the taker.
    explicit Taker(const std::vector<Follow>& existing, FollowsImport& result)
        : m_result(result), m_room(kMostFollows - std::min(kMostFollows, existing.size()))
    {
        for (const Follow& follow : existing) {
            m_existing.insert(FollowKey(follow));
        }
        // FreeFollowId has to give a decimal number, as stoull throws on anything else. Ids for
        // the import are counted up from it.
        m_nextId = std::stoull(FreeFollowId(existing));
    }

    void Take(Follow follow)
    {
        // The tests run in a fixed order: already followed, repeated in the file, no room. The key
        // is noted even when there is no room, so with room for one follow, the entries A, B, B
        // count as one taken, one refused and one repeated.
        std::string key = FollowKey(follow);
        if (m_existing.count(key) != 0) {
            ++m_result.alreadyFollowed;
        } else if (!m_inFile.insert(std::move(key)).second) {
            ++m_result.repeated;
        } else if (m_result.follows.size() >= m_room) {
            ++m_result.refused;
        } else {
            // An id is used up only by a follow that is taken, so the new ids have no gaps.
            follow.id = std::to_string(m_nextId++);
            if (follow.name.empty()) {
                follow.name = NameOf(follow.words);
            }
            m_result.follows.push_back(std::move(follow));
        }
    }

    void Refuse() { ++m_result.refused; }

    /// A link follow of one address (a feed's or channel's page), refused when it is none.
    void TakeAddress(const std::string& address, std::string_view name)
    {
        if (address.empty()) {
            Refuse();
            return;
        }
        Follow follow;
        follow.source = "links";
        follow.words = address;
        follow.name = NameOf(name);
        Take(std::move(follow));
    }

private:
    // m_room is compared with the size of the result's follows, so the result must come in with
    // none. The two key sets stay apart because a match in each is counted differently.
    FollowsImport& m_result;
    std::size_t m_room;
    std::unordered_set<std::string> m_existing;
    std::unordered_set<std::string> m_inFile;
    std::uint64_t m_nextId = 1;
};

// ---- Korvana's own outlines -------------------------------------------------------------

bool IsKnownSource(const std::string& source)
{
    constexpr std::string_view kPeerTube = "peertube:";
    if (source.rfind(kPeerTube, 0) == 0) {
        // As Korvana writes its sources: the scheme in small letters, so that one instance is
        // one source (and one host to the checks), however a file spelled it.
        const std::string_view base = std::string_view(source).substr(kPeerTube.size());
        // The scheme is tested first because the comparison in WebAddress need not depend on its
        // case. A base with blanks around it fails as well: WebAddress would trim them, but source
        // is stored as the file wrote it.
        return (base.starts_with("http://") || base.starts_with("https://")) &&
               !WebAddress(base).empty();
    }
    return source == "links" || source == "api2" || source == "youtube";
}

/// A folder a file may name for downloads: an absolute path with no step back and no hidden
/// folder in it (a list from elsewhere must not have videos written into ~/.config).
bool IsPlainFolder(const std::string& folder)
{
    // Takes "C:\" and "C:/" but not a bare "C:", which would be relative to that drive's current
    // folder.
    const bool windowsDrive = folder.size() >= 3 &&
                              std::isalpha(static_cast<unsigned char>(folder[0])) != 0 &&
                              folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/');
    // A start of two slashes or two backslashes, as network shares have, is refused, and so are
    // control characters. An empty folder fails too, and the follow then simply has none of its
    // own.
    if (folder.size() > kLongestWords || (folder.rfind('/', 0) != 0 && !windowsDrive) ||
        folder.rfind("//", 0) == 0 || std::any_of(folder.begin(), folder.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20;
        })) {
        return false;
    }
    // Walks from one slash or backslash to the next and looks at how each step begins; a dot there
    // covers ".", ".." and hidden names at once. In "/a/.b" the steps start at 0 (empty), 1 and 3,
    // and the dot at 3 refuses it.
    std::size_t start = 0;
    while (start <= folder.size()) {
        const std::size_t end = std::min(folder.find_first_of("/\\", start), folder.size());
        if (end > start && folder[start] == '.') {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// An empty format passes, which leaves the follow without one of its own.
bool IsFormatWord(const std::string& format)
{
    return format.size() <= kLongestFormat && std::all_of(format.begin(), format.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '+';
           });
}

// ---- Reading OPML -----------------------------------------------------------------------

/// The attributes of an outline, by their plain names and by Korvana's own.
struct Outline {
    // Copies, since Expat lends the attribute strings only for the length of the handler's call.
    std::string xmlUrl;
    std::string htmlUrl;
    std::string title;
    std::string text;
    // Indexed by Own. hasOwn is set once any name from kOwnNames turns up, even with an empty
    // value.
    std::array<std::string, 9> own{};
    bool hasOwn = false;
};

// The order must match Own and the values FollowsToOpml lines up. The names are also what exported
// files contain: renaming one would make lists written earlier lose that attribute.
constexpr std::array<std::string_view, 9> kOwnNames = {"source",         "words",     "order",
                                                       "duration",       "published", "title",
                                                       "titleIsPattern", "folder",    "format"};

// Unscoped, so that its names can index the array without a cast.
enum Own : std::size_t {
    kSource,
    kWords,
    kOrder,
    kDuration,
    kPublished,
    kTitle,
    kTitleIsPattern,
    kFolder,
    kFormat,
};

/// Expat hands namespaced names as "URI local"; plain ones as they are.
constexpr char kNamespaceSeparator = ' ';

// Looks for the last separator, because a namespace's URI might hold a space while an XML name
// cannot.
std::string_view LocalName(std::string_view name)
{
    const std::size_t at = name.rfind(kNamespaceSeparator);
    return at == std::string_view::npos ? name : name.substr(at + 1);
}

Outline OutlineOf(const XML_Char** attributes)
{
    Outline outline;
    // Expat passes names and values in turn, ended by a null name.
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
        const std::string_view name = a[0];
        const std::size_t at = name.rfind(kNamespaceSeparator);
        if (at != std::string_view::npos) {
            // An attribute from another namespace is skipped whole, so that a foreign "title"
            // cannot take the place of the outline's own.
            if (name.substr(0, at) != kNamespace) {
                continue;
            }
            const auto own = std::find(kOwnNames.begin(), kOwnNames.end(), name.substr(at + 1));
            if (own != kOwnNames.end()) {
                outline.own[static_cast<std::size_t>(own - kOwnNames.begin())] = a[1];
                outline.hasOwn = true;
            }
        } else if (EqualsNoCase(name, "xmlUrl")) {
            outline.xmlUrl = a[1];
        } else if (EqualsNoCase(name, "htmlUrl")) {
            outline.htmlUrl = a[1];
        } else if (name == "title") {
            outline.title = a[1];
        } else if (name == "text") {
            outline.text = a[1];
        }
    }
    return outline;
}

class OpmlReader final {
public:
    // The parser is borrowed and used only to stop it; whoever made it frees it.
    OpmlReader(XML_Parser parser, const std::vector<Follow>& existing, FollowsImport& result)
        : m_parser(parser), m_taker(existing, result)
    {
    }

    /// No OPML has a document type: one is refused before it could define an entity.
    void RefuseDocumentType() { XML_StopParser(m_parser, XML_FALSE); }

    void Start(const XML_Char* name, const XML_Char** attributes)
    {
        const std::string_view local = LocalName(name);
        // Only the root element sees a depth of 0, so it alone decides whether this is OPML.
        // Outlines count at any depth below it, which brings in the entries inside folders without
        // their folders.
        if (m_depth++ == 0) {
            // A root in some namespace arrives as "URI opml"; the separator in it tells it from a
            // plain one.
            m_isOpml = local == "opml" && std::strchr(name, kNamespaceSeparator) == nullptr;
            return;
        }
        if (m_isOpml && local == "outline") {
            Read(OutlineOf(attributes));
        }
    }

    void End() { --m_depth; }

    bool IsOpml() const { return m_isOpml; }

private:
    void Read(const Outline& outline)
    {
        // Both branches are strings of the outline, so the view points into it and not into a
        // temporary.
        const std::string_view name =
            !Trimmed(outline.title).empty() ? outline.title : outline.text;
        // Korvana's own attributes go first: an exported entry may have an xmlUrl too, but only
        // its own attributes carry the filters, folder and format.
        if (outline.hasOwn) {
            ReadOwn(outline, name);
        } else if (!Trimmed(outline.xmlUrl).empty()) {
            const std::string feed = WebAddress(outline.xmlUrl);
            // A feed that is no web address is passed on empty, which makes TakeAddress count it
            // as refused.
            m_taker.TakeAddress(feed.empty() ? feed : AddressOfFeed(feed, outline.htmlUrl), name);
        }
        // Anything else is a folder or a note, no entry.
    }

    void ReadOwn(const Outline& outline, std::string_view name)
    {
        Follow follow;
        follow.source = outline.own[kSource];
        follow.words = std::string(Trimmed(outline.own[kWords]));
        // Source and words are what a follow cannot do without, so a fault there refuses the
        // entry. The attributes read further down are merely left at their defaults when they do
        // not fit.
        if (!IsKnownSource(follow.source) || follow.words.empty() ||
            follow.words.size() > kLongestWords ||
            (follow.source == "links" && LinksIn(follow.words).refusal != LinkRefusal::None)) {
            m_taker.Refuse();
            return;
        }
        follow.name = NameOf(name);
        follow.filters =
            FiltersFromWords(outline.own[kOrder], outline.own[kDuration], outline.own[kPublished]);
        // The pattern flag is taken only together with its filter; alone it would have nothing to
        // apply to.
        if (outline.own[kTitle].size() <= kLongestWords) {
            follow.titleFilter = outline.own[kTitle];
            follow.titleIsPattern = outline.own[kTitleIsPattern] == "true";
        }
        if (IsPlainFolder(outline.own[kFolder])) {
            follow.folder = outline.own[kFolder];
        }
        if (IsFormatWord(outline.own[kFormat])) {
            follow.format = outline.own[kFormat];
        }
        m_taker.Take(std::move(follow));
    }

    XML_Parser m_parser;
    Taker m_taker;
    int m_depth = 0;
    bool m_isOpml = false;
};

// ---- Reading the CSV --------------------------------------------------------------------

/// The records of a CSV text (RFC 4180: quoted fields with commas, line breaks and doubled
/// quotes; CRLF or LF), the first few fields of each.
std::vector<std::vector<std::string>> CsvRecords(std::string_view text)
{
    // Fields past the eighth are still read, to find where the record ends, but not kept.
    // FollowsFromTakeout needs the first three.
    constexpr std::size_t kMostFields = 8;
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    bool any = false;  // the record has anything, a blank line has not
    const auto endField = [&] {
        if (record.size() < kMostFields) {
            record.push_back(std::move(field));
        }
        // A moved-from string may hold anything, and a field over the bound was never moved; the
        // next one has to start empty either way.
        field.clear();
    };
    // Ends the last field first, so each record kept has at least one and its front can be read
    // without a test.
    const auto endRecord = [&] {
        endField();
        if (any) {
            records.push_back(std::move(record));
        }
        record.clear();
        any = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes commas and line breaks are plain text, and two quotes stand for one:
        // "a,""b""" is read as the single field a,"b".
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ',') {
            endField();
            any = true;
        } else if (c == '\n' || c == '\r') {
            endRecord();
            // CRLF is one line end; its second half is skipped here. A lone CR ends a record as
            // well.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            field += c;
            any = any || !IsBlank(c);
        }
    }
    // The last line may have no line break after it. If it had one, this record is blank and is
    // dropped.
    endRecord();
    return records;
}

std::string_view WithoutBom(std::string_view text)
{
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

// ---- Writing OPML -----------------------------------------------------------------------

/// Text as an attribute's value: markup characters and line breaks as references, other
/// control characters and broken UTF-8 (which no XML may hold) left out or replaced.
void AppendEscaped(std::string& out, std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                // Tabs and line breaks are written as references because an XML reader turns raw
                // ones in an attribute into spaces, which would lose the line breaks in a follow's
                // words.
                case '\t':
                    out += "&#9;";
                    break;
                case '\n':
                    out += "&#10;";
                    break;
                case '\r':
                    out += "&#13;";
                    break;
                default:
                    if (c >= 0x20) {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        // The length of a well-formed sequence (no overlong form, no surrogate, at most
        // U+10FFFF, neither U+FFFE nor U+FFFF), or 0.
        std::size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                             : c >= 0xE0 && c <= 0xEF ? 3
                             : c >= 0xF0 && c <= 0xF4 ? 4
                                                      : 0;
        // Keeps the lead byte's payload bits; each byte after it adds six. For E2 82 AC the code
        // goes 0x2, 0x82, 0x20AC, which is above the least a three-byte sequence may hold, and the
        // bytes are copied.
        std::uint32_t code = length == 2 ? c & 0x1FU : length == 3 ? c & 0x0FU : c & 0x07U;
        for (std::size_t k = 1; k < length; ++k) {
            // Past the end the byte counts as 0, which continues nothing, so a sequence cut off by
            // the end of the text is treated as broken.
            const auto next =
                i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : std::uint8_t{0};
            if ((next & 0xC0U) != 0x80U) {
                length = 0;
                break;
            }
            code = (code << 6U) | (next & 0x3FU);
        }
        // The smallest code that needs this many bytes. E0 80 80 decodes to 0, below 0x800, and is
        // refused as overlong.
        const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (length == 0 || code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
            code == 0xFFFE || code == 0xFFFF) {
            // Replaces one byte only and goes on with the next, so that a good character right
            // behind a broken lead byte is kept.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
}

// Only the value is escaped; the name goes out as it is and has to be a valid XML name.
void AppendAttribute(std::string& out, std::string_view name, std::string_view value)
{
    out += ' ';
    out += name;
    out += "=\"";
    AppendEscaped(out, value);
    out += '"';
}

}  // namespace

// Scheme and host lose their case, while path, query and fragment keep theirs. Slashes at the
// path's end go: "/c/News/" gives "/c/News", and a path of "/" alone gives the same key as none.
// The key is for comparing, not for opening.
std::string AddressKey(std::string_view address)
{
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos) {
        return std::string(address);
    }
    const std::size_t pathStart = address.find_first_of("/?#", scheme + 3);
    std::string key = Lower(address.substr(0, pathStart));
    if (pathStart == std::string_view::npos) {
        return key;
    }
    const std::size_t restStart = address.find_first_of("?#", pathStart);
    std::string_view path = address.substr(pathStart, restStart - pathStart);
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    key += path;
    if (restStart != std::string_view::npos) {
        key += address.substr(restStart);
    }
    return key;
}

// A page worked out from the feed's own id comes before the one the file claims in htmlUrl. The
// feed itself is the last resort and is returned unchecked, so the caller has to pass a checked
// one.
std::string AddressOfFeed(const std::string& xmlUrl, const std::string& htmlUrl)
{
    if (std::string page = PageOfFeed(xmlUrl); !page.empty()) {
        return page;
    }
    if (std::string page = WebAddress(htmlUrl); !page.empty()) {
        return page;
    }
    return xmlUrl;
}

// The way back from PageOfFeed: reading the feed of a YouTube channel or playlist gives its page
// again. Empty when the address holds no id a feed can be built from.
std::string FeedOfAddress(const std::string& address)
{
    const AddressParts parts = PartsOf(address);
    if (IsYouTubeHost(parts.origin)) {
        const std::string_view path = parts.path;
        constexpr std::string_view kChannel = "/channel/";
        if (path.rfind(kChannel, 0) == 0) {
            // The prefix has matched, so the start lies within the path. A shorter rest gives a
            // shorter id, which IsChannelId refuses.
            const std::string_view id = path.substr(kChannel.size(), 24);
            // Leaves room for one character after the id, such as a final slash, but not for a
            // further step like "/videos".
            if (IsChannelId(id) && path.size() <= kChannel.size() + 25) {
                return "https://www.youtube.com/feeds/videos.xml?channel_id=" + std::string(id);
            }
        }
        if (path == "/playlist") {
            if (const std::string id = QueryValue(parts.query, "list"); IsPlaylistId(id)) {
                return "https://www.youtube.com/feeds/videos.xml?playlist_id=" + id;
            }
        }
        return {};
    }
    const Link link = LinkOf(address);
    if (link.kind != LinkKind::PeerTubeChannel && link.kind != LinkKind::PeerTubeAccount) {
        return {};
    }
    // The handle as the address has it: with its host when that is not the address's.
    const std::string handle =
        link.host == parts.origin ? link.id : link.id + "@" + platform::HostOf(link.host);
    // The handle's '@' and ':' are encoded here and decoded again by QueryValue when such a feed
    // is imported.
    return parts.origin + "/feeds/videos.xml?" +
           (link.kind == LinkKind::PeerTubeChannel ? "videoChannelName=" : "accountName=") +
           platform::PercentEncode(handle);
}

FollowsImport FollowsFromOpml(std::string_view text, const std::vector<Follow>& existing)
{
    FollowsImport result;
    // The bound also has to fit an int, as the size is handed to Expat as one.
    if (text.size() > kMostImportBytes) {
        result.failure = ImportFailure::TooLarge;
        return result;
    }
    // Frees the parser on every way out. The reader is declared after it and so goes first, while
    // the parser it points to still exists.
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS(nullptr, kNamespaceSeparator), &XML_ParserFree);
    XML_Parser p = parser.get();
    OpmlReader reader(p, existing, result);
    // Some lists have blanks before the declaration, which XML allows nowhere.
    text = WithoutBom(text);
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    // Hands the reader to the handlers as their first argument. Expat keeps the bare pointer, so
    // the reader must stay in place until parsing ends.
    XML_SetUserData(p, &reader);
    // Nothing outside the text is ever read.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    // Stopping the parser makes XML_Parse report an error, so a text with a document type ends as
    // NotOpml.
    XML_SetStartDoctypeDeclHandler(
        p, [](void* r, const XML_Char*, const XML_Char*, const XML_Char*, int) {
            static_cast<OpmlReader*>(r)->RefuseDocumentType();
        });
    XML_SetElementHandler(
        p,
        [](void* r, const XML_Char* name, const XML_Char** attributes) {
            static_cast<OpmlReader*>(r)->Start(name, attributes);
        },
        [](void* r, const XML_Char*) { static_cast<OpmlReader*>(r)->End(); });
    // The whole text goes in at once and is marked as the last piece, so a document that breaks
    // off midway is an error.
    const bool parsed =
        XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    if (!parsed || !reader.IsOpml()) {
        // Follows taken before the error are thrown away too: an OPML file is imported whole or
        // not at all.
        result = FollowsImport{};
        result.failure = ImportFailure::NotOpml;
    }
    return result;
}

FollowsImport FollowsFromTakeout(std::string_view text, const std::vector<Follow>& existing)
{
    FollowsImport result;
    if (text.size() > kMostImportBytes) {
        result.failure = ImportFailure::TooLarge;
        return result;
    }
    const std::vector<std::vector<std::string>> records = CsvRecords(WithoutBom(text));
    // The header's words are in the export's language; its place and width are not.
    if (records.empty() || records.front().size() < 3) {
        result.failure = ImportFailure::NotTakeout;
        return result;
    }
    const auto idOf = [](const std::vector<std::string>& record) {
        return Trimmed(record.front());
    };
    // A first row that already has a channel id is an entry and not a header, so it is read as
    // well.
    const std::size_t first = IsChannelId(idOf(records.front())) ? 0 : 1;
    // Rows without a single channel id mean some other CSV. A header with no rows after it is no
    // failure but an export without subscriptions.
    if (records.size() > first &&
        std::none_of(records.begin() + static_cast<std::ptrdiff_t>(first), records.end(),
                     [&idOf](const auto& record) { return IsChannelId(idOf(record)); })) {
        result.failure = ImportFailure::NotTakeout;
        return result;
    }
    Taker taker(existing, result);
    for (std::size_t i = first; i < records.size(); ++i) {
        const std::string_view id = idOf(records[i]);
        // Once the file is known to be the right kind, a row without a channel id costs only
        // itself and is counted.
        if (!IsChannelId(id)) {
            taker.Refuse();
            continue;
        }
        // A row may be shorter than the header. Without a title the id serves as the name.
        const std::string_view title = records[i].size() > 2 ? records[i][2] : std::string_view();
        taker.TakeAddress(ChannelPage(id), Trimmed(title).empty() ? id : title);
    }
    return result;
}

FollowsImport ImportFollowsFile(const std::string& path, const std::vector<Follow>& existing)
{
    FollowsImport result;
    const long long size = platform::FileSize(path);
    if (size < 0) {
        result.failure = ImportFailure::CannotRead;
        return result;
    }
    // Tested before anything is read, so an oversized file never gets into memory. The cast is
    // sound because negative sizes have returned already.
    if (static_cast<unsigned long long>(size) > kMostImportBytes) {
        result.failure = ImportFailure::TooLarge;
        return result;
    }
    // A file chosen by the user may well be a link to one: it is followed.
    std::ifstream file(path, std::ios::binary);
    // One byte more than its size tells: a file that grew meanwhile is no whole one.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Asking for one byte too many makes a normal read end at the end of the file with the stream
    // failed, so that pair is accepted. For a size of 100, 101 bytes are asked for: 100 are fine,
    // 101 mean the file grew. A file that did not open has failed without reaching its end.
    if (file.bad() || (!file && !file.eof()) || file.gcount() > size) {
        result.failure = ImportFailure::CannotRead;
        return result;
    }
    text.resize(static_cast<std::size_t>(file.gcount()));
    // Only used to choose the reader: markup starts with '<', and everything else is tried as CSV.
    // Both readers get the untrimmed text and take off the byte order mark themselves.
    const std::string_view body = Trimmed(WithoutBom(text));
    return !body.empty() && body.front() == '<' ? FollowsFromOpml(text, existing)
                                                : FollowsFromTakeout(text, existing);
}

std::string FollowsToOpml(const std::vector<Follow>& follows)
{
    // Declares the prefix used for the own attributes below. On import only the URI is compared,
    // and without the declaration Expat would reject the prefix.
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\" xmlns:korvana=\"";
    out += kNamespace;
    out += "\">\n<head><title>Korvana follows</title></head>\n<body>\n";
    for (const Follow& follow : follows) {
        out += "<outline";
        const LinksRead links = follow.source == "links" ? LinksIn(follow.words) : LinksRead{};
        // Only a follow of exactly one link has a page, and maybe a feed, that other readers can
        // use. Searches and lists of links are written with their names and Korvana's own
        // attributes alone.
        const std::string page = links.addresses.size() == 1 ? links.addresses.front() : "";
        const std::string feed = page.empty() ? "" : FeedOfAddress(page);
        if (!feed.empty()) {
            AppendAttribute(out, "type", "rss");
        }
        AppendAttribute(out, "text", follow.name);
        AppendAttribute(out, "title", follow.name);
        if (!feed.empty()) {
            AppendAttribute(out, "xmlUrl", feed);
        }
        if (!page.empty()) {
            AppendAttribute(out, "htmlUrl", page);
        }
        // Lined up with kOwnNames position by position; a value in the wrong place would be
        // written under another's name.
        const std::array<std::string_view, kOwnNames.size()> own = {
            follow.source,
            follow.words,
            WordOf(follow.filters.order),
            WordOf(follow.filters.duration),
            WordOf(follow.filters.published),
            follow.titleFilter,
            follow.titleIsPattern ? "true" : "false",
            follow.folder,
            follow.format};
        for (std::size_t i = 0; i < own.size(); ++i) {
            // An attribute left out is read back as empty, so nothing is lost by skipping it.
            if (!own[i].empty()) {
                AppendAttribute(out, "korvana:" + std::string(kOwnNames[i]), own[i]);
            }
        }
        out += "/>\n";
    }
    out += "</body>\n</opml>\n";
    return out;
}
