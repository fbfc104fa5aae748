// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "search/links.h"
#include "search/search_backend.h"

class LinkStream;

/// What the addresses the user gives point at, as rows: a PeerTube video, channel, account or
/// playlist through its instance's own API, every other address through yt-dlp (search.py
/// --link, flat). One address pages by 100, through a yt-dlp child that stays with it while
/// its pages are asked (LinkStream); several list what each points at.
class LinksBackend final : public SearchBackend {
public:
    /// How many yt-dlp children stay with their links at most; the one asked least lately goes.
    static constexpr std::size_t kKeptStreams = 2;

    LinksBackend(std::string python, std::string cookies);
    /// Ends the children it keeps.
    ~LinksBackend() override;
    LinksBackend(const LinksBackend&) = delete;
    LinksBackend& operator=(const LinksBackend&) = delete;
    std::string Name() const override { return "links"; }
    /// A list's own order; Korvana sorts and filters the pages it has.
    SearchAbilities Abilities() const override { return {}; }
    SearchOutcome Search(const SearchRequest& request,
                         const std::atomic<bool>& cancel) const override;

    /// What the answer of a host's API tells of whether the host runs PeerTube.
    enum class Verdict { PeerTube, NotPeerTube, Unknown };
    /// Where the titles of YouTube videos pasted together are asked (YouTube's oEmbed; a
    /// test's own service).
    void UseOEmbed(std::string address) { m_oembed = std::move(address); }

private:
    SearchOutcome ListOne(const std::string& address, const SearchRequest& request,
                          const std::atomic<bool>& cancel, bool keep) const;
    SearchOutcome ListPeerTube(const Link& link, const SearchRequest& request,
                               const std::atomic<bool>& cancel, bool& notPeerTube) const;
    /// keep: a child stays with the address for its next pages (one address listed).
    SearchOutcome ListThroughYtDlp(const std::string& address, const SearchRequest& request,
                                   const std::atomic<bool>& cancel, bool keep) const;
    /// The kept child whose next page this request is, taken out of those kept; none if none.
    std::unique_ptr<LinkStream> TakeStream(const std::string& address, std::size_t start) const;
    /// Keeps a child for its next page, ending the one asked least lately beyond the bound.
    void KeepStream(std::unique_ptr<LinkStream> stream) const;
    /// A YouTube video among several addresses, as a row of its id and its oEmbed title:
    /// many pasted at once spend nothing of YouTube's patience on full extractions.
    VideoRecord YouTubeRow(const std::string& id, const std::atomic<bool>& cancel) const;
    /// Whether the host runs PeerTube, asked once (GET /api/v1/config) and kept.
    Verdict HostVerdict(const std::string& host, const std::atomic<bool>& cancel) const;

    std::string m_python;
    std::string m_cookies;
    std::string m_oembed = "https://www.youtube.com/oembed";
    mutable std::mutex m_mutex;
    mutable std::map<std::string, bool> m_peerTubeHosts;
    /// Guards m_streams: a child is taken out while one search asks it, and put back after.
    mutable std::mutex m_streamsMutex;
    mutable std::vector<std::unique_ptr<LinkStream>> m_streams;
};

/// A list out there (a feed, a playlist) that names pages on this machine or its network gets
/// no pictures fetched from there: such rows lose their thumbnails, which ThumbnailMayBeLocal
/// would let their page's host serve. The rows of a list that is here themselves keep theirs.
void DropInwardPictures(std::vector<VideoRecord>& records, const std::string& listed);

/// The verdict of one answer: an API reply says "X-Powered-By: PeerTube"; a 429, a 5xx or no
/// answer tells nothing (it is said as it is, never taken as "not PeerTube"); any other answer
/// without the header is not PeerTube's.
LinksBackend::Verdict VerdictOf(long status, bool poweredByPeerTube);
