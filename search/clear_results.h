// SPDX-License-Identifier: MIT
#pragma once

struct App;

/// Forgets every video received so far and removes every row from the result list.
void ClearResults(App& app);
