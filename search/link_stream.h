// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "search/search_backend.h"
#include "search/youtube_backend.h"

/// A serving search.py (--link --serve) that stays with one address: yt-dlp extracts it once,
/// and each next page is asked of the same child, which goes on with the same entries. A list
/// whose entries come page by page from the site (a YouTube playlist) is thus walked once,
/// not once again for every page.
class LinkStream final {
public:
    /// A child asked nothing for this long is no longer kept (search.py ends by itself a
    /// little later).
    static constexpr std::chrono::minutes kIdle{3};

    LinkStream(std::string python, std::string cookies, std::string address);
    ~LinkStream();
    LinkStream(const LinkStream&) = delete;
    LinkStream& operator=(const LinkStream&) = delete;

    /// Starts the child from request.start on and reads its first page.
    SearchOutcome Start(const SearchRequest& request, const std::atomic<bool>& cancel);
    /// The next page, from the same child; none when the child could no longer be asked
    /// (it had gone before it answered), for a new one to be started.
    std::optional<SearchOutcome> Next(const SearchRequest& request,
                                      const std::atomic<bool>& cancel);
    /// Whether a page of address from start goes on where this child's last one ended, and
    /// the child is there to ask.
    bool Follows(const std::string& address, std::size_t start,
                 std::chrono::steady_clock::time_point now) const;
    /// Whether the child is worth keeping: its last page came whole and more may follow.
    bool Open() const { return m_open; }
    std::chrono::steady_clock::time_point LastUse() const { return m_lastUse; }
    const std::string& Address() const { return m_address; }
    bool Running() const { return m_script.Child().Running(); }
    /// Ends the child's input: it ends by itself at once, before it is ended.
    void Leave() { m_script.Child().CloseInput(); }

private:
    SearchOutcome ReadPage(const SearchRequest& request, const std::atomic<bool>& cancel,
                           bool& answered);

    std::string m_python;
    std::string m_cookies;
    std::string m_address;
    SearchScript m_script;
    /// The rows handed out so far, counted from the first page's start: where the next page
    /// the search asks for begins.
    std::size_t m_handed = 0;
    bool m_open = false;
    std::chrono::steady_clock::time_point m_lastUse;
};

/// A page of search.py --link's output as a links search brings it: its rows (no pictures
/// from this network for a list out there), then what its summary line says.
SearchOutcome LinkPageOf(std::string_view output, const std::string& address);

/// Whether a page of search.py --link --serve has come whole: its summary line, the only line
/// that starts so, has ended. from is where the lines not yet looked at begin, moved on past
/// those looked at.
bool PageEnded(std::string_view output, std::size_t& from);
