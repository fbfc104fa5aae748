// SPDX-License-Identifier: MIT
#include "search/search_request.h"

#include "shell/app.h"

void RunSearch(App& /*app*/)
{
    // The request and the reply parser are not built yet: a search lists nothing.
}
