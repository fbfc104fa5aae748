// SPDX-License-Identifier: MIT
#include "shell/main_window.h"

#include <algorithm>
#include <string>

#include "platform/stored_settings.h"
#include "shell/app.h"
#include "shell/ids.h"
#include "shell/search_command.h"
#include "shell/source_choice.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kSourceWidth = 190;
constexpr int kSettingsWidth = 26;
constexpr int kStatusHeight = 22;
constexpr int kMinimumWidth = 600;
constexpr int kMinimumHeight = 450;

// Gaps behind each control of the login row, left to right.
struct LoginStep {
    int control;
    int after;
    int gap;
};
constexpr LoginStep kLoginSteps[] = {
    {id::UserLabel, id::LoginToggle, 33},
    {id::UserField, id::UserLabel, 10},
    {id::PasswordLabel, id::UserField, 20},
    {id::PasswordField, id::PasswordLabel, 10},
};

int Right(const tk::Toolkit& t, int control, int gap)
{
    return t.ControlX(control) + t.ControlWidth(control) + gap;
}

int Bottom(const tk::Toolkit& t, int control)
{
    return t.ControlY(control) + t.ControlHeight(control);
}

}  // namespace

void BuildMainWindow(App& app)
{
    tk::Toolkit& t = app.toolkit;
    const UiText& text = app.text;
    const int W = kWidth;
    const int H = kHeight;

    t.OpenWindow(id::MainWindow, fixed_text::kMainWindowTitle, (t.ScreenWidth() - W) / 2,
                 (t.ScreenHeight() - H) / 2, W, H, tk::WindowKind::Sizable);

    // The source comes first in the search row; the search field gives up the room, and the
    // buttons keep the places the full-width field gives them.
    const int fieldRoom = W - 250;
    app.sourceChoices = SourceChoices(app.settings.source, app.text.language());
    std::vector<std::string> labels;
    for (const SourceChoice& choice : app.sourceChoices) {
        labels.push_back(choice.label);
    }
    t.AddDropDown(id::SourceChoice, id::MainWindow, 3, 4, kSourceWidth, 22, labels,
                  ChoiceIndex(app.sourceChoices, app.settings.source));
    // The settings button sits between the source and the words: it belongs to the source.
    t.AddButton(id::SettingsButton, id::MainWindow, kSourceWidth + 6, 4, kSettingsWidth, 22,
                "\u2699");
    const int fieldX = kSourceWidth + kSettingsWidth + 10;
    t.AddEntry(id::SearchField, id::MainWindow, fieldX, 5, fieldRoom - fieldX + 3, 20, "",
               tk::EntryKind::Plain);
    t.AddButton(id::SearchButton, id::MainWindow, fieldRoom + 6, 4, 145, 22, text[Text::Search]);
    t.AddButton(id::ClearButton, id::MainWindow, t.ControlWidth(id::SearchButton) + fieldRoom + 8,
                4, 95, 22, text[Text::ClearCache]);

    // The reply of a search is held as text (App::replyBuffer); it needs no hidden editor.

    // The status line at the foot takes its height from the list.
    t.AddReportList(id::ResultList, id::MainWindow, 3, 30, W - 6,
                    H - t.ControlHeight(id::SearchField) - 43 - kStatusHeight, text[Text::Title],
                    W * 4 / 10);
    t.AddListColumn(id::ResultList, column::Type, text[Text::Type], W / 8);
    t.AddListColumn(id::ResultList, column::Duration, text[Text::Duration], W / 7);
    t.AddListColumn(id::ResultList, column::Rating, text[Text::Rating], W / 8);
    t.AddListColumn(id::ResultList, column::DateAdded, text[Text::DateAdded], W / 6);
    t.AddListColumn(id::ResultList, column::Id, fixed_text::kIdHeader, 1);

    t.SetFocus(id::SearchField);
    t.AddEnterShortcut(id::MainWindow, id::MenuEnter);
    // Everything without the mouse: the search field, quitting, sorting by a column.
    for (const char* keys : {"Ctrl+F", "Ctrl+L"}) {
        t.AddShortcut(id::MainWindow, keys, id::MenuFocusSearch);
    }
    t.AddShortcut(id::MainWindow, "Ctrl+Q", id::MenuQuit);
    for (int column = 0; column <= id::MenuSortLast - id::MenuSortFirst; ++column) {
        t.AddShortcut(id::MainWindow, "Ctrl+" + std::to_string(column + 1),
                      id::MenuSortFirst + column);
    }

    const int belowList = Bottom(t, id::ResultList);
    t.AddCheckBox(id::LoginToggle, id::MainWindow, 145, belowList + 6, 100, 20,
                  fixed_text::kLoginToggle);
    t.AddText(id::UserLabel, id::MainWindow, Right(t, id::LoginToggle, 33), belowList + 9, 50, 20,
              text[Text::Username]);
    t.AddEntry(id::UserField, id::MainWindow, Right(t, id::UserLabel, 10),
               t.ControlY(id::UserLabel) - 3, 150, 20, app.account.user, tk::EntryKind::Plain);
    t.AddText(id::PasswordLabel, id::MainWindow, Right(t, id::UserField, 20),
              t.ControlY(id::UserLabel), 50, 20, text[Text::Password]);
    t.AddEntry(id::PasswordField, id::MainWindow, Right(t, id::PasswordLabel, 10),
               t.ControlY(id::PasswordLabel) - 3, 150, 20, app.account.password,
               tk::EntryKind::Password);

    t.AddStatusLine(id::MainStatus, id::MainWindow, 0, H - kStatusHeight, W, kStatusHeight);

    const bool noAccount = app.account.user.empty() && app.account.password.empty();
    t.SetChecked(id::LoginToggle, !noAccount);
    t.EnableControl(id::UserField, !noAccount);
    t.EnableControl(id::PasswordField, !noAccount);

    t.SetAccessibleName(id::SourceChoice, text[Text::AccessibleSource]);
    t.SetAccessibleName(id::SettingsButton, text[Text::Settings]);
    t.SetAccessibleName(id::MainStatus, text[Text::AccessibleStatus]);
    t.SetAccessibleName(id::SearchField, text[Text::AccessibleSearchWords]);
    t.SetAccessibleName(id::SearchButton, text[Text::Search]);
    t.SetAccessibleName(id::ClearButton, text[Text::ClearCache]);
    t.SetAccessibleName(id::ResultList, text[Text::AccessibleResults]);
    t.SetAccessibleName(id::LoginToggle, std::string(fixed_text::kLoginToggle).substr(1));
    t.SetAccessibleName(id::UserLabel, text[Text::Username]);
    t.SetAccessibleName(id::UserField, text[Text::AccessibleUserName]);
    t.SetAccessibleName(id::PasswordLabel, text[Text::Password]);
    t.SetAccessibleName(id::PasswordField, text[Text::AccessiblePassword]);

    t.LoadFont(id::BoldFont, "Tahoma", 8, true);
    t.LoadFont(id::PlainFont, "Tahoma", 8, false);
    for (const int control : {id::SourceChoice, id::SearchField, id::SearchButton, id::ResultList,
                              id::ClearButton, id::LoginToggle}) {
        t.SetControlFont(control, id::BoldFont);
    }
    for (const int control : {id::UserLabel, id::UserField, id::PasswordLabel, id::PasswordField}) {
        t.SetControlFont(control, id::PlainFont);
    }

    SetUpResultList(app);

    t.CreatePopupMenu(id::ItemMenu);
    t.AddMenuItem(id::ItemMenu, id::MenuOpen, text[Text::Open]);
    t.AddMenuItem(id::ItemMenu, id::MenuPreview, text[Text::Preview]);
    t.OpenSubMenu(id::ItemMenu, fixed_text::kDownloadAs);
    t.AddMenuItem(id::ItemMenu, id::MenuDownloadFlv, fixed_text::kDownloadFlv);
    t.AddMenuItem(id::ItemMenu, id::MenuDownloadMp4, fixed_text::kDownloadMp4);
    t.CloseSubMenu(id::ItemMenu);

    AnchorLayout& layout = app.layout;
    layout.Attach(t);
    layout.SetMinimumSize(t, id::MainWindow, kMinimumWidth, kMinimumHeight);
    layout.Anchor(t, id::ClearButton, false, true, true, false);
    layout.Anchor(t, id::SearchButton, false, true, true, false);
    layout.Anchor(t, id::SourceChoice, true, true, false, false);
    layout.Anchor(t, id::SettingsButton, true, true, false, false);
    layout.Anchor(t, id::SearchField, true, true, true, false);
    layout.Anchor(t, id::ResultList, true, true, true, true);
    layout.Anchor(t, id::MainStatus, true, false, true, false);
    for (const int control :
         {id::LoginToggle, id::UserLabel, id::UserField, id::PasswordLabel, id::PasswordField}) {
        layout.Anchor(t, control, true, false, false, false);
    }
}

void RecentreLoginRow(App& app)
{
    tk::Toolkit& t = app.toolkit;
    t.ResizeControl(id::LoginToggle, LoginRowLeft(t.WindowInnerWidth(id::MainWindow)), tk::kKeep,
                    tk::kKeep, tk::kKeep);
    for (const LoginStep& step : kLoginSteps) {
        t.ResizeControl(step.control, Right(t, step.after, step.gap), tk::kKeep, tk::kKeep,
                        tk::kKeep);
    }
}

Rect FitInArea(const Rect& asked, const Rect& area, int frameWidth, int frameHeight)
{
    Rect fitted = asked;
    fitted.width = std::max(kMinimumWidth, std::min(asked.width, area.width - frameWidth));
    fitted.height = std::max(kMinimumHeight, std::min(asked.height, area.height - frameHeight));
    // x and y are the outer corner: the frame goes right and down from there.
    const int right = area.x + area.width - (fitted.width + frameWidth);
    const int bottom = area.y + area.height - (fitted.height + frameHeight);
    fitted.x = std::max(area.x, std::min(asked.x, right));
    fitted.y = std::max(area.y, std::min(asked.y, bottom));
    return fitted;
}

void KeepWindowSize(App& app)
{
    const tk::Toolkit& t = app.toolkit;
    const int width = t.WindowInnerWidth(id::MainWindow);
    const int height = t.WindowInnerHeight(id::MainWindow);
    if (width <= 0 || height <= 0 ||
        (width == app.settings.windowWidth && height == app.settings.windowHeight)) {
        return;
    }
    platform::StoreSetting(platform::setting_key::kWindowWidth, std::to_string(width));
    platform::StoreSetting(platform::setting_key::kWindowHeight, std::to_string(height));
}

void PlaceMainWindow(App& app)
{
    tk::Toolkit& t = app.toolkit;
    const tk::Toolkit::Area available = t.AvailableArea();
    if (available.width <= 0 || available.height <= 0) {
        return;
    }
    const bool kept = app.settings.windowWidth > 0 && app.settings.windowHeight > 0;
    const Rect current{t.WindowX(id::MainWindow), t.WindowY(id::MainWindow),
                       t.WindowInnerWidth(id::MainWindow), t.WindowInnerHeight(id::MainWindow)};
    Rect asked = current;
    if (kept) {
        // The kept size, centred as the window first opens.
        asked.width = app.settings.windowWidth;
        asked.height = app.settings.windowHeight;
        asked.x = available.x + (available.width - asked.width) / 2;
        asked.y = available.y + (available.height - asked.height) / 2;
    }
    const Rect area{available.x, available.y, available.width, available.height};
    const Rect fitted =
        FitInArea(asked, area, t.FrameWidth(id::MainWindow), t.FrameHeight(id::MainWindow));
    if (!(fitted == current)) {
        t.ResizeWindow(id::MainWindow, fitted.x, fitted.y, fitted.width, fitted.height);
    }
}
