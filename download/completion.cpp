// SPDX-License-Identifier: MIT
#include "download/completion.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "platform/files.h"
#include "platform/log.h"

// Gives a finished video its final name and place, and recognises the subtitle files written
// beside it. The existence test only proposes a numbered name; the move, which refuses to replace
// anything, settles it. When the target folder cannot take the video, it goes to the kept folder,
// or to a fresh private folder where none was given, and failing that the scratch file stays put.
std::string NumberedName(const std::string& target, const std::string& ext, int n)
{
    if (n == 0) {
        return target + "." + ext;
    }
    return target + "[" + std::to_string(n) + "]." + ext;
}

std::string FreeTargetName(const std::string& target, const std::string& ext,
                           const std::function<bool(const std::string&)>& exists)
{
    for (int n = 0;; ++n) {
        std::string name = NumberedName(target, ext, n);
        if (!exists(name)) {
            return name;
        }
    }
}

SaveResult SaveDownload(const std::string& scratch, const std::string& target,
                        const std::string& ext, const std::string& keptFolder,
                        const std::function<void(const std::string&)>& beforeMove)
{
    SaveResult result;
    // The name is tested when the download has ended, and claimed without replacing anything,
    // so a file that appears meanwhile is never overwritten: the next number is taken.
    for (int attempt = 0;; ++attempt) {
        result.path = FreeTargetName(target, ext, &platform::PathExists);
        if (beforeMove) {
            // Can run several times for one video, once for each name tried, but never for the
            // fallback places below.
            beforeMove(result.path);
        }
        const platform::MoveOutcome outcome =
            platform::MoveNoReplace(scratch, result.path, result.error);
        if (outcome == platform::MoveOutcome::Moved) {
            result.saved = true;
            return result;
        }
        // Only a name taken between test and move earns another try; any other failure ends the
        // loop at once.
        if (outcome == platform::MoveOutcome::Exists && attempt < 100) {
            continue;
        }
        break;
    }
    // It could not go to its folder: give it a folder of its own beside the Workspace, so that
    // removing the Workspace at exit cannot take it.
    qCDebug(lcDownload, "cannot save %s: error %d", result.path.c_str(), result.error);
    // The name is appended without a separator, so keptFolder must end in one. The error of the
    // first move stays in the result; errors from here on are dropped.
    if (!keptFolder.empty()) {
        // One folder the user can find, beside Korvana's other data, for every such video.
        const std::string stem = keptFolder + platform::FileNamePart(target);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string kept = FreeTargetName(stem, ext, &platform::PathExists);
            int ignored = 0;
            const platform::MoveOutcome outcome = platform::MoveNoReplace(scratch, kept, ignored);
            if (outcome == platform::MoveOutcome::Moved) {
                result.keptAt = kept;
                return result;
            }
            if (outcome != platform::MoveOutcome::Exists) {
                break;
            }
        }
        result.keptAt = scratch;
        result.keptInWorkspace = true;
        return result;
    }
    const std::string folder = platform::MakePrivateFolder(platform::TempFolder());
    const std::string kept = folder + platform::FileNamePart(result.path);
    int ignored = 0;
    // With an empty folder, kept would be a relative path, so this test has to precede the move.
    if (!folder.empty() &&
        platform::MoveNoReplace(scratch, kept, ignored) == platform::MoveOutcome::Moved) {
        result.keptAt = kept;
    } else {
        result.keptAt = scratch;
        result.keptInWorkspace = true;
    }
    return result;
}

std::string SubtitleSuffix(const std::string& fileName, const std::string& stem)
{
    static const std::string kKinds[] = {"vtt", "srt", "ass", "ttml"};
    // The length test comes first, which keeps the index in range.
    if (fileName.size() <= stem.size() + 1 || fileName.compare(0, stem.size(), stem) != 0 ||
        fileName[stem.size()] != '.') {
        return {};
    }
    const std::string suffix = fileName.substr(stem.size());  // ".<language>.<kind>"
    const std::size_t dot = suffix.rfind('.');
    // "download.mp4" leaves ".mp4", whose only dot is at 0: no language, so no subtitle.
    // ".pt-BR.vtt" has its last dot at 6, giving "pt-BR" and "vtt".
    if (dot == 0 || dot == std::string::npos) {
        return {};
    }
    const std::string language = suffix.substr(1, dot - 1);
    const std::string kind = suffix.substr(dot + 1);
    // A dot is refused here, so "download.en.part.vtt" yields nothing. The cast matters because
    // isalnum is undefined for negative values.
    const bool code = !language.empty() && language.size() <= 20 &&
                      std::all_of(language.begin(), language.end(), [](char c) {
                          return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
                      });
    return code && std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds)
               ? suffix
               : std::string();
}
