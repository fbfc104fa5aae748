// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <string>

/// Assembles a reply body the way Korvana reads it: in reads into one 2048-byte buffer that
/// starts out blank, each asking for as many bytes as stand in front of the buffer's first zero
/// byte, each contributing its bytes up to its own first zero byte. A zero byte therefore
/// shortens the next read, and one at the very start of a read ends the reply.
class ReplyReader final {
public:
    ReplyReader();

    /// Takes the next bytes of the body. Returns false once the reply has ended; later bytes
    /// are not taken.
    bool Feed(const char* data, std::size_t size);
    /// The body has ended: the last, shorter read counts as it stands.
    void Finish();
    const std::string& Text() const { return m_text; }

private:
    static constexpr std::size_t kBufferSize = 2048;
    void CompleteRead(std::size_t count);

    std::array<char, kBufferSize + 1> m_buffer{};
    std::size_t m_request = kBufferSize;
    std::size_t m_filled = 0;
    bool m_ended = false;
    std::string m_text;
};
