// SPDX-License-Identifier: MIT
#include "download/completion.h"

#include <unistd.h>

#include <cstring>

#include "platform/files.h"
#include "shell/app.h"
#include "shell/exit_signals.h"
#include "shell/ui_text.h"

std::string BuildFailureAdvice(const UiText& text)
{
    constexpr const char* kBreak = "\n\r";
    std::string advice = text[Text::PossibleReasons] + kBreak + kBreak;
    for (const Text reason :
         {Text::ReasonNoLongerExists, Text::ReasonAgeConfirmation, Text::ReasonAccountInvalid,
          Text::ReasonConnectionCut, Text::ReasonSystemChanged}) {
        advice += text[reason] + kBreak;
    }
    return advice;
}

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

namespace {

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// The video could not go to its folder: give it a folder of its own beside the Workspace, so
// that removing the Workspace at exit cannot take it, and tell the user where it is.
void KeepSafe(App& app, const std::string& scratch, const std::string& dest, int error)
{
    std::string kept;
    const std::string folder = platform::MakePrivateFolder(platform::TempFolder());
    int ignored = 0;
    if (!folder.empty() && platform::MoveNoReplace(scratch, folder + platform::FileNamePart(dest),
                                                   ignored) == platform::MoveOutcome::Moved) {
        kept = folder + platform::FileNamePart(dest);
    } else {
        // Not even that: keep the whole Workspace at exit rather than lose the video.
        app.keepWorkspace = true;
        exit_signals::SetWorkspace({});
        kept = scratch;
    }
    const UiText& text = app.text;
    app.toolkit.ErrorBox(text[Text::SaveFailed] + "\n" + FolderOf(dest) + "\n(" +
                             std::strerror(error) + ")\n\n" + text[Text::SaveKeptAt] + "\n" + kept,
                         fixed_text::kDownloadFailed);
}

}  // namespace

void FinishDownload(App& app, const std::string& target, const std::string& ext, bool cancelled,
                    bool downloaderSucceeded)
{
    if (cancelled) {
        return;
    }
    const std::string scratch = app.workspace.File("download." + ext);
    const long long size = scratch.empty() ? -1 : platform::FileSize(scratch);
    if (size < 1 || !downloaderSucceeded) {
        // A partial or empty file is no video: it is not handed over as one.
        if (size >= 0) {
            unlink(scratch.c_str());
        }
        app.toolkit.ErrorBox(app.failureAdvice, fixed_text::kDownloadFailed);
        return;
    }
    // The name is tested when the download has ended, and claimed without replacing anything,
    // so a file that appears meanwhile is never overwritten: the next number is taken.
    for (int attempt = 0;; ++attempt) {
        const std::string dest = FreeTargetName(target, ext, &platform::PathExists);
        int error = 0;
        switch (platform::MoveNoReplace(scratch, dest, error)) {
            case platform::MoveOutcome::Moved:
                return;
            case platform::MoveOutcome::Exists:
                if (attempt < 100) {
                    continue;
                }
                [[fallthrough]];
            case platform::MoveOutcome::Failed:
                KeepSafe(app, scratch, dest, error);
                return;
        }
    }
}
