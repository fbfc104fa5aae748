// SPDX-License-Identifier: MIT
#include "shell/progress_window.h"

#include "shell/app.h"
#include "shell/ids.h"

void OpenProgressWindow(App& app, const ProgressIds& ids, const std::string& fileName)
{
    tk::Toolkit& t = app.toolkit;
    constexpr int kWidth = 255;
    constexpr int kHeight = 110;
    t.OpenWindow(ids.window, app.text[Text::Downloading] + fileName, (t.ScreenWidth() - kWidth) / 2,
                 (t.ScreenHeight() - kHeight) / 2, kWidth, kHeight, tk::WindowKind::Fixed);
    t.AddFrame(ids.frame, ids.window, 10, 5, 235, 66);
    t.AddText(ids.label, ids.window, app.text.progressLabelX(), 30, 180, 20,
              app.text[Text::DownloadInProgress]);
    t.AddProgressBar(ids.bar, ids.window, 20, 52, 215, 12);
    t.AddEntry(ids.status, ids.window, 10, 80, 235, 20, "", tk::EntryKind::ReadOnly);
    t.SetControlFont(ids.label, id::BoldFont);
    t.SetControlFont(ids.status, id::BoldFont);
    t.SetAccessibleName(ids.bar, app.text[Text::DownloadInProgress]);
    t.SetAccessibleName(ids.status, app.text[Text::DownloadInProgress]);
    // Escape cancels, as closing the window does; Enter does not (it is too easily pressed).
    t.AddCloseKeys(ids.window, false);
}
