// SPDX-License-Identifier: MIT
#pragma once

struct App;

/// Attaches sorting to the result list and hides the ID column: width 0, never widened.
void SetUpListSorting(App& app);
