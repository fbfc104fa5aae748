// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include "download/item_commands.h"

class QMenu;
class UiText;

/// The "Download as" menu of the result rows: the Flash video and the MPEG-4 always, the
/// sound alone (MP3, or as the site has it) where listMode says the download list runs, for
/// its downloaders take the sound out.
QMenu* AddDownloadMenu(QMenu* parent, const UiText& text,
                       const std::function<void(DownloadFormat)>& download,
                       std::function<bool()> listMode);
