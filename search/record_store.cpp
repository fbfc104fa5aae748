// SPDX-License-Identifier: MIT
#include "search/record_store.h"

void RecordStore::Append(VideoRecord record)
{
    m_firstById.try_emplace(record.id, m_records.size());
    m_records.push_back(std::move(record));
}

const VideoRecord* RecordStore::FindById(const std::string& id) const
{
    const auto it = m_firstById.find(id);
    return it == m_firstById.end() ? nullptr : &m_records[it->second];
}

void RecordStore::Clear()
{
    m_records.clear();
    m_firstById.clear();
}
