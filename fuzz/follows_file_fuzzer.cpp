// SPDX-License-Identifier: MIT
// The follows file, anything at all: Korvana's own reader takes what Qt's JSON document takes,
// and gives the same follows field by field, or none for both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "follow/follow_store.h"
#include "tests/follows_by_qt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ours = FollowsFromJson(text);
    const auto qt = FollowsByQt(text);
    if (ours.has_value() != qt.has_value() || (ours && *ours != *qt)) {
        std::abort();
    }
    return 0;
}
