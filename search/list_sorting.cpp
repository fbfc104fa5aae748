// SPDX-License-Identifier: MIT
#include "search/list_sorting.h"

#include "shell/app.h"
#include "shell/ids.h"

void SetUpListSorting(App& app)
{
    if (!app.toolkit.ControlExists(id::ResultList)) {
        return;
    }
    app.toolkit.HideListColumn(id::ResultList, column::Id);
}
