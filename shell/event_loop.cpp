// SPDX-License-Identifier: MIT
#include "shell/event_loop.h"

#include "shell/app.h"
#include "shell/download_queue.h"
#include "shell/ids.h"
#include "shell/item_command.h"
#include "shell/main_window.h"
#include "shell/search_command.h"
#include "shell/settings_command.h"

namespace {

// Turns the toolkit's events into the program's commands. RunEventLoop waits for one event at a
// time and hands it to DispatchEvent, which offers it to the downloads first, drops what belongs
// to other windows and routes the rest by type to HandleMenu or HandleControl. The Enter key's
// command comes in as a menu item, and RouteEnter then chooses by focus. Closing the main window
// is the one case that returns true, which ends the loop.
bool HasRows(const App& app)
{
    return app.toolkit.ListRowCount(id::ResultList) > 0;
}

// Enter in the search field does the same as on the search button. A focused control without a
// case here ignores the key.
void RouteEnter(App& app)
{
    switch (app.toolkit.FocusedControl()) {
        case id::SearchField:
        case id::SearchButton:
            RunSearch(app);
            break;
        case id::ResultList:
            if (HasRows(app)) {
                RunItemCommand(app, ItemCommandMode::Open);
            }
            break;
        case id::ClearButton:
            ClearResults(app);
            break;
        default:
            break;
    }
}

void HandleMenu(App& app, int item)
{
    tk::Toolkit& t = app.toolkit;
    switch (item) {
        case id::MenuOpen:
            if (HasRows(app)) {
                RunItemCommand(app, ItemCommandMode::Open);
            }
            break;
        case id::MenuPreview:
            if (HasRows(app)) {
                PreviewCommand(app);
                // The preview may leave the main window behind, so it is raised again and the list
                // gets the keyboard back.
                t.BringToFront(id::MainWindow);
                t.SetFocus(id::ResultList);
            }
            break;
        case id::MenuDownloadFlv:
            DownloadCommand(app, DownloadFormat::Flv);
            break;
        case id::MenuDownloadMp4:
            DownloadCommand(app, DownloadFormat::Mp4);
            break;
        case id::MenuEnter:
            RouteEnter(app);
            break;
        case id::MenuFocusSearch:
            t.SetFocus(id::SearchField);
            break;
        case id::MenuQuit:
            // The normal way out: as if the window were closed.
            t.PostEvent({tk::EventType::Close, id::MainWindow});
            break;
        default:
            // The sort entries must have consecutive ids, since the offset is the column:
            // MenuSortFirst gives 0, MenuSortFirst + 2 gives 2.
            if (item >= id::MenuSortFirst && item <= id::MenuSortLast) {
                SortResultList(app, item - id::MenuSortFirst);
            }
            break;
    }
}

void HandleControl(App& app, const tk::Event& event)
{
    tk::Toolkit& t = app.toolkit;
    switch (event.item) {
        case id::LoginToggle: {
            const bool on = t.IsChecked(id::LoginToggle);
            t.EnableControl(id::UserField, on);
            t.EnableControl(id::PasswordField, on);
            break;
        }
        case id::SourceChoice:
            ChooseSource(app, app.toolkit.DropDownIndex(id::SourceChoice));
            break;
        case id::SettingsButton:
            OpenSettings(app);
            break;
        case id::SearchButton:
            RunSearch(app);
            break;
        case id::ClearButton:
            ClearResults(app);
            break;
        case id::ResultList:
            // A double click on an empty list opens nothing, and a right click shows the menu only
            // when a row is selected.
            if (event.detail == tk::ControlEventType::LeftDoubleClick && HasRows(app)) {
                RunItemCommand(app, ItemCommandMode::Open);
            } else if (event.detail == tk::ControlEventType::RightClick &&
                       t.FirstSelectedRow(id::ResultList) >= 0) {
                t.ShowPopupMenu(id::ItemMenu, id::MainWindow);
            }
            break;
        default:
            break;
    }
}

}  // namespace

bool DispatchEvent(App& app, const tk::Event& event)
{
    // The downloads must be asked before the window is compared, because they are offered events
    // of other windows too.
    if (HandleDownloadEvent(app, event) || event.window != id::MainWindow) {
        return false;
    }
    tk::Toolkit& t = app.toolkit;
    switch (event.type) {
        case tk::EventType::Size:
            RecentreLoginRow(app);
            break;
        case tk::EventType::Menu:
            HandleMenu(app, event.item);
            break;
        case tk::EventType::Control:
            HandleControl(app, event);
            break;
        case tk::EventType::Close:
            // The order matters: downloads stop before the folder is removed, and the window's
            // size is read while the window still exists. With keepWorkspace set, the folder
            // stays.
            CancelAllDownloads(app);
            KeepWindowSize(app);
            if (!app.keepWorkspace) {
                app.workspace.Remove();
            }
            app.layout.Release();
            t.CloseWindow(id::MainWindow);
            return true;
        case tk::EventType::None:
        case tk::EventType::Wake:
        case tk::EventType::Cancel:
            break;
    }
    return false;
}

int RunEventLoop(App& app)
{
    // The condition does all the work, so the body is empty.
    while (!DispatchEvent(app, app.toolkit.WaitEvent())) {
    }
    return 0;
}
