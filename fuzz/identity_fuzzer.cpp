// SPDX-License-Identifier: MIT
// The identity file beside a partial download and the head of a server's answer, anything at
// all: an identity read writes back as itself, nothing but the rest of the version begun is
// ever joined to a partial file, and only a version a server can be asked about is resumed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/native_transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The identity file's text, then after a NUL the answer's status and header lines.
    const std::size_t cut = input.find('\0');
    const std::string noted = input.substr(0, cut);
    const std::optional<FileIdentity> before = IdentityFromText(noted);
    if (before) {
        const std::optional<FileIdentity> again = IdentityFromText(IdentityText(*before));
        if (!again || !(*again == *before)) {
            std::abort();
        }
        if (CanResume(*before) == IfRangeOf(*before).empty()) {
            std::abort();
        }
    }
    platform::TransferHead head;
    head.status = 206;
    if (cut != std::string::npos) {
        std::string rest = input.substr(cut + 1);
        if (!rest.empty()) {
            head.status = 100 + static_cast<unsigned char>(rest[0]) % 500;
            rest.erase(0, 1);
        }
        std::size_t at = 0;
        while (at < rest.size()) {
            const std::size_t end = std::min(rest.find('\n', at), rest.size());
            const std::string line = rest.substr(at, end - at);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                head.headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
            }
            at = end + 1;
        }
    }
    const long long offset = before && before->total > 0 ? before->total / 2 : 0;
    const AnswerKind kind = JudgeAnswer(before, offset, head);
    // A part is joined only to a partial file of the same version, and an answer in any
    // encoding but the file's own is never taken.
    if (kind == AnswerKind::Rest && (!before || !SameVersion(*before, IdentityOf(head)))) {
        std::abort();
    }
    const std::string encoding = head.Header("content-encoding");
    if (!encoding.empty() && encoding != "identity" &&
        (kind == AnswerKind::Rest || kind == AnswerKind::Whole || kind == AnswerKind::Changed)) {
        std::abort();
    }
    return 0;
}
