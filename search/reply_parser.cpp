// SPDX-License-Identifier: MIT
#include "search/reply_parser.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Turns an XML reply into VideoRecord values and, in a separate pass, into a ReplyStatus.
// ParseReplyDocument and ParseReplyFile cut their input into pieces for ReplyParser, whose expat
// callbacks drive a Walker that appends finished videos to the caller's vector as it goes, so a
// document that fails halfway still yields the videos before that point. InspectReply drives a
// StatusReader in the same way over a document in memory. Both handlers find their place by
// counting open elements, so start and end calls must stay paired.
constexpr std::array<const char*, 7> kFieldNames = {
    "id", "title", "length_seconds", "rating_avg", "upload_time", "url", "thumbnail_url"};

/// Walks the document as it streams past. depth counts the open elements: the root is at
/// depth 1, the list at 2, videos at 3 and their fields at 4; nothing deeper is read.
class Walker final {
public:
    explicit Walker(std::vector<VideoRecord>& out) : m_out(out) {}

    void StartElement(const char* name)
    {
        // Runs before the count goes up, so ChildNode sees the parent's depth: 1 for the list, 2
        // for a video, 3 for a field. EndElement counts down first to get that same number.
        ChildNode(true, name);
        ++m_depth;
    }

    void EndElement()
    {
        --m_depth;
        if (m_depth == 3 && m_field >= 0) {
            // An empty first title still sets its flag, so a second title with text is dropped.
            if (!m_seen[static_cast<std::size_t>(m_field)]) {
                m_seen[static_cast<std::size_t>(m_field)] = true;
                // m_field indexes kFieldNames and kRecordFields alike, so their entries must stand
                // in the same order.
                m_video.*kRecordFields[static_cast<std::size_t>(m_field)] = std::move(m_text);
                m_videoHasField = true;
            }
            m_field = -1;
            m_text.clear();
        } else if (m_depth == 2 && m_inVideo) {
            FinishVideo();
        } else if (m_depth == 1 && m_inList) {
            m_inList = false;
        }
    }

    void Text(const char* data, int length)
    {
        // Depth 4 is directly inside a field, so the text of nested elements is left out while the
        // text around them is joined: a, a nested element holding b, then c gives "ac". Expat may
        // also deliver one run of text in several calls, hence the append.
        if (m_field >= 0 && m_depth == 4 && !m_inCdata) {
            m_text.append(data, static_cast<std::size_t>(length));
        }
    }

    void OtherNode() { ChildNode(false, nullptr); }
    void StartCdata()
    {
        // Expat passes the section's text to the ordinary character data handler, so the flag set
        // here is what keeps it out of a field.
        ChildNode(false, nullptr);
        m_inCdata = true;
    }
    void EndCdata() { m_inCdata = false; }

    /// Keeps what was read of a video the document broke off in.
    void BrokeOff()
    {
        // A field still open is lost, since its text reaches the record only at its end tag;
        // fields closed before it are kept.
        if (m_inVideo) {
            FinishVideo();
        }
    }

private:
    void ChildNode(bool isElement, const char* name)
    {
        if (m_depth == 1) {
            // The root's first child is the list, whatever kind of node it is.
            if (m_rootChildren++ == 0) {
                m_inList = isElement;
            }
        } else if (m_depth == 2 && m_inList) {
            // The increment comes before the isElement test so that other nodes use up a place
            // too: if a comment comes first, the element after it is already a video.
            if (m_listChildren++ >= 1 && isElement) {
                m_inVideo = true;
                m_video = {};
                m_seen = {};
                m_videoHasField = false;
            }
        } else if (m_depth == 3 && m_inVideo && isElement) {
            for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
                if (std::strcmp(name, kFieldNames[i]) == 0) {
                    m_field = static_cast<int>(i);
                    m_text.clear();
                    break;
                }
            }
        }
    }

    void FinishVideo()
    {
        // An empty field element is enough to keep a video; one without any recognised field adds
        // no record.
        if (m_videoHasField) {
            m_out.push_back(std::move(m_video));
        }
        m_inVideo = false;
        m_field = -1;
    }

    std::vector<VideoRecord>& m_out;
    int m_depth = 0;
    int m_rootChildren = 0;
    int m_listChildren = 0;
    bool m_inList = false;
    bool m_inVideo = false;
    bool m_inCdata = false;
    bool m_videoHasField = false;
    int m_field = -1;
    std::array<bool, 7> m_seen{};
    VideoRecord m_video;
    std::string m_text;
};

/// One expat parser feeding a Walker; entity-expansion attacks are refused by expat itself,
/// external entities are never fetched.
class ReplyParser final {
public:
    explicit ReplyParser(std::vector<VideoRecord>& out)
        : m_walker(out), m_parser(XML_ParserCreate(nullptr), &XML_ParserFree)
    {
        XML_Parser p = m_parser.get();
        // Expat keeps this address, so the object has to stay where it was built.
        XML_SetUserData(p, &m_walker);
        XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetElementHandler(
            p,
            [](void* w, const XML_Char* name, const XML_Char**) {
                static_cast<Walker*>(w)->StartElement(name);
            },
            [](void* w, const XML_Char*) { static_cast<Walker*>(w)->EndElement(); });
        XML_SetCharacterDataHandler(
            p, [](void* w, const XML_Char* s, int len) { static_cast<Walker*>(w)->Text(s, len); });
        XML_SetCommentHandler(
            p, [](void* w, const XML_Char*) { static_cast<Walker*>(w)->OtherNode(); });
        XML_SetProcessingInstructionHandler(p, [](void* w, const XML_Char*, const XML_Char*) {
            static_cast<Walker*>(w)->OtherNode();
        });
        XML_SetCdataSectionHandler(
            p, [](void* w) { static_cast<Walker*>(w)->StartCdata(); },
            [](void* w) { static_cast<Walker*>(w)->EndCdata(); });
    }

    /// Returns false once the document has broken off.
    bool Feed(const char* data, std::size_t size, bool last)
    {
        // Keeps expat from being called again after an error and BrokeOff from running twice.
        if (m_broken) {
            return false;
        }
        // The length goes to expat as an int, so callers must pass pieces that fit. With last set,
        // expat reports elements still open as an error, which is how a truncated reply reaches
        // BrokeOff.
        if (XML_Parse(m_parser.get(), data, static_cast<int>(size), last ? 1 : 0) ==
            XML_STATUS_ERROR) {
            m_broken = true;
            m_walker.BrokeOff();
            return false;
        }
        return true;
    }

private:
    Walker m_walker;
    // Declared after m_walker so that it is destroyed first, while its user data still exists.
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> m_parser;
    bool m_broken = false;
};

}  // namespace

std::vector<VideoRecord> ParseReplyDocument(std::string_view document)
{
    std::vector<VideoRecord> videos;
    ReplyParser parser(videos);
    constexpr std::size_t kChunk = 1 << 20;
    std::size_t offset = 0;
    // Runs at least once, so an empty document also gets its final call. 2.5 MiB goes in as 1, 1
    // and 0.5 MiB with last set on the third; exactly 1 MiB takes one call.
    do {
        const std::size_t n = std::min(kChunk, document.size() - offset);
        const bool last = offset + n == document.size();
        if (!parser.Feed(document.data() + offset, n, last)) {
            break;
        }
        offset += n;
    } while (offset < document.size());
    return videos;
}

std::vector<VideoRecord> ParseReplyFile(const std::string& path)
{
    std::vector<VideoRecord> videos;
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
    if (!file) {
        return videos;
    }
    ReplyParser parser(videos);
    std::array<char, std::size_t{64} * 1024> buffer{};
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        // A short read means the end or a read error, and both close the document. A file of
        // exactly 64 KiB fills the first read, so a second one of 0 bytes carries last.
        const bool last = n < buffer.size();
        if (!parser.Feed(buffer.data(), n, last) || last) {
            break;
        }
    }
    return videos;
}

namespace {

/// Reads the root element and, when the service says it failed, its own error text.
class StatusReader final {
public:
    void Start(const char* name, const char** attributes)
    {
        // Here the count goes up first, so m_depth is the element's own depth, unlike in
        // Walker::ChildNode.
        ++m_depth;
        if (m_depth == 1) {
            m_status.isDocument = true;
            m_status.root = name;
            for (const char** a = attributes; a[0] != nullptr; a += 2) {
                if (std::strcmp(a[0], "status") == 0 && std::strcmp(a[1], "ok") != 0) {
                    m_status.failed = true;
                }
            }
        } else if (m_depth == 3 && std::strcmp(name, "total") == 0) {
            m_inTotal = true;
            m_total.clear();
        } else if (std::strcmp(name, "error") == 0) {
            m_status.failed = true;
            m_inError = true;
        } else if (m_inError && std::strcmp(name, "description") == 0) {
            m_inDescription = true;
        }
    }
    void End(const char* name)
    {
        --m_depth;
        if (m_inTotal && std::strcmp(name, "total") == 0) {
            m_inTotal = false;
            // Digits only, blanks around them allowed; anything else says nothing.
            std::int64_t value = 0;
            const std::size_t first = m_total.find_first_not_of(" \t\r\n");
            const std::size_t last = m_total.find_last_not_of(" \t\r\n");
            // At most 15 characters pass, so the largest value, 999999999999999, fits in 64 bits.
            // A text of blanks gives npos and leaves total at -1.
            if (first != std::string::npos && last - first < 15) {
                const char* begin = m_total.data() + first;
                const char* end = m_total.data() + last + 1;
                const auto [at, problem] = std::from_chars(begin, end, value);
                // from_chars accepts a leading minus, hence the sign test. For "12a" it stops at
                // the a, so at differs from end and the value is dropped.
                if (problem == std::errc() && at == end && value >= 0) {
                    m_status.total = value;
                }
            }
        } else if (std::strcmp(name, "error") == 0) {
            m_inError = false;
        } else if (std::strcmp(name, "description") == 0) {
            m_inDescription = false;
        }
    }
    void Text(const char* data, int length)
    {
        if (m_inTotal && m_total.size() < 64) {
            m_total.append(data, static_cast<std::size_t>(length));
        }
        // The size is tested before the append, so a piece is taken whole and the text may pass
        // 1000 bytes.
        if (m_inDescription && m_status.errorText.size() < 1000) {
            m_status.errorText.append(data, static_cast<std::size_t>(length));
        }
    }
    ReplyStatus& Status() { return m_status; }

private:
    ReplyStatus m_status;
    int m_depth = 0;
    bool m_inError = false;
    bool m_inDescription = false;
    bool m_inTotal = false;
    std::string m_total;
};

}  // namespace

ReplyStatus InspectReply(std::string_view document)
{
    StatusReader reader;
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                        &XML_ParserFree);
    XML_Parser p = parser.get();
    XML_SetUserData(p, &reader);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(
        p,
        [](void* r, const XML_Char* name, const XML_Char** attributes) {
            static_cast<StatusReader*>(r)->Start(name, attributes);
        },
        [](void* r, const XML_Char* name) { static_cast<StatusReader*>(r)->End(name); });
    // With no CDATA handler set, text in a CDATA section reaches Text as well, so an error
    // description written that way is read, unlike a video's field.
    XML_SetCharacterDataHandler(p, [](void* r, const XML_Char* s, int len) {
        static_cast<StatusReader*>(r)->Text(s, len);
    });
    constexpr std::size_t kChunk = 1 << 20;
    std::size_t offset = 0;
    do {
        const std::size_t n = std::min(kChunk, document.size() - offset);
        const bool last = offset + n == document.size();
        // An error ends the loop but keeps what was read, so isDocument can be true for a document
        // that broke off.
        if (XML_Parse(p, document.data() + offset, static_cast<int>(n), last ? 1 : 0) ==
            XML_STATUS_ERROR) {
            break;
        }
        offset += n;
    } while (offset < document.size());
    return std::move(reader.Status());
}
