// SPDX-License-Identifier: MIT
// The downloader's error output, anything at all: the reason taken from it is one line of at
// most 300 bytes (and "..."), valid UTF-8 when the output was, and the cause found in it names
// an interpreter only as part of what was said.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/plain_failure.h"
#include "fuzz/utf8.h"
#include "platform/child_process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string errors(reinterpret_cast<const char*>(data), size);
    const std::string reason = platform::LastErrorLine(errors, "download.py: ");
    if (reason.size() > 303 || reason.find('\n') != std::string::npos ||
        (ValidUtf8(errors) && !ValidUtf8(reason))) {
        std::abort();
    }
    for (const std::string& text : {errors, reason}) {
        const PlainFailure failure = ClassifyFailure(text);
        if (!failure.subject.empty() && text.find(failure.subject) == std::string::npos) {
            std::abort();
        }
        if ((failure.cause == FailureCause::HttpStatus ||
             failure.cause == FailureCause::LoginNeeded) &&
            (failure.httpStatus < 100 || failure.httpStatus > 999)) {
            std::abort();
        }
    }
    return 0;
}
