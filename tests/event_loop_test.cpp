// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <algorithm>
#include <chrono>

#include "platform/files.h"

#include "tests/gui_script.h"
#include "tests/local_service.h"
#include "tests/test_files.h"
#include "tests/window_helpers.h"

namespace {

// Drives the real main window with scripted mouse and keyboard input and checks what a user would
// see. RunScript starts the application with a hook that runs before the event loop: the test's
// function gets the window, sets up what it needs and returns its steps, and a closing step added
// after them ends the run. Input goes in during one step and its effect is checked in the next, so
// the order of steps matters. The last two tests build a Session and a window themselves, wait
// with QTest, and remove the workspace once the window is gone.
int RunScript(std::function<std::vector<std::function<void()>>(MainWindow&)> makeSteps,
              std::vector<std::string> parameters = {})
{
    StartupHooks hooks;
    hooks.languageName = [] { return std::string("English"); };
    hooks.beforeLoop = [&](MainWindow& window) {
        window.activateWindow();
        auto steps = makeSteps(window);
        steps.push_back([&window] { UserCloses(&window); });
        RunSteps(std::move(steps));
    };
    return RunKorvana("korvana", parameters, hooks);
}

// The rows differ in id, title and address: count 3 gives v0 to v2, titled Video 0 to Video 2. The
// addresses point at loopback, so no row leads to the internet.
void AddRows(MainWindow& window, int count)
{
    for (int i = 0; i < count; ++i) {
        ListVideo(window, {"v" + std::to_string(i), "Video " + std::to_string(i), "1", "1", "0",
                           "http://127.0.0.1:9/watch?v=" + std::to_string(i), "", ""});
    }
}

// The key event goes straight to the widget and does not move the focus by itself, so the focus is
// set first.
void PressEnterIn(MainWindow& window, const char* control)
{
    QWidget* widget = Find(&window, control);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_Return);
}

// QTest's right click sends mouse press and release but no context menu event, so the event is
// made here. It goes to the viewport, which is what receives mouse events in an item view, with
// one point given in both viewport and screen coordinates. No mouse press is sent, so the
// selection stays as it was.
void RightClickList(MainWindow& window)
{
    QTreeView* list = window.List();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 10),
                            list->viewport()->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(list->viewport(), &event);
}

}  // namespace

TEST(EventLoopTest, LoginToggleEnablesTheFieldsAndKeepsTheirText)
{
    TempDirScope tmp;
    RunScript(
        [](MainWindow& w) -> std::vector<std::function<void()>> {
            // Looked up as a plain button: clicking and isChecked() are all the steps need. Both
            // clicks aim near the left edge, as QTest would otherwise click the middle of the
            // widget.
            auto* toggle = Find<QAbstractButton>(&w, "loginToggle");
            return {
                [toggle] { QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, 10)); },
                [&w, toggle] {
                    // The run starts with a user name and a password as parameters and the toggle
                    // on, so this first click has switched it off. Both fields must be disabled
                    // yet keep their text.
                    EXPECT_FALSE(toggle->isChecked());
                    EXPECT_FALSE(Find(&w, "userField")->isEnabled());
                    EXPECT_FALSE(Find(&w, "passwordField")->isEnabled());
                    EXPECT_EQ(TextOf(Find(&w, "userField")), "anna");
                    EXPECT_EQ(TextOf(Find(&w, "passwordField")), "secret");
                    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, 10));
                },
                [&w] {
                    // The second click must bring the fields back with the password still in
                    // place, so switching off may not clear it.
                    EXPECT_TRUE(Find(&w, "userField")->isEnabled());
                    EXPECT_TRUE(Find(&w, "passwordField")->isEnabled());
                    EXPECT_EQ(TextOf(Find(&w, "passwordField")), "secret");
                },
            };
        },
        {"anna", "secret"});
}

TEST(EventLoopTest, EnterIsRoutedByTheFocusedControl)
{
    TempDirScope tmp;
    RunScript(
        [](MainWindow& w) -> std::vector<std::function<void()>> {
            // The rows are there before the first step, so the count tells which Enter reached the
            // clear action.
            AddRows(w, 3);
            return {
                [&w] {
                    // A widget gets the keyboard focus only while its window is active, so the
                    // focus changes below would otherwise come to nothing.
                    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
                    PressEnterIn(w, "userField");
                    PressEnterIn(w, "passwordField");
                    PressEnterIn(w, "loginToggle");
                },
                [&w] {
                    // Three Enters in the login controls must leave all 3 rows; the one on the
                    // clear button then takes the count to 0.
                    EXPECT_EQ(RowCount(w), 3);
                    PressEnterIn(w, "clearButton");
                },
                [&w] { EXPECT_EQ(RowCount(w), 0); },
            };
        },
        {"anna", "secret"});
}

TEST(EventLoopTest, ClearButtonEmptiesTheList)
{
    TempDirScope tmp;
    RunScript([](MainWindow& w) -> std::vector<std::function<void()>> {
        AddRows(w, 5);
        return {
            [&w] { QTest::mouseClick(Find(&w, "clearButton"), Qt::LeftButton); },
            [&w] { EXPECT_EQ(RowCount(w), 0); },
        };
    });
}

TEST(EventLoopTest, RightClickOpensTheItemMenuOnlyOverASelection)
{
    TempDirScope tmp;
    RunScript([](MainWindow& w) -> std::vector<std::function<void()>> {
        AddRows(w, 3);
        return {
            [&w] { RightClickList(w); },
            [&w] {
                // Nothing is selected yet, so the first right click must open no menu. The same
                // click is repeated once row 1 is selected, which leaves the selection as the only
                // difference.
                EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
                SelectRow(w, 1);
                RightClickList(w);
            },
            [] {
                // The cast gives null both when no popup is open and when the popup is not a menu.
                // A failed ASSERT leaves just this step's function, not the whole test.
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr);
                const auto actions = menu->actions();
                ASSERT_EQ(actions.size(), 3);
                EXPECT_EQ(actions[0]->text(), QStringLiteral("Open"));
                EXPECT_EQ(actions[1]->text(), QStringLiteral("Preview"));
                EXPECT_EQ(actions[2]->text(), QStringLiteral("Download as"));
                ASSERT_NE(actions[2]->menu(), nullptr);
                // Window mode: the two videos; the sound alone is the download list's.
                const auto formats = actions[2]->menu()->actions();
                // Hidden actions stay in the menu's list, so the visible ones are counted instead
                // of taking the list's size.
                EXPECT_EQ(std::count_if(formats.begin(), formats.end(),
                                        [](const QAction* a) { return a->isVisible(); }),
                          2);
                // An open popup takes the mouse and keyboard input, so it has to go before the
                // closing step.
                menu->close();
            },
        };
    });
}

// Everything the mouse does, the keyboard does too: the item menu on Shift+F10 and the Menu
// key, the search field on Ctrl+F and Ctrl+L, sorting on Ctrl+1 to Ctrl+5, quitting on Ctrl+Q.
TEST(EventLoopTest, TheKeyboardReachesMenuSearchSortingAndQuit)
{
    TempDirScope tmp;
    // Set just before Ctrl+Q is pressed, so a run that ended before the last step is told apart
    // from one the shortcut ended.
    bool quit = false;
    StartupHooks hooks;
    hooks.languageName = [] { return std::string("English"); };
    // No closing step of the script's own: Ctrl+Q must end the run.
    hooks.beforeLoop = [&quit](MainWindow& w) {
        AddRows(w, 3);
        QWidget* list = w.List();
        auto* field = Find<QLineEdit>(&w, "searchField");
        // A window's shortcuts work only while it is active, and the popups opened in between can
        // take that away, so the window is activated before each key.
        const auto press = [&w](QWidget* to, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
            w.activateWindow();
            QTest::keyClick(to, key, mods);
        };
        RunSteps({
            [&w, list, press] {
                EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
                SelectRow(w, 1);
                list->setFocus();
                press(list, Qt::Key_F10, Qt::ShiftModifier);
            },
            [list, press] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr) << "Shift+F10 opens the item menu";
                menu->close();
                list->setFocus();
                press(list, Qt::Key_Menu);
            },
            [field, list, press] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr) << "the Menu key opens the item menu";
                menu->close();
                // Words are put in ahead of Ctrl+F so that a selection would show: with "sea"
                // selected, typing " shore" would replace it and leave " shore" instead of "sea
                // shore".
                field->setText(QStringLiteral("sea"));
                press(list, Qt::Key_F, Qt::ControlModifier);
            },
            [field, list, press] {
                // The focus comes without selecting the words: typing goes on from them.
                EXPECT_EQ(QApplication::focusWidget(), field);
                EXPECT_FALSE(field->hasSelectedText());
                QTest::keyClicks(field, QStringLiteral(" shore"));
                EXPECT_EQ(field->text(), QStringLiteral("sea shore"));
                list->setFocus();
                press(list, Qt::Key_L, Qt::ControlModifier);
            },
            [field, list, press] {
                EXPECT_EQ(QApplication::focusWidget(), field);
                EXPECT_FALSE(field->hasSelectedText());
                press(list, Qt::Key_1, Qt::ControlModifier);
            },
            [&w, press, list] {
                // LastColumn() must follow the keys: Ctrl+1 gives the title, Ctrl+3 the duration.
                EXPECT_EQ(w.Results().Sorting().LastColumn(), column::Title);
                press(list, Qt::Key_3, Qt::ControlModifier);
            },
            [&w, &quit, press, list] {
                EXPECT_EQ(w.Results().Sorting().LastColumn(), column::Duration);
                quit = true;
                press(list, Qt::Key_Q, Qt::ControlModifier);
            },
        });
    };
    const int status = RunKorvana("korvana", {}, hooks);
    EXPECT_TRUE(quit);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(tmp.Entries().empty()) << "Ctrl+Q takes the normal way out";
}

// A preview from a service that takes 5 s, a search and a download run at the same time: each
// ends on its own, none waits for another, and the window keeps drawing and taking input
// while the thumbnail is on its way.
TEST(EventLoopTest, ASearchASlowPreviewAndADownloadRunAtOnce)
{
    TempDirScope tmp;
    const std::string dir = platform::MakePrivateFolder("/tmp");
    const std::string save = platform::MakePrivateFolder("/tmp");
    // The 30 here returns in the row count below: 30 found rows and the previewed one make 31.
    WriteCatalog(dir, 120, 30);
    LocalService slow({"--delay", "5"});  // the demo catalog, every answer 5 s late
    LocalService search({"--catalog", dir});
    // Set before the download starts, because a child process gets the environment as it is at its
    // start. It is unset at the end so that later tests do not inherit it.
    setenv("FAKE_MODE", "slow", 1);

    Session session;
    session.settings.python = KORVANA_FAKE_DOWNLOADER;
    // Searches go to the quick service and the preview's address names the slow one, so the 5 s
    // delay falls on the thumbnail alone.
    session.settings.apiHost = search.host();
    StartSession(session);
    {
        // The inner scope destroys the window before the session's workspace is removed.
        MainWindow window(session);
        window.show();
        PaintCounter counter;
        window.installEventFilter(&counter);
        const auto start = std::chrono::steady_clock::now();
        const auto since = [start] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                .count();
        };

        // The preview must be under way before the search and the download begin, or the test
        // would not show that they overlap.
        PreviewAndWaitStarted(window, "http://" + slow.host() + "/thumb/dQw4w9WgXcQ.jpg");
        SetText(&window, "searchField", "some");
        window.RunSearch();
        PendingDownload download;
        download.target = save + "Intro";
        download.url = "http://127.0.0.1:9/watch?v=a";
        window.Downloads().Enqueue({download});

        // -1 stands for not yet, since 0 ms is a possible time. Each value is set once, at the
        // first tick that sees the change.
        long searchEnded = -1;
        long downloadEnded = -1;
        long typedAt = -1;
        // The ticks come from the same event loop as the window's work, so a blocked loop stops
        // them too. At 20 ms there can be about 250 ticks in 5 s, each asking for a repaint; the
        // 20 paints demanded below leave ample room for a slow machine.
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            window.update();
            if (searchEnded < 0 && !window.Searches().Running()) {
                searchEnded = since();
            }
            if (downloadEnded < 0 && !window.Downloads().Busy()) {
                downloadEnded = since();
            }
            // Typing waits for the search to end, so the added letters cannot change the words
            // being searched for.
            if (typedAt < 0 && searchEnded >= 0 && window.FetchingPreview()) {
                // The window takes keys while the picture is still on its way.
                EXPECT_TRUE(window.isEnabled());
                QTest::keyClicks(Find(&window, "searchField"), QStringLiteral(" shore"));
                typedAt = since();
            }
        });
        ticker.start(20);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.Thumbnail() != nullptr; }, 30000))
            << window.StatusText();
        const long previewShown = since();
        ticker.stop();

        // The clock starts before the preview is asked for; the bound stays 500 ms under the 5 s
        // delay to allow for timing slack.
        EXPECT_GE(previewShown, 4500) << "the thumbnail came sooner than its service answers";
        EXPECT_GE(searchEnded, 0);
        EXPECT_LT(searchEnded, previewShown) << "the search waited for the thumbnail";
        EXPECT_GE(downloadEnded, 0);
        EXPECT_LT(downloadEnded, previewShown) << "the download waited for the thumbnail";
        EXPECT_EQ(RowCount(window), 30 + 1) << "the search's rows and the previewed one";
        EXPECT_EQ(Entries(save), (std::vector<std::string>{"Intro.flv"}));
        EXPECT_GE(typedAt, 0);
        EXPECT_LT(typedAt, previewShown);
        EXPECT_EQ(TextOf(Find(&window, "searchField")), "some shore");
        EXPECT_GE(counter.paints, 20) << "the window stopped drawing";
        EXPECT_FALSE(window.isEnabled()) << "the preview window takes the input";
        window.Thumbnail()->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isEnabled(); }));
        window.removeEventFilter(&counter);
    }
    session.workspace.Remove();
    unsetenv("FAKE_MODE");
    platform::RemoveTree(dir);
    platform::RemoveTree(save);
}

// A title the list cuts (too wide, or more than one line) shows whole as a tooltip, as text;
// one shown whole needs none.
TEST(EventLoopTest, ACutTitleShowsWholeAsATooltip)
{
    TempDirScope tmp;
    Session session;
    StartSession(session);
    {
        MainWindow window(session);
        window.show();
        // The 120 wide letters make the list cut the title, and the tag shows whether the tooltip
        // treats it as text: it must arrive escaped, as &lt;b&gt;.
        const std::string wide = std::string(120, 'W') + " <b>end</b>";
        ListVideo(window, {"a", "Short", "1", "1", "0", "http://127.0.0.1:9/a", "", ""});
        ListVideo(window, {"b", wide, "1", "1", "0", "http://127.0.0.1:9/b", "", ""});
        ListVideo(window, {"c", "First line\nsecond line", "1", "1", "0", "http://x/c", "", ""});
        // Sends the help event Qt would send for a resting pointer, at the middle of the row's
        // first column, and gives an empty string when no tooltip is showing.
        const auto tooltipAt = [&window](int row) {
            QTreeView* list = window.List();
            const QPoint at = list->visualRect(window.Results().index(row, 0)).center();
            QHelpEvent event(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
            QApplication::sendEvent(list->viewport(), &event);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        // The short title comes first because the tooltip is shared by the whole application: one
        // left over from another row would count as visible here.
        EXPECT_TRUE(tooltipAt(0).isEmpty());
        const QString cut = tooltipAt(1);
        EXPECT_NE(cut.indexOf(QStringLiteral("WWW &lt;b&gt;end&lt;/b&gt;")), -1)
            << cut.toStdString();
        EXPECT_NE(tooltipAt(2).indexOf(QStringLiteral("First line\nsecond line")), -1);
        QToolTip::hideText();
    }
    session.workspace.Remove();
}
