// SPDX-License-Identifier: MIT
#pragma once

#include <array>

struct App;

enum class ItemCommandMode { Open, Preview, Download };
enum class DownloadFormat { Flv, Mp4 };

/// Characters that file names cannot hold, removed from titles in this order.
inline constexpr std::array<char, 9> kForbiddenNameChars = {'/', '\\', ':', '*', '?',
                                                            '"', '<',  '>', '|'};

/// Acts on the selected rows of the result list in display order.
void RunItemCommand(App& app, ItemCommandMode mode);
/// Shows the thumbnail of the topmost selected video, with MainWindow disabled meanwhile.
void PreviewCommand(App& app);
/// Asks for a folder and downloads every selected video into it.
void DownloadCommand(App& app, DownloadFormat format);
