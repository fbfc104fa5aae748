// SPDX-License-Identifier: MIT
// The downloader's output, anything at all, in any chunking: the progress reader must end (at
// the output's end at the latest) and every text it shows must be one the window can take.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/progress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte: how many bytes each read returns at most (as a pipe may).
    const std::size_t most = 1 + data[0] % kReadSize;
    const std::string output(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t at = 0;
    std::size_t reads = 0;
    std::atomic<bool> cancelled{false};
    ReaderHooks hooks;
    hooks.read = [&](char* buffer, std::size_t want) {
        ++reads;
        const std::size_t n = std::min({want, most, output.size() - at});
        std::copy_n(output.data() + at, n, buffer);
        at += n;
        return n;
    };
    hooks.status = [](const std::string& text) {
        if (text.find('%') == std::string::npos) {
            std::abort();  // a status without a percentage is never shown
        }
        (void)ProgressPercent(text);
    };
    hooks.hide = [] {};
    hooks.pause = [](int) {};
    hooks.cancelled = &cancelled;
    RunProgressReader(hooks);
    // After the output has ended only ten empty reads may follow.
    if (reads > output.size() + kIdleReadLimit + 1) {
        std::abort();
    }
    (void)ProgressText(output.substr(0, kReadSize));
    return 0;
}
