// SPDX-License-Identifier: MIT
#include "search/reply_text.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes_text.h"

// Cuts a reply body into reads and joins their text: Feed fills a read across calls, CompleteRead
// closes it and sets the next size, and Finish closes a partial one.
ReplyReader::ReplyReader()
{
    std::fill(m_buffer.begin(), m_buffer.end() - 1, ' ');
    m_buffer.back() = '\0';
}

void ReplyReader::CompleteRead(std::size_t count)
{
    m_text += BytesToText(m_buffer.data(), static_cast<long>(count));
    // Reads stay in front of the first zero, so sizes never grow: a zero at index 100 makes the
    // next read 100 bytes.
    m_request = ::strnlen(m_buffer.data(), kBufferSize);
    m_filled = 0;
    if (m_request == 0) {
        m_ended = true;
    }
}

bool ReplyReader::Feed(const char* data, std::size_t size)
{
    while (size > 0 && !m_ended) {
        const std::size_t take = std::min(size, m_request - m_filled);
        std::memcpy(m_buffer.data() + m_filled, data, take);
        m_filled += take;
        data += take;
        size -= take;
        if (m_filled == m_request) {
            CompleteRead(m_request);
        }
    }
    return !m_ended;
}

void ReplyReader::Finish()
{
    if (!m_ended && m_filled > 0) {
        CompleteRead(m_filled);
    }
    m_ended = true;
}
