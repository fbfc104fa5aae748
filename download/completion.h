// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

class UiText;
struct App;

/// The failure report's text: "Possible reasons:" and the five reasons, each followed by
/// LF CR, the first by two.
std::string BuildFailureAdvice(const UiText& text);

/// The n-th name for a video in its folder: target.ext for 0, target[n].ext after that.
std::string NumberedName(const std::string& target, const std::string& ext, int n);

/// The first of target.ext, target[1].ext, target[2].ext, ... at which nothing exists (neither
/// file nor folder).
std::string FreeTargetName(const std::string& target, const std::string& ext,
                           const std::function<bool(const std::string&)>& exists);

/// After the downloader: nothing for a cancelled download; the failure report when it failed,
/// or left nothing or an empty file; otherwise the video moved from the Workspace to the first
/// free name for target. A move that fails keeps the file outside the Workspace and says where.
void FinishDownload(App& app, const std::string& target, const std::string& ext, bool cancelled,
                    bool downloaderSucceeded);
