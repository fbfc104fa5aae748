// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "download/transfer_event.h"
#include "platform/http_transfers.h"

// The rules of a video fetched in fragments: which fragment goes next, which are joined to the
// partial file, what of it is whole after a cut, and whether an answer is the piece asked for.

/// Where a fragment stands.
enum class Piece : std::uint8_t {
    Waiting,   ///< not asked for yet, or to be asked for again
    Fetching,  ///< its transfer runs
    Fetched,   ///< whole in a file of its own, waiting for those before it
    Written,   ///< joined to the partial file, in order
};

/// The fragments to start now, first to last: the first waiting ones while fewer than most run
/// at once, none more than ahead places past the first fragment not yet written (those
/// fetched out of order wait on disk for it, so the disk holds a few of them at most).
std::vector<std::size_t> PiecesToStart(const std::vector<Piece>& pieces, std::size_t most,
                                       std::size_t ahead);

/// The fragments that can be joined to the partial file now: [first, end), from the first
/// not written on while they are fetched; first == end when that one is not.
std::pair<std::size_t, std::size_t> PiecesToWrite(const std::vector<Piece>& pieces);

/// What the side file of a partial file fetched in fragments says: of which list it is, and
/// how many of its fragments, and bytes, are whole in it from the start.
struct FragmentsNote {
    std::string list;  ///< ListDigest of the fragments
    std::size_t count = 0;
    std::size_t whole = 0;
    long long bytes = 0;
    bool operator==(const FragmentsNote&) const = default;
};
std::string NoteText(const FragmentsNote& note);
/// Nothing for anything but a note as NoteText writes one.
std::optional<FragmentsNote> NoteFromText(const std::string& text);

/// What names the list, fragment by fragment, in a few bytes (SHA-256, in hex).
std::string ListDigest(const std::vector<MediaFragment>& fragments);

/// Where a cut download goes on: what its note says is whole, when the note is of this very
/// list and the partial file holds at least that many bytes (more is a fragment cut while it
/// was joined: it goes); from the start otherwise.
FragmentsNote ResumePoint(const std::optional<FragmentsNote>& noted, const std::string& list,
                          std::size_t count, long long held);

/// The size the whole video will have: the sum of the fragments' ranges when each has one;
/// else estimated from the fragments fetched so far (their mean size times the count); -1
/// before any is.
long long EstimatedTotal(const std::vector<MediaFragment>& fragments, std::size_t fetched,
                         long long fetchedBytes);

/// What an answer to a fragment's request is.
enum class PieceAnswer {
    Fine,
    Refused,    ///< an HTTP error
    WrongPart,  ///< not the range asked for, or the whole file when a range was asked for
    Encoded,    ///< compressed though asked for as it is
};
PieceAnswer JudgePiece(const MediaFragment& fragment, const platform::TransferHead& head);

/// Whether a fragment that came whole holds what it should: a range's length, else the
/// length its answer announced (any length when it announced none).
bool PieceComplete(const MediaFragment& fragment, const platform::TransferHead& head,
                   long long size);
