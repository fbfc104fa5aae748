// SPDX-License-Identifier: MIT
#include "search/record_store.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace {

// Large enough that a 100-video search fills a fraction of one, small enough that the unused
// tail of the last block is noise.
constexpr std::size_t kBlockBytes = std::size_t{256} * 1024;

}  // namespace

// Hands Append room for one record's texts in a single stretch, since a Span names just one block.
// Only the last block is tried; when the rest of it is too short, it stays unused. A 300 KiB
// record gets a block of exactly that size, so the next record opens another.
char* RecordStore::Reserve(std::size_t bytes, std::uint32_t& block, std::uint32_t& offset)
{
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < bytes) {
        Block fresh;
        fresh.size = std::max(bytes, kBlockBytes);
        fresh.bytes = std::make_unique_for_overwrite<char[]>(fresh.size);
        // Growing the vector moves the owning pointers, not the bytes, so views handed out earlier
        // stay valid.
        m_blocks.push_back(std::move(fresh));
    }
    Block& last = m_blocks.back();
    block = static_cast<std::uint32_t>(m_blocks.size() - 1);
    offset = static_cast<std::uint32_t>(last.used);
    last.used += bytes;
    return last.bytes.get() + offset;
}

void RecordStore::Append(const VideoRecord& record)
{
    std::size_t total = 0;
    for (const auto field : kRecordFields) {
        total += (record.*field).size();
    }
    // Offsets are 32 bits: a record of 4 GiB cannot arrive through any reply's size limit.
    if (total > UINT32_MAX) {
        throw std::length_error("record too large");
    }
    Span span{};
    // A record without any text still takes one byte, so its offset lies inside its block.
    char* out = Reserve(std::max<std::size_t>(total, 1), span.block, span.offset);
    std::uint32_t end = 0;
    for (int f = 0; f < kFields; ++f) {
        const std::string& text = record.*kRecordFields[static_cast<std::size_t>(f)];
        if (!text.empty()) {
            // spans of one block, not C strings: nothing ends them
            std::memcpy(out + end, text.data(),  // NOLINT(bugprone-not-null-terminated-result)
                        text.size());
        }
        end += static_cast<std::uint32_t>(text.size());
        // Running ends: an id of 2 bytes and a title of 3 give 2 and 5.
        span.ends[f] = end;
    }
    // Searched from the newest source back, as successive records tend to share one.
    auto known = std::find(m_sources.rbegin(), m_sources.rend(), record.source);
    if (known == m_sources.rend()) {
        m_sources.push_back(record.source);
        // push_back invalidates deque iterators, so the position is taken anew.
        known = m_sources.rbegin();
    }
    // Turns the reverse position into a forward index: the newest of three sources is at distance
    // 3, index 2.
    span.source =
        static_cast<std::uint32_t>(std::distance(known, m_sources.rend()) - 1) & 0x7fffffffU;
    span.dateApproximate = record.dateApproximate ? 1U : 0U;
    // Comes last, so Size() counts a record only once its texts and source are in place.
    m_spans.push_back(span);
}

std::string_view RecordStore::Field(std::size_t index, int field) const
{
    const Span& span = m_spans[index];
    const char* base = m_blocks[span.block].bytes.get() + span.offset;
    // A text begins where the one before ends; equal ends mean an empty text. The index is not
    // checked.
    const std::uint32_t begin = field == 0 ? 0 : span.ends[field - 1];
    return {base + begin, span.ends[field] - begin};
}

RecordView RecordStore::At(std::size_t index) const
{
    RecordView view{Field(index, 0), Field(index, 1), Field(index, 2),
                    Field(index, 3), Field(index, 4), Field(index, 5),
                    Field(index, 6), Field(index, 7), m_sources[m_spans[index].source]};
    view.dateApproximate = m_spans[index].dateApproximate != 0;
    return view;
}

void RecordStore::Clear()
{
    std::vector<Span>().swap(m_spans);
    std::vector<Block>().swap(m_blocks);
    m_sources.clear();
}

// Returns the slot holding id, or the empty one where it would go. Needs a table with at least one
// empty slot, or the probe would not end.
std::size_t KnownIds::SlotOf(const RecordStore& store, std::string_view id) const
{
    const std::size_t mask = m_slots.size() - 1;
    std::size_t slot = std::hash<std::string_view>{}(id)&mask;
    while (m_slots[slot] != kEmpty && store.Id(m_slots[slot]) != id) {
        // Wraps by the mask: of 16 slots, 15 is followed by 0.
        slot = (slot + 1) & mask;
    }
    return slot;
}

bool KnownIds::Contains(const RecordStore& store, std::string_view id) const
{
    // Before the first Add and after Clear there are no slots to probe, hence the size test first.
    return m_size != 0 && m_slots[SlotOf(store, id)] != kEmpty;
}

void KnownIds::Grow(const RecordStore& store)
{
    std::vector<std::uint32_t> old = std::move(m_slots);
    m_slots.assign(std::max<std::size_t>(16, old.size() * 2), kEmpty);
    for (const std::uint32_t index : old) {
        if (index != kEmpty) {
            // The mask has changed, so each id is placed afresh.
            m_slots[SlotOf(store, store.Id(index))] = index;
        }
    }
}

void KnownIds::Add(const RecordStore& store, std::uint32_t index)
{
    // At most half full, so a probe ends soon.
    if ((m_size + 1) * 2 > m_slots.size()) {
        Grow(store);
    }
    const std::size_t slot = SlotOf(store, store.Id(index));
    if (m_slots[slot] == kEmpty) {
        m_slots[slot] = index;
        ++m_size;
    }
}

void KnownIds::Clear()
{
    std::vector<std::uint32_t>().swap(m_slots);
    m_size = 0;
}
