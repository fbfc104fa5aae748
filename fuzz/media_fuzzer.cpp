// SPDX-License-Identifier: MIT
// A downloader's line, anything at all: a line dropped always says why, and a media file it
// leaves to Korvana is a web address whose every header is one header line, with no line break
// that could make another.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "download/transfer_event.h"
#include "platform/http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string why;
    const std::optional<TransferEvent> event =
        TransferEventFromLine(std::string_view(reinterpret_cast<const char*>(data), size), why);
    if (!event) {
        if (why.empty()) {
            std::abort();  // a refusal always says why
        }
        return 0;
    }
    const auto* found = std::get_if<MediaFound>(&*event);
    if (found == nullptr) {
        return 0;
    }
    if (!platform::IsWebAddress(found->request.url)) {
        std::abort();
    }
    for (const std::string& line : found->request.headers) {
        if (line.find_first_of("\r\n") != std::string::npos ||
            line.find(':') == std::string::npos || line.find('\0') != std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
