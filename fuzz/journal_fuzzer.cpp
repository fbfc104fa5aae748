// SPDX-License-Identifier: MIT
// The download list's journal, anything at all after its head: it is applied up to its first
// damaged line, never beyond the text, and the list it leaves is one that writes and reads
// back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/download_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte: whether the journal follows this list (most of the time) or another.
    StoredList list;
    list.generation = 7;
    const std::string text = JournalHead(data[0] % 8 == 0 ? 8 : 7) +
                             std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    const JournalRead read = ApplyJournal(list, text);
    if (read.goodBytes > text.size() || (!read.matched && read.lines != 0)) {
        std::abort();
    }
    const std::string written = ListToJson(list);
    const ParsedList back = ListFromJson(written);
    if (back.kind != ParsedList::Kind::List || ListToJson(back.list) != written) {
        std::abort();
    }
    return 0;
}
