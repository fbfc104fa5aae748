// SPDX-License-Identifier: MIT
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QWidget;

/// The windowing toolkit as the rest of Korvana sees it: windows, controls, menus, fonts and
/// pictures named by small integer identifiers that the program chooses, and one event queue
/// with a blocking wait and a non-blocking poll. Texts are UTF-8. Only this folder includes
/// Qt Widgets headers.
namespace tk {

/// "Keep" for a value of ResizeControl or ResizeWindow: leave it as it is.
constexpr int kKeep = INT_MIN;

enum class WindowKind {
    Sizable,     ///< title bar, system menu, minimise and maximise buttons, resizable
    Fixed,       ///< title bar, system menu and minimise button, fixed size
    ToolHidden,  ///< fixed, small title bar, no taskbar entry; created hidden
};

enum class EntryKind { Plain, Password, ReadOnly };

enum class EventType {
    None,
    Close,
    Size,
    Menu,
    Control,
    Wake,    ///< posted by PostWake: another thread has news
    Cancel,  ///< Escape on a busy window
};

enum class ControlEventType { Click, LeftDoubleClick, RightClick };

/// The cells of a report list, kept by the program; the list asks for the rows it draws.
class ListSource {
public:
    virtual ~ListSource() = default;
    virtual int RowCount() const = 0;
    virtual std::string CellText(int row, int column) const = 0;
};

struct Event {
    EventType type = EventType::None;
    int window = -1;  ///< the window the event belongs to
    int item = -1;    ///< menu item or control identifier
    ControlEventType detail = ControlEventType::Click;
};

class Toolkit final {
public:
    /// Creates the Qt application object once per process. Qt sees only the program name:
    /// the command line belongs to Korvana.
    static void InitApplication(const char* programName);
    /// Qt's own texts (standard buttons, file dialogs) in this language ("de", "en"), from
    /// Qt's translations where they are installed.
    static void UseQtTranslations(const std::string& language);

    Toolkit();
    ~Toolkit();
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;

    // Windows. x and y are the outer top-left corner, width and height the inner size.
    bool OpenWindow(int id, const std::string& title, int x, int y, int width, int height,
                    WindowKind kind);
    bool IsWindowOpen(int id) const;
    int WindowInnerWidth(int id) const;
    int WindowInnerHeight(int id) const;
    int WindowX(int id) const;
    int WindowY(int id) const;
    void ResizeWindow(int id, int x, int y, int width, int height);
    void SetWindowMinimumSize(int id, int innerWidth, int innerHeight);
    void EnableWindow(int id, bool enabled);
    bool IsWindowEnabled(int id) const;
    void HideWindow(int id, bool hidden);
    bool IsWindowVisible(int id) const;
    void ShowToolWindow(int id);
    void BringToFront(int id);
    void CloseWindow(int id);
    std::string WindowTitle(int id) const;

    /// Called inside a window's size notification, before its Size event is queued; this is
    /// where a layout pass belongs. Also called when a minimised window is restored.
    void SetResizeHook(std::function<void(int window, int width, int height)> hook);

    // Controls, placed in a window's inner area.
    bool AddEntry(int id, int window, int x, int y, int w, int h, const std::string& text,
                  EntryKind kind);
    bool AddButton(int id, int window, int x, int y, int w, int h, const std::string& text);
    bool AddCheckBox(int id, int window, int x, int y, int w, int h, const std::string& text);
    /// A status line at the foot of a window; screen readers announce what it says.
    bool AddStatusLine(int id, int window, int x, int y, int w, int h);
    /// What the status line says; with a folder, a click on the text opens that folder.
    void SetStatusText(int id, const std::string& text, const std::string& folder = {});
    std::string StatusText(int id) const;
    void CopyToClipboard(const std::string& text);
    /// A drop-down list of texts. Choosing an entry yields a Control event (Click).
    bool AddDropDown(int id, int window, int x, int y, int w, int h,
                     const std::vector<std::string>& entries, int chosen);
    /// The chosen entry's position, or -1.
    int DropDownIndex(int id) const;
    bool AddText(int id, int window, int x, int y, int w, int h, const std::string& text);
    bool AddFrame(int id, int window, int x, int y, int w, int h);
    /// A picture view that takes the size of its picture (-1: no picture).
    bool AddPicture(int id, int window, int x, int y, int image);
    /// A progress bar from 0 to 1000; SetProgress(-1) shows it busy (no known end).
    bool AddProgressBar(int id, int window, int x, int y, int w, int h);
    void SetProgress(int id, int permille);
    int Progress(int id) const;
    /// A report list with multi-row, full-row selection, shown also without focus.
    bool AddReportList(int id, int window, int x, int y, int w, int h,
                       const std::string& firstTitle, int firstWidth);
    void AddListColumn(int id, int position, const std::string& title, int width);

    bool ControlExists(int id) const;
    int ControlX(int id) const;
    int ControlY(int id) const;
    int ControlWidth(int id) const;
    int ControlHeight(int id) const;
    /// Any value may be kKeep. Negative sizes are clamped to 0 before Qt sees them.
    void ResizeControl(int id, int x, int y, int w, int h);
    void EnableControl(int id, bool enabled);
    bool IsControlEnabled(int id) const;
    void SetControlFont(int id, int font);
    std::string ControlText(int id) const;
    void SetControlText(int id, const std::string& text);
    void SetAccessibleName(int id, const std::string& name);
    bool IsChecked(int id) const;
    void SetChecked(int id, bool checked);
    void SetFocus(int id);
    /// The control with the keyboard focus, or -1.
    int FocusedControl() const;
    /// The window a control was created in, or -1.
    int ControlWindow(int id) const;

    // Report list rows: shown from a ListSource, told of its changes.
    /// Shows the source's rows (nullptr: none), each with a picture in its first cell.
    void SetListSource(int id, const ListSource* source, int image);
    /// The source has grown at its end.
    void ListRowsAdded(int id);
    /// The source has changed wholesale (emptied, for one).
    void ListRowsReset(int id);
    /// The source's rows were put in a new order: row i is what was row order[i]. Selection
    /// and the current row move with their rows.
    void ListRowsReordered(int id, const std::vector<std::uint32_t>& order);
    std::string ListCellText(int id, int row, int column) const;
    int ListRowCount(int id) const;
    void SetRowSelected(int id, int row, bool selected);
    /// The selected rows, top to bottom, found without walking the whole list.
    std::vector<int> SelectedRows(int id) const;
    int FirstSelectedRow(int id) const;
    int ListColumnCount(int id) const;
    int ListColumnWidth(int id, int column) const;
    std::string ListColumnTitle(int id, int column) const;
    /// Width 0 and never widened: the column stays invisible, its cells readable.
    void HideListColumn(int id, int column);
    /// Called with the column whose header the user clicked.
    void SetHeaderClickHook(int id, std::function<void(int column)> hook);
    /// Shows which column the list is sorted by, and which way; a column of -1 shows none.
    void SetListSortMark(int id, int column, bool ascending);

    // Menus and shortcuts.
    void CreatePopupMenu(int menu);
    void AddMenuItem(int menu, int item, const std::string& text);
    /// Items added until CloseSubMenu go into a submenu with this caption.
    void OpenSubMenu(int menu, const std::string& text);
    void CloseSubMenu(int menu);
    /// Shows the menu one pixel up and left of the mouse pointer; a chosen item arrives as a
    /// Menu event of window.
    void ShowPopupMenu(int menu, int window);
    std::string MenuItemText(int item) const;
    /// The Enter key on window yields a Menu event with this item identifier.
    void AddEnterShortcut(int window, int item);
    /// A key combination ("Ctrl+F", "Ctrl+1") on window yields a Menu event with item.
    void AddShortcut(int window, const std::string& keys, int item);
    /// Escape (and Enter, with withEnter) on window asks to close it, as its close button does.
    void AddCloseKeys(int window, bool withEnter = true);

    // Fonts and pictures.
    void LoadFont(int font, const std::string& face, int points, bool bold);
    /// A picture held decoded by the program: width * height ARGB words, top row first. The
    /// words must outlive the picture.
    void CatchPixels(int image, int width, int height, const std::uint32_t* argb);
    /// Loads a picture file. A registered decoder is asked first.
    bool LoadImage(int image, const std::string& path);
    int ImageWidth(int image) const;
    int ImageHeight(int image) const;
    void FreeImage(int image);
    /// A decoder for picture files of one format: NotMine leaves the file to Qt; Picture fills
    /// rgb with width * height * 3 bytes; NoPicture means the file is of its format but
    /// cannot be shown.
    enum class Decoded { NotMine, Picture, NoPicture };
    using PictureDecoder =
        std::function<Decoded(const std::string& path, int& width, int& height, std::string& rgb)>;
    void SetPictureDecoder(PictureDecoder decoder);

    // Services.
    /// Opens an http or https address in the user's browser; any other scheme is refused.
    bool OpenUrl(const std::string& url);
    bool AskYesNo(const std::string& text, const std::string& caption);
    void ErrorBox(const std::string& text, const std::string& caption);
    /// Returns the chosen folder with a trailing '/', or an empty text on cancel.
    std::string ChooseFolder(const std::string& title, const std::string& initial);
    /// The part of the primary screen that windows may take (without panels), in the units
    /// windows are placed in.
    struct Area {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    Area AvailableArea() const;
    /// How much the window system's frame adds around a window's inner size (at least an
    /// estimate before the window is shown).
    int FrameWidth(int window) const;
    int FrameHeight(int window) const;
    int ScreenWidth() const;
    int ScreenHeight() const;

    /// A busy window keeps drawing, shows a busy pointer and holds back the user's clicks and
    /// keys; Escape on it arrives as a Cancel event. Close requests still arrive.
    void SetBusy(int window, bool busy);
    bool IsBusy(int window) const;

    // Events.
    Event WaitEvent();
    Event PollEvent();
    /// Adds an event to the queue as if the user had caused it.
    void PostEvent(const Event& event);

    // Safe from any thread: the change is carried out on the user-interface thread.
    void PostControlText(int id, const std::string& text);
    void PostHideWindow(int id);
    void PostProgress(int id, int permille);
    /// Queues a Wake event, so that a WaitEvent in the user-interface thread returns.
    void PostWake();

    /// The Qt widget behind an identifier, for tests and screenshots.
    QWidget* Widget(int id) const;

    struct Impl;  ///< opaque; public only so the Qt glue in toolkit.cpp can name it

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace tk
