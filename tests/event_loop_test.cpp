// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTreeView>

#include "shell/ids.h"
#include "tests/app_helpers.h"
#include "tests/gui_script.h"

namespace {

int RunScript(std::function<std::vector<std::function<void()>>(App&)> makeSteps,
              std::vector<std::string> parameters = {})
{
    StartupHooks hooks;
    hooks.languageName = [] { return std::string("English"); };
    hooks.beforeLoop = [&](App& app) {
        app.toolkit.BringToFront(id::MainWindow);
        auto steps = makeSteps(app);
        steps.push_back([&app] { UserCloses(app, id::MainWindow); });
        RunSteps(std::move(steps));
    };
    return RunKorvana("korvana", parameters, hooks);
}

void AddRows(App& app, int count)
{
    for (int i = 0; i < count; ++i) {
        ListVideo(app, {"v" + std::to_string(i), "Video " + std::to_string(i), "1", "1", "0",
                        "http://127.0.0.1:9/watch?v=" + std::to_string(i), "", ""});
    }
}

void PressEnterIn(App& app, int control)
{
    app.toolkit.SetFocus(control);
    QTest::keyClick(app.toolkit.Widget(control), Qt::Key_Return);
}

void RightClickList(App& app)
{
    auto* list = static_cast<QTreeView*>(app.toolkit.Widget(id::ResultList));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 10),
                            list->viewport()->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(list->viewport(), &event);
}

}  // namespace

TEST(EventLoopTest, LoginToggleEnablesTheFieldsAndKeepsTheirText)
{
    TempDirScope tmp;
    RunScript(
        [](App& app) -> std::vector<std::function<void()>> {
            QWidget* toggle = app.toolkit.Widget(id::LoginToggle);
            return {
                [toggle] { QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, 10)); },
                [&app, toggle] {
                    EXPECT_FALSE(app.toolkit.IsChecked(id::LoginToggle));
                    EXPECT_FALSE(app.toolkit.IsControlEnabled(id::UserField));
                    EXPECT_FALSE(app.toolkit.IsControlEnabled(id::PasswordField));
                    EXPECT_EQ(app.toolkit.ControlText(id::UserField), "anna");
                    EXPECT_EQ(app.toolkit.ControlText(id::PasswordField), "secret");
                    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, 10));
                },
                [&app] {
                    EXPECT_TRUE(app.toolkit.IsControlEnabled(id::UserField));
                    EXPECT_TRUE(app.toolkit.IsControlEnabled(id::PasswordField));
                    EXPECT_EQ(app.toolkit.ControlText(id::PasswordField), "secret");
                },
            };
        },
        {"anna", "secret"});
}

TEST(EventLoopTest, EnterIsRoutedByTheFocusedControl)
{
    TempDirScope tmp;
    RunScript(
        [](App& app) -> std::vector<std::function<void()>> {
            AddRows(app, 3);
            return {
                [&app] {
                    EXPECT_TRUE(QTest::qWaitForWindowActive(app.toolkit.Widget(id::MainWindow)));
                    PressEnterIn(app, id::UserField);
                    PressEnterIn(app, id::PasswordField);
                    PressEnterIn(app, id::LoginToggle);
                },
                [&app] {
                    EXPECT_EQ(app.toolkit.ListRowCount(id::ResultList), 3);
                    PressEnterIn(app, id::ClearButton);
                },
                [&app] { EXPECT_EQ(app.toolkit.ListRowCount(id::ResultList), 0); },
            };
        },
        {"anna", "secret"});
}

TEST(EventLoopTest, ClearButtonEmptiesTheList)
{
    TempDirScope tmp;
    RunScript([](App& app) -> std::vector<std::function<void()>> {
        AddRows(app, 5);
        return {
            [&app] { QTest::mouseClick(app.toolkit.Widget(id::ClearButton), Qt::LeftButton); },
            [&app] { EXPECT_EQ(app.toolkit.ListRowCount(id::ResultList), 0); },
        };
    });
}

TEST(EventLoopTest, RightClickOpensTheItemMenuOnlyOverASelection)
{
    TempDirScope tmp;
    RunScript([](App& app) -> std::vector<std::function<void()>> {
        AddRows(app, 3);
        return {
            [&app] { RightClickList(app); },
            [&app] {
                EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
                app.toolkit.SetRowSelected(id::ResultList, 1, true);
                RightClickList(app);
            },
            [] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr);
                const auto actions = menu->actions();
                ASSERT_EQ(actions.size(), 3);
                EXPECT_EQ(actions[0]->text(), QStringLiteral("Open"));
                EXPECT_EQ(actions[1]->text(), QStringLiteral("Preview"));
                EXPECT_EQ(actions[2]->text(), QStringLiteral("Download as"));
                ASSERT_NE(actions[2]->menu(), nullptr);
                EXPECT_EQ(actions[2]->menu()->actions().size(), 2);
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
    bool quit = false;
    StartupHooks hooks;
    hooks.languageName = [] { return std::string("English"); };
    // No closing step of the script's own: Ctrl+Q must end the run.
    hooks.beforeLoop = [&quit](App& app) {
        AddRows(app, 3);
        QWidget* list = app.toolkit.Widget(id::ResultList);
        const auto press = [&app](QWidget* to, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
            app.toolkit.BringToFront(id::MainWindow);
            QTest::keyClick(to, key, mods);
        };
        RunSteps({
            [&app, list, press] {
                EXPECT_TRUE(QTest::qWaitForWindowActive(app.toolkit.Widget(id::MainWindow)));
                app.toolkit.SetRowSelected(id::ResultList, 1, true);
                app.toolkit.SetFocus(id::ResultList);
                press(list, Qt::Key_F10, Qt::ShiftModifier);
            },
            [&app, list, press] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr) << "Shift+F10 opens the item menu";
                menu->close();
                app.toolkit.SetFocus(id::ResultList);
                press(list, Qt::Key_Menu);
            },
            [&app, list, press] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr) << "the Menu key opens the item menu";
                menu->close();
                press(list, Qt::Key_F, Qt::ControlModifier);
            },
            [&app, list, press] {
                EXPECT_EQ(app.toolkit.FocusedControl(), id::SearchField);
                app.toolkit.SetFocus(id::ResultList);
                press(list, Qt::Key_L, Qt::ControlModifier);
            },
            [&app, list, press] {
                EXPECT_EQ(app.toolkit.FocusedControl(), id::SearchField);
                press(list, Qt::Key_1, Qt::ControlModifier);
            },
            [&app, press, list] {
                EXPECT_EQ(app.sortState.LastColumn(), column::Title);
                press(list, Qt::Key_3, Qt::ControlModifier);
            },
            [&app, &quit, press, list] {
                EXPECT_EQ(app.sortState.LastColumn(), column::Duration);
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
