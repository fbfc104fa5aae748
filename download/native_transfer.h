// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/fragment_job.h"
#include "download/plain_failure.h"
#include "download/transfer_event.h"
#include "platform/beside.h"
#include "platform/http_transfers.h"

/// What tells one version of a server's file from another: its ETag, its Last-Modified and
/// its whole length. Noted beside a partial file (its ".ident", as download.py notes it) so
/// that a resume joins only the rest of the same version to it.
struct FileIdentity {
    std::string etag;
    std::string modified;
    long long total = -1;  ///< -1 while unknown
    bool operator==(const FileIdentity&) const = default;
};

/// The identity an answer's head gives: the whole length from Content-Range on a part, else
/// from Content-Length on a whole file.
FileIdentity IdentityOf(const platform::TransferHead& head);
/// Whether two identities name one version: the strong ETags where both have one, else the
/// dates; and the lengths where both are known. Without either, nothing says they are one.
bool SameVersion(const FileIdentity& before, const FileIdentity& now);
/// The If-Range value that asks for the rest of this version only: a strong ETag, else the
/// date; empty when neither is known.
std::string IfRangeOf(const FileIdentity& identity);
/// Whether a partial file of this version can be resumed: only with a condition to send.
bool CanResume(const FileIdentity& identity);
/// The identity as its file keeps it (JSON, as download.py writes it), and back; nullopt for
/// anything else.
std::string IdentityText(const FileIdentity& identity);
std::optional<FileIdentity> IdentityFromText(const std::string& text);

/// What an answer to a request for a file from offset on is.
enum class AnswerKind {
    Rest,       ///< the rest of the version the partial file holds the start of
    Whole,      ///< the whole file, of the version begun or a first one
    Changed,    ///< the whole file of a new version: what the partial file held goes
    AskAgain,   ///< part of a new version: it must be asked for whole
    WrongPart,  ///< another part than the one asked for
    NoLength,   ///< a part of a file whose whole length it does not give
    Encoded,    ///< compressed though asked for as it is
    Refused,    ///< no file: an HTTP error
};
AnswerKind JudgeAnswer(const std::optional<FileIdentity>& before, long long offset,
                       const platform::TransferHead& head);

/// Whether a line is one HTTP header: a name of token characters, a colon, and a value
/// without line breaks or other control characters.
bool IsHeaderLine(const std::string& line);

/// Korvana's own transfers of the media files the downloaders find, many at once on one
/// thread beside the window: one plain file each, or the fragments of one (a FragmentJob). A
/// plain file's transfer resumes its partial file only while the server's file is the version
/// it began with; each tells its news as a downloader does: progress, changed, saved and
/// failed events, and stalled.
class NativeTransfers final : public QObject {
    Q_OBJECT
public:
    explicit NativeTransfers(QObject* parent = nullptr);
    ~NativeTransfers() override;

    /// Makes ready ahead what the first transfer would wait for (libcurl, the thread).
    void Warm() { m_transfers.Prepare(); }
    void Start(std::uint64_t row, MediaRequest request);
    /// Ends the row's transfer, keeping its partial file; stopped() says when the file is
    /// closed.
    void Stop(std::uint64_t row);
    /// Whether the row's transfer runs, or has been stopped and its file is not closed yet.
    bool Has(std::uint64_t row) const { return m_rows.count(row) > 0; }
    bool Stopping(std::uint64_t row) const;

Q_SIGNALS:
    /// One event of the row's transfer: progress, changed, saved or failed.
    void reported(quint64 row, const TransferEvent& event);
    /// Nothing came for the stall limit; the partial file keeps what came.
    void stalled(quint64 row);
    void stopped(quint64 row);

private:
    struct Row {
        MediaRequest request;
        std::optional<FileIdentity> before;
        long long offset = 0;
        bool stopping = false;
        bool askedAgain = false;
        std::uint64_t transfer = 0;  ///< the plain file's
        std::unique_ptr<FragmentJob> fragments;
    };
    void Begin(std::uint64_t row);
    /// A transfer's number of its own, for its news to find its row.
    std::uint64_t StartTransfer(std::uint64_t row, platform::FileTransfer transfer);
    void Progressed(std::uint64_t transfer, long long done, long long total);
    void TransferEnded(std::uint64_t transfer, const platform::TransferEnd& end);
    void Ended(std::uint64_t row, const platform::TransferEnd& end);
    /// Takes up how a row's fragments ended.
    void Settle(std::uint64_t row);
    void Fail(std::uint64_t row, const std::string& reason,
              FailureCause cause = FailureCause::Unknown);

    std::map<std::uint64_t, Row> m_rows;
    std::map<std::uint64_t, std::uint64_t> m_owners;  ///< transfer -> row
    std::uint64_t m_lastTransfer = 0;
    beside::Mailbox m_mailbox;
    /// Last: it is ended first, so no news of its thread meets a half-destroyed object.
    platform::HttpTransfers m_transfers;
};
