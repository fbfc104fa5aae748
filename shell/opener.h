// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <functional>
#include <string>

/// Whether an address may be handed to the desktop's browser: http or https with a host.
bool IsBrowserAddress(const std::string& url);

/// Shows an address or a folder with the desktop's own choice of program, by running the
/// opener (xdg-open) beside the window. done(false) follows when the opener is missing, or
/// ends by saying it found nothing to start; done(true) when it started something, or is still
/// at it after a few seconds (an opener may wait for the program it started). done runs on
/// context's thread, and not after context is gone. With no opener (on Windows) the system's
/// own association shows it.
void OpenExternally(const std::string& opener, const std::string& target, QObject* context,
                    const std::function<void(bool started)>& done);
