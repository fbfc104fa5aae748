// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

/// The n-th name for a video in its folder: target.ext for 0, target[n].ext after that.
std::string NumberedName(const std::string& target, const std::string& ext, int n);

/// The first of target.ext, target[1].ext, target[2].ext, ... at which nothing exists (neither
/// file nor folder).
std::string FreeTargetName(const std::string& target, const std::string& ext,
                           const std::function<bool(const std::string&)>& exists);

/// What follows the stem in the name of a subtitle file written beside a video in its scratch
/// folder ("download.pt-BR.vtt" → ".pt-BR.vtt"), for the same name beside the saved video;
/// empty for any other file.
std::string SubtitleSuffix(const std::string& fileName, const std::string& stem = "download");

/// Where a finished video went.
struct SaveResult {
    bool saved = false;            ///< it is at path, in the chosen folder
    std::string path;              ///< where it is now, or where it should have gone
    int error = 0;                 ///< why it could not go there
    std::string keptAt;            ///< when not saved: where the video is kept instead
    bool keptInWorkspace = false;  ///< not even that: the Workspace holds the only copy
};

/// Moves a finished video from its scratch file to the first free name for target (a path
/// without extension), claiming the name without ever replacing anything. When it cannot go
/// there, it is moved under its own name into keptFolder, or, without one, into a new private
/// folder under the temporary folder, and the result says where; failing that, it stays where
/// it is.
/// beforeMove hears each name the video is about to take in its folder, before it is there: a
/// kill right after the move must find where it went.
SaveResult SaveDownload(const std::string& scratch, const std::string& target,
                        const std::string& ext, const std::string& keptFolder = {},
                        const std::function<void(const std::string&)>& beforeMove = {});
