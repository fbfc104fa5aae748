// SPDX-License-Identifier: MIT
#include "download/fragment_order.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <array>

#include "download/json_fields.h"

namespace {

// Gives -1 for anything but 1 to 18 decimal digits, so a sign, a space or an empty text fails too
// and callers test for a negative result. The largest text let through, eighteen nines, fits a
// long long, so std::stoll cannot throw here.
long long Digits(const std::string& text)
{
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoll(text);
}

/// FIRST, LAST and TOTAL of "bytes FIRST-LAST/TOTAL" (TOTAL -1 for "*"); nothing for any
/// other text.
std::optional<std::array<long long, 3>> ContentRange(const std::string& text)
{
    if (text.rfind("bytes ", 0) != 0) {
        return std::nullopt;
    }
    const std::size_t dash = text.find('-');
    const std::size_t slash = text.find('/');
    // A slash before the dash would make the length passed to substr below wrap around.
    if (dash == std::string::npos || slash == std::string::npos || slash < dash) {
        return std::nullopt;
    }
    // In "bytes 0-499/1234" the dash is at 7 and the slash at 11, so this takes "0", the next line
    // "499", and the total is "1234".
    const long long first = Digits(text.substr(6, dash - 6));
    const long long last = Digits(text.substr(dash + 1, slash - dash - 1));
    const std::string total = text.substr(slash + 1);
    // Since first is at least 0 here, last < first also catches a last of -1, which Digits gives
    // for a malformed number.
    if (first < 0 || last < first) {
        return std::nullopt;
    }
    return std::array<long long, 3>{first, last, total == "*" ? -1 : Digits(total)};
}

}  // namespace

std::vector<std::size_t> PiecesToStart(const std::vector<Piece>& pieces, std::size_t most,
                                       std::size_t ahead)
{
    const auto unwritten =
        std::find_if(pieces.begin(), pieces.end(), [](Piece p) { return p != Piece::Written; });
    // When all are written this equals pieces.size(), and the loop below starts nothing.
    const auto first = static_cast<std::size_t>(unwritten - pieces.begin());
    const auto running =
        static_cast<std::size_t>(std::count(pieces.begin(), pieces.end(), Piece::Fetching));
    std::vector<std::size_t> start;
    // The window is counted from the first unwritten fragment, not from the last one started: with
    // first 3 and ahead 16, indexes 3 to 18 may start, and 19 waits until fragment 3 is joined.
    const std::size_t end = std::min(pieces.size(), first + ahead);
    // Fetched pieces use up room in the window but no transfer slot; only Fetching ones and those
    // chosen in this call count against most.
    for (std::size_t i = first; i < end && running + start.size() < most; ++i) {
        if (pieces[i] == Piece::Waiting) {
            start.push_back(i);
        }
    }
    return start;
}

std::pair<std::size_t, std::size_t> PiecesToWrite(const std::vector<Piece>& pieces)
{
    std::size_t first = 0;
    while (first < pieces.size() && pieces[first] == Piece::Written) {
        ++first;
    }
    // The run stops at the first piece that is not Fetched: Written, Written, Fetched, Fetched,
    // Fetching, Fetched gives {2, 4}, and the last one waits for the piece before it.
    std::size_t end = first;
    while (end < pieces.size() && pieces[end] == Piece::Fetched) {
        ++end;
    }
    return {first, end};
}

std::string NoteText(const FragmentsNote& note)
{
    QJsonObject object;
    object[QStringLiteral("list")] = QString::fromStdString(note.list);
    // JSON numbers are doubles in Qt, exact for whole numbers up to 2^53.
    object[QStringLiteral("count")] = static_cast<double>(note.count);
    object[QStringLiteral("whole")] = static_cast<double>(note.whole);
    object[QStringLiteral("bytes")] = static_cast<double>(note.bytes);
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<FragmentsNote> NoteFromText(const std::string& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue list = object.value(QStringLiteral("list"));
    const QJsonValue count = object.value(QStringLiteral("count"));
    const QJsonValue whole = object.value(QStringLiteral("whole"));
    const QJsonValue bytes = object.value(QStringLiteral("bytes"));
    // A missing member is an undefined value and fails its type test, so a partial note is refused
    // as a whole. The sign and order checks come before the casts to an unsigned size.
    if (!list.isString() || !count.isDouble() || !whole.isDouble() || !bytes.isDouble() ||
        count.toDouble() < 0 || whole.toDouble() < 0 || bytes.toDouble() < 0 ||
        whole.toDouble() > count.toDouble()) {
        return std::nullopt;
    }
    FragmentsNote note;
    note.list = list.toString().toStdString();
    note.count = static_cast<std::size_t>(WholeNumber(count.toDouble()));
    note.whole = static_cast<std::size_t>(WholeNumber(whole.toDouble()));
    note.bytes = WholeNumber(bytes.toDouble());
    return note;
}

std::string ListDigest(const std::vector<MediaFragment>& fragments)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const MediaFragment& fragment : fragments) {
        // The space and the line feed keep neighbouring fields apart, so that 1 and 23 do not hash
        // like 12 and 3. Order counts too: the same fragments in another order are another list.
        const std::string line = fragment.url + ' ' + std::to_string(fragment.first) + ' ' +
                                 std::to_string(fragment.last) + '\n';
        hash.addData(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
    }
    return hash.result().toHex().toStdString();
}

FragmentsNote ResumePoint(const std::optional<FragmentsNote>& noted, const std::string& list,
                          std::size_t count, long long held)
{
    FragmentsNote start;
    start.list = list;
    start.count = count;
    // All must agree or nothing is kept. With 5000 bytes noted and 5600 held, the start is at
    // 5000; with 4000 held, it is at 0, because the noted fragments are no longer all there.
    if (noted && noted->list == list && noted->count == count && noted->whole <= count &&
        noted->bytes <= held) {
        start.whole = noted->whole;
        start.bytes = noted->bytes;
    }
    return start;
}

long long EstimatedTotal(const std::vector<MediaFragment>& fragments, std::size_t fetched,
                         long long fetchedBytes)
{
    long long sum = 0;
    for (const MediaFragment& fragment : fragments) {
        // A negative first marks a fragment without a range; one of them is enough to make the
        // exact sum impossible.
        if (fragment.first < 0) {
            sum = -1;
            break;
        }
        // Both ends are included: 0 to 499 is 500 bytes.
        sum += fragment.last - fragment.first + 1;
    }
    if (sum >= 0) {
        return sum;
    }
    if (fetched == 0) {
        return -1;
    }
    // Three fragments of 3000 bytes together, out of ten, give a mean of 1000 and an estimate of
    // 10000. The max below keeps rounding from putting the total under what has already come.
    const double mean = static_cast<double>(fetchedBytes) / static_cast<double>(fetched);
    return std::max(fetchedBytes,
                    static_cast<long long>(mean * static_cast<double>(fragments.size())));
}

PieceAnswer JudgePiece(const MediaFragment& fragment, const platform::TransferHead& head)
{
    if (head.status < 200 || head.status >= 300) {
        return PieceAnswer::Refused;
    }
    const std::string encoding = head.Header("content-encoding");
    if (!encoding.empty() && encoding != "identity") {
        return PieceAnswer::Encoded;
    }
    if (fragment.first < 0) {
        // Without a range asked for, only a plain 200 will do; another success status, such as
        // 206, is not the whole resource.
        return head.status == 200 ? PieceAnswer::Fine : PieceAnswer::WrongPart;
    }
    const auto range = ContentRange(head.Header("content-range"));
    // A 200 here means the server ignored the range and sends the whole file. Both ends must match
    // exactly; the total after the slash is not looked at.
    if (head.status != 206 || !range || (*range)[0] != fragment.first ||
        (*range)[1] != fragment.last) {
        return PieceAnswer::WrongPart;
    }
    return PieceAnswer::Fine;
}

bool PieceComplete(const MediaFragment& fragment, const platform::TransferHead& head,
                   long long size)
{
    if (fragment.first >= 0) {
        return size == fragment.last - fragment.first + 1;
    }
    // Digits gives -1 for an absent or malformed length, and then any size passes.
    const long long announced = Digits(head.Header("content-length"));
    return announced < 0 || size == announced;
}
