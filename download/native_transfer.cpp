// SPDX-License-Identifier: MIT
#include "download/native_transfer.h"
#include "download/json_fields.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaObject>
#include <algorithm>
#include <string_view>

#include "platform/files.h"
#include "platform/log.h"

namespace {

// Fetches the media files of numbered rows over HTTP, each as one resumable file or through a
// FragmentJob, and tells progress and outcome by signals. For a single file, Begin decides from
// the ".part" and ".ident" files beside the target whether to resume, checkHead judges the
// answer's head before its bytes are written, and Ended judges a refused answer once more or
// renames the finished part into place. Callbacks of the transfers carry only a transfer's id:
// they are posted through m_mailbox, and m_owners leads from the id to the row in m_rows.
QJsonValue TextOrNull(const std::string& text)
{
    return text.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(text));
}

/// The first byte of a "bytes FIRST-LAST/TOTAL" range, -1 for any other text.
long long RangeStart(const std::string& range)
{
    // Takes the digits between the first digit and the dash after it: "bytes 500-999/1000" gives
    // 500.
    const std::size_t digits = range.find_first_of("0123456789");
    if (range.rfind("bytes", 0) != 0 || digits == std::string::npos) {
        return -1;
    }
    const std::size_t dash = range.find('-', digits);
    if (dash == std::string::npos || dash - digits > 18) {
        return -1;
    }
    return std::stoll(range.substr(digits, dash - digits));
}

// Both files go together: the part can be resumed only with the note of its version, so the next
// Begin starts from byte 0.
void Forget(const MediaRequest& request)
{
    platform::RemoveFile(request.file + ".part");
    platform::RemoveFile(request.file + ".ident");
}

}  // namespace

// Gathers what tells one version of a file from another; a total that was not told or is no plain
// number becomes -1.
FileIdentity IdentityOf(const platform::TransferHead& head)
{
    FileIdentity identity;
    identity.etag = head.Header("etag");
    identity.modified = head.Header("last-modified");
    const std::string range = head.Header("content-range");
    const std::string length = head.Header("content-length");
    // Digits only, so the "*" of an unknown total gives -1, and 18 of them at most, so std::stoll
    // neither throws nor overflows.
    const auto number = [](const std::string& text) -> long long {
        if (text.empty() || text.size() > 18 ||
            text.find_first_not_of("0123456789") != std::string::npos) {
            return -1;
        }
        return std::stoll(text);
    };
    // In a 206 the Content-Length counts only the part sent. For "bytes 500-999/1000" it would be
    // 500, while the text after the slash gives the whole file's 1000.
    if (head.status == 206) {
        const std::size_t slash = range.rfind('/');
        identity.total = slash == std::string::npos ? -1 : number(range.substr(slash + 1));
    } else if (head.status == 200) {
        identity.total = number(length);
    }
    return identity;
}

// Answers true only on proof: two equal strong ETags, or else two equal Last-Modified texts. With
// nothing to compare, the versions count as different, which costs a new download but never joins
// two files.
bool SameVersion(const FileIdentity& before, const FileIdentity& now)
{
    // The prefix "W/" marks a weak ETag, which promises a similar content and not the same bytes.
    const auto strong = [](const std::string& etag) {
        return !etag.empty() && etag.rfind("W/", 0) != 0;
    };
    // When both sides have a strong ETag it decides alone, and the dates are not looked at.
    if (strong(before.etag) && strong(now.etag)) {
        if (before.etag != now.etag) {
            return false;
        }
    } else if (!before.modified.empty() && !now.modified.empty()) {
        if (before.modified != now.modified) {
            return false;
        }
    } else {
        // A length, or a weak ETag, is shared by two versions as often as not.
        return false;
    }
    // A length can only refute a match: 1000 against 1200 is another version in spite of equal
    // validators, while an unknown total (-1) on either side refutes nothing.
    return before.total < 0 || now.total < 0 || before.total == now.total;
}

// The validator to send in If-Range: a strong ETag first, since HTTP allows no weak one there,
// else the Last-Modified text exactly as the server wrote it. Empty when there is neither.
std::string IfRangeOf(const FileIdentity& identity)
{
    if (!identity.etag.empty() && identity.etag.rfind("W/", 0) != 0) {
        return identity.etag;
    }
    return identity.modified;
}

bool CanResume(const FileIdentity& identity)
{
    return !IfRangeOf(identity).empty();
}

// Writes the note kept in the ".ident" file. Empty texts and an unknown total become null, which
// IdentityFromText turns back into empty texts and -1.
std::string IdentityText(const FileIdentity& identity)
{
    QJsonObject object;
    object[QStringLiteral("etag")] = TextOrNull(identity.etag);
    object[QStringLiteral("modified")] = TextOrNull(identity.modified);
    // A JSON number goes through a double, which holds each whole number up to 2^53 exactly.
    object[QStringLiteral("total")] = identity.total >= 0
                                          ? QJsonValue(static_cast<double>(identity.total))
                                          : QJsonValue(QJsonValue::Null);
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Nothing for text that is not one JSON object, such as an empty or half-written note; Begin then
// starts the file over.
std::optional<FileIdentity> IdentityFromText(const std::string& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    FileIdentity identity;
    // toString gives an empty text for null, a missing key or another type, so a damaged member
    // merely counts as not known.
    identity.etag = object.value(QStringLiteral("etag")).toString().toStdString();
    identity.modified = object.value(QStringLiteral("modified")).toString().toStdString();
    const QJsonValue total = object.value(QStringLiteral("total"));
    identity.total = total.isDouble() && total.toDouble() >= 0 ? WholeNumber(total.toDouble()) : -1;
    return identity;
}

// Accepts "Name: value" with a nonempty name and at most 16 KiB in the whole line. The name and
// the value follow different rules, so each side of the first colon is checked by itself.
bool IsHeaderLine(const std::string& line)
{
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string::npos || line.size() > std::size_t{16} * 1024) {
        return false;
    }
    // A header name may hold only visible ASCII without these separators; "My Header: x" fails at
    // its space.
    const std::string_view separators = "()<>@,;:\\\"/[]?={} \t";
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c <= 32 || c >= 127 ||
            separators.find(static_cast<char>(c)) != std::string_view::npos) {
            return false;
        }
    }
    // The value may hold tabs and bytes above 127 but no other control character. A carriage
    // return or line feed would end the header and let the rest of the text pass as another one.
    return std::none_of(line.begin() + static_cast<std::ptrdiff_t>(colon), line.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c < 32 && c != '\t') || c == 127;
    });
}

// Sorts an answer by its head alone, without side effects, so that checkHead and later Ended reach
// the same verdict from the same before, offset and head. The order matters: status and encoding
// come first, because ranges and versions mean nothing in an error or a compressed answer.
AnswerKind JudgeAnswer(const std::optional<FileIdentity>& before, long long offset,
                       const platform::TransferHead& head)
{
    if (head.status < 200 || head.status >= 300) {
        return AnswerKind::Refused;
    }
    // Asked for as it is: compressed bytes saved as the video would be no video, and could
    // not be resumed by their offset either.
    const std::string encoding = head.Header("content-encoding");
    if (!encoding.empty() && encoding != "identity") {
        return AnswerKind::Encoded;
    }
    const FileIdentity now = IdentityOf(head);
    if (head.status == 206) {
        // Appending is right only at the very byte asked for. With offset 500, "bytes 0-999/1000"
        // starts at 0 and is refused; a missing or unreadable range gives -1, which matches no
        // offset.
        if (RangeStart(head.Header("content-range")) != offset) {
            return AnswerKind::WrongPart;
        }
        if (now.total < 0) {
            return AnswerKind::NoLength;  // a part of what whole cannot be told
        }
        // This part belongs to another version and lacks that version's beginning, so nothing in
        // it can be used: a new request has to be made.
        if (before && !SameVersion(*before, now)) {
            return AnswerKind::AskAgain;
        }
        return offset == 0 ? AnswerKind::Whole : AnswerKind::Rest;
    }
    if (offset == 0 || (before && SameVersion(*before, now))) {
        return AnswerKind::Whole;  // a server that ignores ranges sends the same file whole
    }
    // The whole of another version, or of one that cannot be shown to be the same, is already
    // arriving. Unlike AskAgain it needs no second request: it replaces the bytes held.
    return AnswerKind::Changed;
}

NativeTransfers::NativeTransfers(QObject* parent)
    : QObject(parent),
      m_mailbox(this),
      m_transfers({[this](std::uint64_t transfer, long long done, long long total) {
                       m_mailbox.Post(
                           [this, transfer, done, total] { Progressed(transfer, done, total); });
                   },
                   [this](std::uint64_t transfer, const platform::TransferEnd& end) {
                       // The end is captured by value, because the reference is the callback's and
                       // the posted call runs later.
                       m_mailbox.Post([this, transfer, end] { TransferEnded(transfer, end); });
                   }})
{
}

NativeTransfers::~NativeTransfers() = default;

// A row with fragments leaves this to its job, and the row's own flag is then not used. False for
// a row that is gone.
bool NativeTransfers::Stopping(std::uint64_t row) const
{
    const auto it = m_rows.find(row);
    return it != m_rows.end() &&
           (it->second.fragments ? it->second.fragments->Stopping() : it->second.stopping);
}

// The owner is noted before the transfer starts, so that its first callback already finds the row.
// Ids count upwards and are not used again, so a late callback of an old transfer cannot be taken
// for a newer one's.
std::uint64_t NativeTransfers::StartTransfer(std::uint64_t row, platform::FileTransfer transfer)
{
    const std::uint64_t id = ++m_lastTransfer;
    m_owners[id] = row;
    m_transfers.Start(id, std::move(transfer));
    return id;
}

void NativeTransfers::Progressed(std::uint64_t transfer, long long done, long long total)
{
    const auto owner = m_owners.find(transfer);
    // Posted progress can arrive after its transfer ended or its row went or was told to stop; it
    // is dropped then.
    if (owner == m_owners.end() || !Has(owner->second) || Stopping(owner->second)) {
        return;
    }
    const std::uint64_t row = owner->second;
    if (const std::unique_ptr<FragmentJob>& job = m_rows[row].fragments) {
        job->Progressed(transfer, done);
        return;
    }
    TransferProgress progress;
    progress.done = done;
    progress.total = std::max(-1LL, total);
    Q_EMIT reported(row, progress);
}

void NativeTransfers::TransferEnded(std::uint64_t transfer, const platform::TransferEnd& end)
{
    const auto owner = m_owners.find(transfer);
    if (owner == m_owners.end()) {
        return;
    }
    const std::uint64_t row = owner->second;
    // The row's number was copied first, since erasing ends the iterator. The entry goes before
    // the end is handled, which may start another transfer for the same row under a new id.
    m_owners.erase(owner);
    const auto it = m_rows.find(row);
    if (it != m_rows.end() && it->second.fragments) {
        it->second.fragments->Ended(transfer, end);
        return;
    }
    Ended(row, end);
}

void NativeTransfers::Start(std::uint64_t row, MediaRequest request)
{
    if (Has(row)) {
        return;  // the manager starts a row again only once its transfer has gone
    }
    Row& entry = m_rows[row];
    entry.request = std::move(request);
    if (entry.request.fragments.empty()) {
        Begin(row);
        return;
    }
    FragmentJob::Host host;
    // Each fragment's transfer is entered in m_owners under this row, so one row may own several
    // at a time, and the job tells them apart by id.
    host.start = [this, row](platform::FileTransfer transfer) {
        return StartTransfer(row, std::move(transfer));
    };
    host.stop = [this](std::uint64_t transfer) { m_transfers.Stop(transfer); };
    host.report = [this, row](const TransferEvent& event) { Q_EMIT reported(row, event); };
    host.settled = [this, row] {
        // Queued and not called at once: Settle destroys the job, which must not happen while the
        // job's own method is still running.
        QMetaObject::invokeMethod(
            this, [this, row] { Settle(row); }, Qt::QueuedConnection);
    };
    host.receiver = this;
    entry.fragments = std::make_unique<FragmentJob>(entry.request, std::move(host));
    // Begins only once the row holds the job, so that whatever the transfers report finds it
    // there.
    entry.fragments->Begin();
}

void NativeTransfers::Settle(std::uint64_t row)
{
    const auto it = m_rows.find(row);
    if (it == m_rows.end() || !it->second.fragments) {
        return;
    }
    const FragmentJob::End end = it->second.fragments->Ending();
    // A queued call may come when the row already has a newer job; one that still runs is left
    // alone.
    if (end == FragmentJob::End::Running) {
        return;
    }
    // The result is copied out because the job dies with its row. The row goes before the signal,
    // so a receiver may start the same row again at once.
    const TransferEvent result = it->second.fragments->Result();
    m_rows.erase(it);
    switch (end) {
        case FragmentJob::End::Saved:
        case FragmentJob::End::Failed:
            Q_EMIT reported(row, result);
            break;
        case FragmentJob::End::Stalled:
            Q_EMIT stalled(row);
            break;
        case FragmentJob::End::Stopped:
            Q_EMIT stopped(row);
            break;
        case FragmentJob::End::Running:
            break;
    }
}

void NativeTransfers::Begin(std::uint64_t row)
{
    Row& entry = m_rows[row];
    const MediaRequest& request = entry.request;
    const std::string part = request.file + ".part";
    const std::string noted = request.file + ".ident";
    // Ended calls this again for a row that has run before, so what the last attempt left is
    // cleared first.
    entry.before.reset();
    entry.offset = 0;
    const long long held = platform::FileSize(part);
    if (held > 0) {
        entry.before = IdentityFromText(platform::ReadFileTail(noted, std::size_t{64} * 1024));
        // A start whose version was never noted, or noted without a validator the server can
        // check, cannot be told from another's; one that holds the whole file already cannot
        // be asked for its rest.
        if (!entry.before || !CanResume(*entry.before) ||
            (entry.before->total >= 0 && held >= entry.before->total)) {
            entry.before.reset();
        }
    }
    if (entry.before) {
        entry.offset = held;
    } else {
        Forget(request);
    }

    platform::FileTransfer transfer;
    transfer.address = request.url;
    transfer.headers = request.headers;
    transfer.file = part;
    transfer.offset = entry.offset;
    transfer.stallLimit = request.stallLimit;
    transfer.mostBytes = request.mostBytes;
    // The server then sends the rest only if its version still matches, and otherwise the whole
    // file. An offset above 0 is set only together with before, so before has a value here.
    if (entry.offset > 0) {
        transfer.headers.push_back("If-Range: " + IfRangeOf(*entry.before));
    }
    // On the transfers' thread, before a byte of the answer is written: a new version's
    // identity is noted first, so that a partial file is never taken for another version's.
    transfer.checkHead = [this, row, before = entry.before, offset = entry.offset,
                          noted](const platform::TransferHead& head) {
        // Uses copies of before and offset, not the row, which belongs to the object's own thread.
        const AnswerKind kind = JudgeAnswer(before, offset, head);
        if (kind == AnswerKind::Rest) {
            return platform::HeadVerdict::Append;
        }
        if (kind != AnswerKind::Whole && kind != AnswerKind::Changed) {
            return platform::HeadVerdict::Refuse;
        }
        const std::string text = IdentityText(IdentityOf(head));
        int error = 0;
        // Written beside the note and then renamed over it, so the ".ident" file is not left
        // half-written. When either step fails no byte is accepted, as the part would have no
        // matching note.
        if (!platform::WriteWholeFile(noted + ".new", text) ||
            !platform::RenameReplacing(noted + ".new", noted, error)) {
            return platform::HeadVerdict::Refuse;
        }
        // The signal goes through the mailbox to leave the transfers' thread, and the row is
        // looked up again because it may have ended or been stopped by then.
        if (kind == AnswerKind::Changed) {
            m_mailbox.Post([this, row] {
                if (Has(row) && !Stopping(row)) {
                    Q_EMIT reported(row, FileChangedOnServer{});
                }
            });
        }
        return platform::HeadVerdict::Replace;
    };
    entry.transfer = StartTransfer(row, std::move(transfer));
}

// Only asks for the stop: the row stays until its transfer or job has ended, and stopped is
// emitted then. Both files are kept, so a later Start can resume. A second call does nothing.
void NativeTransfers::Stop(std::uint64_t row)
{
    const auto it = m_rows.find(row);
    if (it == m_rows.end()) {
        return;
    }
    if (it->second.fragments) {
        it->second.fragments->Stop();
        return;
    }
    if (it->second.stopping) {
        return;
    }
    it->second.stopping = true;
    m_transfers.Stop(it->second.transfer);
}

// Erases the row before the signal, so that a receiver may start it again. The reason must
// therefore not refer into the row.
void NativeTransfers::Fail(std::uint64_t row, const std::string& reason, FailureCause cause)
{
    m_rows.erase(row);
    Q_EMIT reported(row, TransferFailed{cause, reason});
}

void NativeTransfers::Ended(std::uint64_t row, const platform::TransferEnd& end)
{
    const auto it = m_rows.find(row);
    if (it == m_rows.end()) {
        return;
    }
    Row& entry = it->second;
    // A copy, because the row is erased on most ways out while the file's name is still needed.
    const MediaRequest request = entry.request;
    // A stop that was asked for wins over whatever the transfer came to, even an error or a
    // finished file.
    if (entry.stopping) {
        m_rows.erase(it);
        Q_EMIT stopped(row);
        return;
    }
    if (end.refused) {
        switch (JudgeAnswer(entry.before, entry.offset, end.head)) {
            case AnswerKind::AskAgain:
                if (!entry.askedAgain) {
                    // Allows one restart in a row's life. Begin then asks from byte 0 with no
                    // version to compare, so this verdict could return only if the old files had
                    // stayed, and the flag keeps that from going round forever.
                    entry.askedAgain = true;
                    // Without this, Begin would find the same part and note and ask for the same
                    // range again.
                    Forget(request);
                    Q_EMIT reported(row, FileChangedOnServer{});
                    Begin(row);
                    return;
                }
                Fail(row, "the video changed on the server while it downloaded",
                     FailureCause::ChangedOnServer);
                return;
            case AnswerKind::WrongPart:
                Fail(row, "the server sent another part of the video than the one asked for",
                     FailureCause::BadAnswer);
                return;
            case AnswerKind::NoLength:
                Fail(row, "the server sent a part of the video without saying how long it is",
                     FailureCause::BadAnswer);
                return;
            case AnswerKind::Encoded:
                Fail(row,
                     "the server sent the video compressed (" +
                         end.head.Header("content-encoding") + "), though asked not to",
                     FailureCause::BadAnswer);
                return;
            case AnswerKind::Refused:
                Fail(row, "HTTP Error " + std::to_string(end.head.status) + ": " + end.head.reason);
                return;
            // checkHead accepts Rest outright and refuses the other two only when the note could
            // not be written, so that is the reason left.
            case AnswerKind::Rest:
            case AnswerKind::Whole:
            case AnswerKind::Changed:
                Fail(row, request.file + ".ident could not be written", FailureCause::CannotWrite);
                return;
        }
    }
    switch (end.failure) {
        case platform::HttpFailure::None:
            break;
        case platform::HttpFailure::TimedOut:
            // A timeout is told by its own signal and not as a failure; the files stay for a
            // resume.
            m_rows.erase(it);
            Q_EMIT stalled(row);
            return;
        case platform::HttpFailure::HostNotFound:
            Fail(row, end.reason + " (name or service not known)");
            return;
        case platform::HttpFailure::Refused:
            Fail(row, end.reason + " (connection refused)");
            return;
        case platform::HttpFailure::TooLarge:
            // Whatever came is no part of a video worth resuming.
            Forget(request);
            Fail(row, end.reason, FailureCause::TooLarge);
            return;
        default:
            Fail(row, end.reason.empty() ? std::string("the transfer broke off") : end.reason);
            return;
    }
    const FileIdentity identity = IdentityOf(end.head);
    const long long total =
        identity.total >= 0 ? identity.total : (entry.before ? entry.before->total : -1);
    // Checks the file's full size, bytes held from before included. With a total of 1000, a size
    // of 900 or 1100 fails and both files go, so the next start is from byte 0; an unknown total
    // skips the check.
    if (total >= 0 && end.fileSize != total) {
        Forget(request);
        Fail(row,
             "the video arrived with " + std::to_string(end.fileSize) + " of the " +
                 std::to_string(total) + " bytes the server announced",
             FailureCause::BadAnswer);
        return;
    }
    int error = 0;
    // The target's name appears only now, after the size was checked. If the rename fails, the
    // part and its note both stay.
    if (!platform::RenameReplacing(request.file + ".part", request.file, error)) {
        Fail(row, request.file + " could not be written", FailureCause::CannotWrite);
        return;
    }
    platform::RemoveFile(request.file + ".ident");
    m_rows.erase(it);
    Q_EMIT reported(row, TransferSaved{request.file});
}
