// SPDX-License-Identifier: MIT
// A search reply as the service may send it, in any chunking: the 2048-byte reading rules, the
// status check, the parser, the record store, the known ids, sorting by every column and every
// row's cell texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "search/list_sorting.h"
#include "search/reply_parser.h"
#include "search/reply_text.h"
#include "search/result_list.h"
#include "search/result_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte picks how the body arrives: in pieces of 1 to 4,096 bytes.
    const std::size_t piece = 1 + (static_cast<std::size_t>(data[0]) * 61) % 4096;
    const char* body = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    ReplyReader reader;
    for (std::size_t at = 0; at < length; at += piece) {
        if (!reader.Feed(body + at, std::min(piece, length - at))) {
            break;
        }
    }
    reader.Finish();
    const std::string& text = reader.Text();
    if (InspectReply(text).total < -1) {
        std::abort();  // a total is a count, or none
    }

    RecordStore store;
    for (const VideoRecord& record : ParseReplyDocument(text)) {
        store.Append(record);
    }
    ResultList list;
    list.AddRows(store, 0);
    list.AddRows(store, store.Size() / 2);  // a second search of the same videos adds nothing new
    for (int column = 0; column < column::Count; ++column) {
        list.Sort(store, column, column % 2 == 0);
    }
    for (std::size_t row = 0; row < list.Size(); ++row) {
        const RecordView record = store.At(list.RecordIndex(row));
        (void)DurationCell(record.lengthSeconds, "seconds");
        (void)DateCell(record.uploadTime);
        (void)GermanDateCell(record.uploadTime);
        (void)GermanDecimal(record.ratingAvg);
        (void)DateSortKey(record.uploadTime);
        (void)DecimalValue(record.ratingAvg);
        (void)LeadingInteger(record.lengthSeconds);
    }
    return 0;
}
