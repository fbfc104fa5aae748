// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "follow/follow_store.h"

/// The largest file of follows from another tool that is read: a subscription list of
/// thousands of channels is a few hundred kilobytes.
inline constexpr std::size_t kMostImportBytes = std::size_t{4} << 20;

/// Why a file of follows from another tool was not read at all; the window words each.
enum class ImportFailure {
    None,
    CannotRead,  ///< no such file, or it could not be opened
    TooLarge,    ///< larger than kMostImportBytes
    NotOpml,     ///< no whole OPML document (broken XML, another root, a document type)
    NotTakeout,  ///< no subscriptions.csv of three columns
};

struct FollowsImport {
    /// The new follows, in the file's order: fresh ids, never checked; to be added after the
    /// ones there were.
    std::vector<Follow> follows;
    std::size_t alreadyFollowed = 0;  ///< the same as a follow there was
    std::size_t repeated = 0;         ///< the same as an entry before it in the file
    /// No http or https address, too long, no known source, or past kMostFollows in all.
    std::size_t refused = 0;
    ImportFailure failure = ImportFailure::None;  ///< with nothing taken
};

/// The follows of an OPML subscription list (FreeTube, NewPipe, Invidious, feed readers,
/// Korvana's own export), each feed a channel's follow of its page's address; outlines in
/// folders too. existing are the follows there are, against which repeats are told.
FollowsImport FollowsFromOpml(std::string_view text, const std::vector<Follow>& existing);

/// The follows of a YouTube subscriptions export (Takeout's subscriptions.csv, in any
/// language: the columns are the channel's id, its address and its title).
FollowsImport FollowsFromTakeout(std::string_view text, const std::vector<Follow>& existing);

/// The follows of the file at path, OPML or the CSV as its first characters tell.
FollowsImport ImportFollowsFile(const std::string& path, const std::vector<Follow>& existing);

/// Every follow as an OPML outline: a channel's or playlist's with its feed where it has one,
/// so that other readers take it, and all of them with Korvana's own attributes, so that
/// FollowsFromOpml gives the same follows back.
std::string FollowsToOpml(const std::vector<Follow>& follows);

/// The page a feed's follow checks: a YouTube channel's or playlist's for its feed, a
/// PeerTube channel's or account's where the feed names it, else htmlUrl when it is a web
/// address, else the feed itself (yt-dlp reads a feed as a playlist).
std::string AddressOfFeed(const std::string& xmlUrl, const std::string& htmlUrl);

/// The feed of a YouTube channel's or playlist's page, or of a PeerTube channel's or
/// account's; empty for any other address.
std::string FeedOfAddress(const std::string& address);

/// An address in the form two addresses of the same page are told alike in: the scheme and
/// host in small letters, without a trailing slash.
std::string AddressKey(std::string_view address);
