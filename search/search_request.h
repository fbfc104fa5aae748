// SPDX-License-Identifier: MIT
#pragma once

struct App;

/// The search command: sends SearchField's words as a tag search and lists new videos.
void RunSearch(App& app);
