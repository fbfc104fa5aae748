// SPDX-License-Identifier: MIT
#pragma once

#include "search/list_sorting.h"  // the result list's columns

/// Identifiers of Korvana's windows, controls, menus, fonts and pictures. Windows and controls
/// share one range so that an identifier always names exactly one thing.
namespace id {

enum Window : int {
    MainWindow = 1,
    ProgressWindow = 2,
    ThumbnailWindow = 3,
};

enum Control : int {
    SearchField = 10,
    SearchButton,
    ClearButton,
    ResultList,
    LoginToggle,
    UserLabel,
    UserField,
    PasswordLabel,
    PasswordField,
    SourceChoice,
    SettingsButton,
    MainStatus,
    ProgressFrame = 30,
    ProgressLabel,
    ProgressBar,
    StatusLine,
    ThumbnailPicture = 40,
    /// Progress windows of further download slots take ten identifiers each from here.
    FirstJobSlot = 1000,
};

enum Menu : int {
    ItemMenu = 1,
};

enum MenuItem : int {
    MenuOpen = 100,
    MenuPreview,
    MenuDownloadFlv,
    MenuDownloadMp4,
    MenuEnter,
    // Keyboard shortcuts of the main window.
    MenuFocusSearch,
    MenuQuit,
    MenuSortFirst,  ///< Ctrl+1 … Ctrl+5: sort by the column of that position
    MenuSortLast = MenuSortFirst + 4,
};

enum Font : int {
    BoldFont = 1,
    PlainFont = 2,
};

enum Image : int {
    RowIcon = 1,
    PreviewPicture = 2,
};

}  // namespace id
