// SPDX-License-Identifier: MIT
#include "search/clear_results.h"

#include "shell/app.h"
#include "shell/ids.h"

// Empties the records, the id index that points into them and the visible rows together, last row
// first.
void ClearResults(App& app)
{
    app.records.Clear();
    app.knownIds.Clear();
    tk::Toolkit& t = app.toolkit;
    for (int row = t.ListRowCount(id::ResultList) - 1; row >= 0; --row) {
        t.RemoveListRow(id::ResultList, row);
    }
}
