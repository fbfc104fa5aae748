// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "search/links.h"
#include "search/search_backend.h"

/// What the addresses the user gives point at, as rows: a PeerTube video, channel, account or
/// playlist through its instance's own API, every other address through yt-dlp (search.py
/// --link, flat). One address pages by 100; several list what each points at.
class LinksBackend final : public SearchBackend {
public:
    LinksBackend(std::string python, std::string cookies);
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
                          const std::atomic<bool>& cancel) const;
    SearchOutcome ListPeerTube(const Link& link, const SearchRequest& request,
                               const std::atomic<bool>& cancel, bool& notPeerTube) const;
    SearchOutcome ListThroughYtDlp(const std::string& address, const SearchRequest& request,
                                   const std::atomic<bool>& cancel) const;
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
};

/// A list out there (a feed, a playlist) that names pages on this machine or its network gets
/// no pictures fetched from there: such rows lose their thumbnails, which ThumbnailMayBeLocal
/// would let their page's host serve. The rows of a list that is here themselves keep theirs.
void DropInwardPictures(std::vector<VideoRecord>& records, const std::string& listed);

/// The verdict of one answer: an API reply says "X-Powered-By: PeerTube"; a 429, a 5xx or no
/// answer tells nothing (it is said as it is, never taken as "not PeerTube"); any other answer
/// without the header is not PeerTube's.
LinksBackend::Verdict VerdictOf(long status, bool poweredByPeerTube);
