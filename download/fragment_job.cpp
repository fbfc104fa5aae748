// SPDX-License-Identifier: MIT
#include "download/fragment_job.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/log.h"

namespace {

// Fetches a video that comes in fragments, several at a time, and joins them in order into one
// partial file that at the end becomes the video. Begin takes up what an earlier run joined, Pump
// starts fetches and joins, and Ended judges each piece that arrives and goes back to Pump. The
// note beside the partial file says how many fragments, and how many bytes of it, are whole; it
// moves on only after a join. An end is first set down in m_end, and the host hears settled() once
// no transfer runs and no join writes.
constexpr auto kReportEvery = std::chrono::milliseconds(250);
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

}  // namespace

FragmentJob::FragmentJob(MediaRequest request, Host host)
    : m_request(std::move(request)), m_host(std::move(host)), m_folder(m_request.file + ".pieces/")
{
}

std::string FragmentJob::PiecePath(std::size_t index) const
{
    return m_folder + std::to_string(index);
}

void FragmentJob::Begin()
{
    const std::string part = m_request.file + ".part";
    const std::string note = m_request.file + ".fragments";
    const std::size_t count = m_request.fragments.size();
    const std::string list = ListDigest(m_request.fragments);
    const long long held = platform::FileSize(part);
    const std::optional<FragmentsNote> noted =
        NoteFromText(platform::ReadFileTail(note, std::size_t{64} * 1024));
    // Run renames the partial file to the video while the note still stands, so no partial file, a
    // full note and a video of the noted size mean nothing is left to fetch. With 3 fragments
    // noted as 300 bytes, the video must be 300 bytes long.
    if (held < 0 && noted && noted->list == list && noted->whole == count &&
        platform::FileSize(m_request.file) == noted->bytes) {
        // Stopped as the last fragment was joined: the video is whole already.
        platform::RemoveFile(note);
        m_end = End::Saved;
        m_result = TransferSaved{m_request.file};
        m_settled = true;
        m_host.settled();
        return;
    }
    m_note = ResumePoint(noted, list, count, std::max(held, 0LL));
    // Run appends only to a partial file exactly as long as the note says, so both are brought
    // into line here. With 5 fragments noted as 5000 bytes and a partial file of 5600, the last
    // 600 go; with nothing whole, it starts from no file at all.
    if (m_note.whole == 0) {
        platform::RemoveFile(part);
        platform::RemoveFile(note);
    } else if (held > m_note.bytes) {
        // A fragment cut while it was joined: what of it came goes, it is joined again whole.
        platform::CutFile(part, m_note.bytes);
    }
    // Fragments fetched out of order before the cut are fetched again: a file of them may be
    // cut short, and nothing notes which are whole.
    platform::RemoveTree(m_folder);
    if (!platform::MakeFolder(m_folder, false)) {
        Fail(m_folder + " could not be made", FailureCause::CannotWrite);
        return;
    }
    m_pieces.assign(count, Piece::Waiting);
    m_sizes.assign(count, 0);
    // Sizes of the fragments joined earlier stay 0 in m_sizes: their sum is m_note.bytes, and
    // Report adds up sizes only from m_note.whole on.
    std::fill_n(m_pieces.begin(), m_note.whole, Piece::Written);
    m_fetched = m_note.whole;
    m_fetchedBytes = m_note.bytes;
    qCDebug(lcDownload, "%zu fragments to %s, %zu of them whole already (%lld bytes)", count,
            m_request.file.c_str(), m_note.whole, m_note.bytes);
    Report(true);
    Pump();
}

void FragmentJob::Pump()
{
    if (m_settled) {
        return;
    }
    // An ended job starts nothing more. Each transfer that ends, and a join that succeeds, comes
    // back here, and the last of them settles it.
    if (m_end != End::Running) {
        if (m_running.empty() && !m_writing) {
            m_settled = true;
            m_host.settled();
        }
        return;
    }
    // One join at a time, as each appends to the same file and starts where the one before ended.
    // Fetching goes on below meanwhile.
    if (!m_writing) {
        const auto [first, end] = PiecesToWrite(m_pieces);
        // The last join also makes the partial file the video: after a cut once all was
        // joined, that is all there is to do.
        if (first < end || first == m_pieces.size()) {
            Write(first, end);
        }
    }
    for (const std::size_t index : PiecesToStart(m_pieces, kAtOnce, kAhead)) {
        StartPiece(index);
    }
}

void FragmentJob::StartPiece(std::size_t index)
{
    const MediaFragment& fragment = m_request.fragments[index];
    platform::FileTransfer transfer;
    transfer.address = fragment.url;
    transfer.headers = m_request.headers;
    // Both ends of an HTTP range are included: first 0 and last 999 ask for 1000 bytes. A negative
    // first asks for the whole address.
    if (fragment.first >= 0) {
        transfer.headers.push_back("Range: bytes=" + std::to_string(fragment.first) + "-" +
                                   std::to_string(fragment.last));
    }
    transfer.file = PiecePath(index);
    transfer.stallLimit = m_request.stallLimit;
    transfer.mostBytes = m_request.mostBytes;
    // The fragment is captured as a copy, because the check runs after this call has returned.
    // Ended asks JudgePiece again to put a refusal into words.
    transfer.checkHead = [fragment](const platform::TransferHead& head) {
        return JudgePiece(fragment, head) == PieceAnswer::Fine ? platform::HeadVerdict::Replace
                                                               : platform::HeadVerdict::Refuse;
    };
    m_pieces[index] = Piece::Fetching;
    m_running[m_host.start(std::move(transfer))] = index;
}

void FragmentJob::Progressed(std::uint64_t transfer, long long done)
{
    const auto it = m_running.find(transfer);
    if (it == m_running.end() || m_end != End::Running) {
        return;
    }
    // done is the transfer's count so far, not what is new, so it replaces the last figure.
    m_arriving[it->second] = done;
    Report(false);
}

void FragmentJob::Ended(std::uint64_t transfer, const platform::TransferEnd& end)
{
    const auto it = m_running.find(transfer);
    if (it == m_running.end()) {
        return;
    }
    // The piece leaves m_arriving before its size is counted as fetched, or Report would count its
    // bytes twice. It is Waiting again until it has passed every check below.
    const std::size_t index = it->second;
    m_running.erase(it);
    m_arriving.erase(index);
    m_pieces[index] = Piece::Waiting;
    if (m_end != End::Running) {
        Pump();
        return;
    }
    const MediaFragment& fragment = m_request.fragments[index];
    const std::string which =
        "fragment " + std::to_string(index + 1) + " of " + std::to_string(m_pieces.size()) + ": ";
    if (end.refused) {
        switch (JudgePiece(fragment, end.head)) {
            case PieceAnswer::Refused:
                Fail("HTTP Error " + std::to_string(end.head.status) + ": " + end.head.reason);
                return;
            case PieceAnswer::WrongPart:
                Fail("the server sent another part of the video than the one asked for (" + which +
                         "status " + std::to_string(end.head.status) + ")",
                     FailureCause::BadAnswer);
                return;
            case PieceAnswer::Encoded:
                Fail("the server sent the video compressed (" +
                         end.head.Header("content-encoding") + "), though asked not to",
                     FailureCause::BadAnswer);
                return;
            case PieceAnswer::Fine:
                break;  // only an answer that is not the piece is refused
        }
    }
    switch (end.failure) {
        case platform::HttpFailure::None:
            break;
        // A silent server ends the job as stalled, not failed, and so without a reason.
        case platform::HttpFailure::TimedOut:
            Finish(End::Stalled);
            return;
        case platform::HttpFailure::HostNotFound:
            Fail(end.reason + " (name or service not known)");
            return;
        case platform::HttpFailure::Refused:
            Fail(end.reason + " (connection refused)");
            return;
        case platform::HttpFailure::TooLarge:
            Fail(end.reason, FailureCause::TooLarge);
            return;
        default:
            Fail(end.reason.empty() ? std::string("the transfer broke off") : end.reason);
            return;
    }
    // A transfer that ended without a failure can still have the wrong length, and one such piece
    // would shift everything joined after it.
    if (!PieceComplete(fragment, end.head, end.fileSize)) {
        Fail("the video arrived with " + std::to_string(end.fileSize) + " bytes of " + which +
                 "fewer or more than the server announced",
             FailureCause::BadAnswer);
        return;
    }
    m_pieces[index] = Piece::Fetched;
    m_sizes[index] = end.fileSize;
    ++m_fetched;
    m_fetchedBytes += end.fileSize;
    Report(false);
    Pump();
}

// Gives the join copies of all it needs, and the note as it will stand afterwards; m_note itself
// changes only on success. From 3 whole fragments of 3000 bytes, joining two of 1000 and 500
// starts at 3000 and leaves 5 whole, 4500 bytes.
void FragmentJob::Write(std::size_t first, std::size_t end)
{
    Join join;
    join.part = m_request.file + ".part";
    join.note = m_request.file + ".fragments";
    join.file = m_request.file;
    join.folder = m_folder;
    join.at = m_note.bytes;
    join.after = m_note;
    for (std::size_t i = first; i < end; ++i) {
        join.pieces.push_back(PiecePath(i));
        join.after.bytes += m_sizes[i];
    }
    join.after.whole = end;
    join.last = end == m_pieces.size();
    m_writing = true;
    m_join = beside::Run(
        m_host.receiver, [join](const beside::Context&) { return Run(join); },
        [this, first, end, after = join.after, last = join.last](const std::string& error) {
            // Cleared before anything else, since Pump neither starts the next join nor settles an
            // ended job while it is set.
            m_writing = false;
            if (!error.empty()) {
                Fail(error, FailureCause::CannotWrite);
                return;
            }
            std::fill(m_pieces.begin() + static_cast<std::ptrdiff_t>(first),
                      m_pieces.begin() + static_cast<std::ptrdiff_t>(end), Piece::Written);
            m_note = after;
            // When a stop came during the last join, the note is left in place, and the next Begin
            // finds the video whole by it.
            if (last && m_end == End::Running) {
                platform::RemoveFile(m_request.file + ".fragments");
                Report(true);
                Finish(End::Saved, TransferSaved{m_request.file});
                return;
            }
            Pump();
        });
}

std::string FragmentJob::Run(const Join& join)
{
    // Joined only where the note says the whole ones end: anything else there is no part of
    // the video in order.
    if (std::max(0LL, platform::FileSize(join.part)) != join.at) {
        return join.part + " is not as its note says";
    }
    // Opened to append, and closed in any program started meanwhile (the e).
    std::FILE* out = std::fopen(join.part.c_str(), "abe");
    if (out == nullptr) {
        return join.part + " could not be written (" + std::strerror(errno) + ")";
    }
    std::vector<char> block(kCopyBlock);
    std::string error;
    for (const std::string& piece : join.pieces) {
        std::FILE* in = std::fopen(piece.c_str(), "rbe");
        if (in == nullptr) {
            error = piece + " could not be read (" + std::strerror(errno) + ")";
            break;
        }
        std::size_t got = 0;
        while ((got = std::fread(block.data(), 1, block.size(), in)) > 0) {
            if (std::fwrite(block.data(), 1, got, out) != got) {
                error = join.part + " could not be written (" + std::strerror(errno) + ")";
                break;
            }
        }
        // fread gives 0 at the end of the file and on an error alike; only ferror tells them
        // apart.
        if (error.empty() && std::ferror(in) != 0) {
            error = piece + " could not be read";
        }
        std::fclose(in);
        if (!error.empty()) {
            break;
        }
    }
    // Closing writes out what is still buffered, so a full disk may show only here. An earlier
    // error keeps its words.
    if (std::fclose(out) != 0 && error.empty()) {
        error = join.part + " could not be written (" + std::strerror(errno) + ")";
    }
    // On an error the old note stands: whatever was appended lies past its bytes, and the next
    // Begin cuts it off.
    if (!error.empty()) {
        return error;
    }
    for (const std::string& piece : join.pieces) {
        platform::RemoveFile(piece);
    }
    const std::string text = NoteText(join.after);
    int code = 0;
    // The note follows the closed partial file, so a run killed in between leaves a file too long
    // for its note, never too short. Writing it under another name first keeps the old note whole
    // until the rename.
    if (!platform::WriteWholeFile(join.note + ".new", text) ||
        !platform::RenameReplacing(join.note + ".new", join.note, code)) {
        return join.note + " could not be written";
    }
    if (join.last) {
        // The note stays until its owner has heard: a stop that came meanwhile finds the
        // video whole by it.
        if (!platform::RenameReplacing(join.part, join.file, code)) {
            return join.file + " could not be written (" + std::strerror(code) + ")";
        }
        platform::RemoveTree(join.folder);
    }
    return {};
}

void FragmentJob::Report(bool now)
{
    const auto at = std::chrono::steady_clock::now();
    if (!now && at - m_lastReport < kReportEvery) {
        return;
    }
    m_lastReport = at;
    // Joined, fetched and arriving bytes are added up: 3000, 1000 and 250 give 4250. During a join
    // its pieces still count as fetched, as m_note and their state change together when it is
    // done.
    long long done = m_note.bytes;
    for (std::size_t i = m_note.whole; i < m_pieces.size(); ++i) {
        if (m_pieces[i] == Piece::Fetched) {
            done += m_sizes[i];
        }
    }
    for (const auto& [index, bytes] : m_arriving) {
        done += bytes;
    }
    TransferProgress progress;
    progress.done = done;
    const long long total = EstimatedTotal(m_request.fragments, m_fetched, m_fetchedBytes);
    // The total is an estimate and may fall behind: 9000 with 9400 done is reported as 9400. A
    // negative one, not known yet, goes out as -1.
    progress.total = total >= 0 ? std::max(total, done) : -1;
    m_host.report(progress);
}

void FragmentJob::Finish(End end, TransferEvent result)
{
    // The first end counts: when several transfers fail together, the later ones change nothing.
    if (m_end != End::Running) {
        return;
    }
    m_end = end;
    m_result = std::move(result);
    // The host's stop must not call Ended before it returns, as Ended erases from the map walked
    // here.
    for (const auto& [transfer, index] : m_running) {
        m_host.stop(transfer);
    }
    Pump();
}

void FragmentJob::Fail(const std::string& reason, FailureCause cause)
{
    Finish(End::Failed, TransferFailed{cause, reason});
}

void FragmentJob::Stop()
{
    if (m_end == End::Stopped) {
        return;
    }
    // A failure or stall on its way is overtaken: the row was stopped.
    const bool wasRunning = m_end == End::Running;
    m_end = End::Stopped;
    m_result = {};
    // A job that had already ended had its transfers stopped by Finish, so they are not stopped
    // twice.
    if (wasRunning) {
        for (const auto& [transfer, index] : m_running) {
            m_host.stop(transfer);
        }
    }
    Pump();
}
