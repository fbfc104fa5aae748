// SPDX-License-Identifier: MIT
#include "search/reply_parser.h"

#include <expat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "search/result_rows.h"
#include "shell/app.h"
#include "shell/ids.h"

namespace {

constexpr std::array<const char*, 7> kFieldNames = {
    "id", "title", "length_seconds", "rating_avg", "upload_time", "url", "thumbnail_url"};

std::string& Field(VideoRecord& record, std::size_t index)
{
    switch (index) {
        case 0:
            return record.id;
        case 1:
            return record.title;
        case 2:
            return record.lengthSeconds;
        case 3:
            return record.ratingAvg;
        case 4:
            return record.uploadTime;
        case 5:
            return record.url;
        default:
            return record.thumbnailUrl;
    }
}

/// Walks the document as it streams past. depth counts the open elements: the root is at
/// depth 1, the list at 2, videos at 3 and their fields at 4; nothing deeper is read.
class Walker final {
public:
    explicit Walker(std::vector<VideoRecord>& out) : m_out(out) {}

    void StartElement(const char* name)
    {
        ChildNode(true, name);
        ++m_depth;
    }

    void EndElement()
    {
        --m_depth;
        if (m_depth == 3 && m_field >= 0) {
            if (!m_seen[static_cast<std::size_t>(m_field)]) {
                m_seen[static_cast<std::size_t>(m_field)] = true;
                Field(m_video, static_cast<std::size_t>(m_field)) = std::move(m_text);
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
        if (m_field >= 0 && m_depth == 4 && !m_inCdata) {
            m_text.append(data, static_cast<std::size_t>(length));
        }
    }

    void OtherNode() { ChildNode(false, nullptr); }
    void StartCdata()
    {
        ChildNode(false, nullptr);
        m_inCdata = true;
    }
    void EndCdata() { m_inCdata = false; }

    /// Keeps what was read of a video the document broke off in.
    void BrokeOff()
    {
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
        if (m_broken) {
            return false;
        }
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
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        const bool last = n < buffer.size();
        if (!parser.Feed(buffer.data(), n, last) || last) {
            break;
        }
    }
    return videos;
}

void ParseReply(App& app)
{
    tk::Toolkit& t = app.toolkit;
    const std::size_t firstNew = app.records.Size();
    const std::string file = app.workspace.File("search.xml");
    if (!file.empty()) {
        for (VideoRecord& record : ParseReplyFile(file)) {
            app.records.Append(std::move(record));
        }
    }
    if (app.records.Empty()) {
        return;
    }
    // Every record of an earlier search already has its id listed, so only this reply's
    // records can add rows. The ids listed are known without reading the rows back; a video
    // twice in this reply gets two rows, as the ids of this reply join only afterwards.
    int position = t.ListRowCount(id::ResultList);
    const auto& records = app.records.Records();
    std::vector<const std::string*> added;
    for (std::size_t i = firstNew; i < records.size(); ++i) {
        const VideoRecord& record = records[i];
        if (app.knownIds.Contains(record.id)) {
            continue;
        }
        t.AddListRow(id::ResultList, position, record.title, id::RowIcon);
        t.SetListCellText(id::ResultList, position, column::Type, fixed_text::kTypeCell);
        t.SetListCellText(id::ResultList, position, column::Duration,
                          DurationCell(record.lengthSeconds, app.text[Text::Seconds]));
        t.SetListCellText(id::ResultList, position, column::Rating, record.ratingAvg);
        t.SetListCellText(id::ResultList, position, column::DateAdded, DateCell(record.uploadTime));
        t.SetListCellText(id::ResultList, position, column::Id, record.id);
        added.push_back(&record.id);
        ++position;
    }
    for (const std::string* id : added) {
        app.knownIds.Add(*id);
    }
}
