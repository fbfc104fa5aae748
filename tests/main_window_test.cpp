// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "download/download_manager.h"
#include "follow/follow_list.h"
#include "platform/files.h"
#include "platform/stored_settings.h"
#include "search/result_model.h"
#include "shell/follow_dialog.h"
#include "shell/follows_ui.h"
#include "shell/link_intake.h"
#include "shell/main_window.h"
#include "shell/resources/pixels.h"
#include "shell/session.h"
#include "shell/settings_dialog.h"
#include "shell/source_choice.h"
#include "shell/status_text.h"
#include "tests/gui_script.h"
#include "tests/local_service.h"
#include "tests/window_helpers.h"

namespace {

// Looks the control up by its object name and hands the widget to the RectOf overload that takes
// one, so the tests can name controls as plain strings.
Rect RectOf(MainWindow& window, const char* control)
{
    return RectOf(Find(&window, control));
}

// Uses EXPECT rather than ASSERT, so one wrong rectangle does not hide the others in the same
// list. The text in `when` is what tells two calls in one test apart, as a failure is reported at
// the line inside this loop.
void ExpectRects(MainWindow& window, const std::vector<std::pair<const char*, Rect>>& expected,
                 const char* when)
{
    for (const auto& [control, rect] : expected) {
        const Rect r = RectOf(window, control);
        EXPECT_EQ(r, rect) << when << ": control " << control << " is at " << r.x << "," << r.y
                           << " " << r.width << "x" << r.height;
    }
}

// QWidget::resize keeps to the window's minimum size, so the size reached can be larger than the
// one asked for: 300x200 ends as 600x450. The tests read the resulting layout in a later step, not
// in the one that resizes.
void ResizeInner(MainWindow& window, int w, int h)
{
    window.resize(w, h);
}

// The result of findChild is used unchecked: a name that no action carries gives a null pointer
// and ends the test program instead of failing one expectation.
std::string MenuText(MainWindow& window, const char* action)
{
    return window.findChild<QAction*>(QLatin1String(action))->text().toStdString();
}

/// Runs Korvana with the given language, calls steps in its loop and closes it.
/// Runs Korvana with the given language, calls steps in its loop and closes it; with
/// closesItself, the steps close it when they are done.
int RunScript(std::function<std::vector<std::function<void()>>(MainWindow&)> makeSteps,
              const std::string& languageName = "English (United States)",
              std::vector<std::string> parameters = {}, bool closesItself = false)
{
    // Two phases matter to callers. What stands in the body of makeSteps runs at once when the
    // hook is called, on the freshly built window; the functions it returns run afterwards, in
    // order. Checks of the state at build therefore go in the body, and checks that need events
    // handled go in the steps.
    StartupHooks hooks;
    // Takes a display name, not a locale code: "Deutsch (Österreich)" gives the German captions.
    hooks.languageName = [languageName] { return languageName; };
    // Captures by reference, which holds because RunKorvana is called from this same frame with
    // the hooks.
    hooks.beforeLoop = [&](MainWindow& window) {
        auto steps = makeSteps(window);
        // The closing step goes last and is added even to an empty list, so a test that returns {}
        // still ends its run. A test whose work goes on after its steps have returned must pass
        // closesItself, or the window would be closed under it.
        if (!closesItself) {
            steps.push_back([&window] { UserCloses(&window); });
        }
        RunSteps(std::move(steps));
    };
    return RunKorvana("korvana", parameters, hooks);
}

}  // namespace

// The row icon is converted when building; Qt's own reading of the icon file must agree with it
// pixel for pixel, transparent corners included.
// Window mode downloads videos only: the sound alone is the download list's.
TEST(MainWindowTest, WindowModeOffersNoSoundAlone)
{
    // Builds the window straight on a session, without RunScript, as no event loop is needed to
    // read the actions.
    Session session;
    StartSession(session);
    // Declared after the session it is built on, so it is destroyed first.
    MainWindow window(session);
    // QAction::isVisible is a property of the action itself, so the answer does not depend on a
    // menu being open.
    EXPECT_TRUE(Find<QAction>(&window, "downloadMp4Action")->isVisible());
    EXPECT_FALSE(Find<QAction>(&window, "downloadMp3Action")->isVisible());
    EXPECT_FALSE(Find<QAction>(&window, "downloadAudioAction")->isVisible());
    // The session was started by hand here, so its workspace is also removed by hand.
    session.workspace.Remove();
}

TEST(MainWindowTest, TheDecodedRowIconIsTheIconFile)
{
    // The path comes from the build as a macro; the assertion below prints it when Qt cannot load
    // the image.
    QImage file(QStringLiteral(KORVANA_ROW_ICON));
    ASSERT_FALSE(file.isNull()) << "Qt reads " << KORVANA_ROW_ICON;
    file = file.convertToFormat(QImage::Format_ARGB32);
    const Pixels icon = RowIconPixels();
    // The sizes must agree before the loop starts, as it uses the icon's width and height to index
    // both images; hence ASSERT and not EXPECT.
    ASSERT_EQ(icon.width, file.width());
    ASSERT_EQ(icon.height, file.height());
    int transparent = 0;
    for (int y = 0; y < icon.height; ++y) {
        for (int x = 0; x < icon.width; ++x) {
            const QRgb expected = file.pixel(x, y);
            // Rows follow each other without padding: in an icon 16 wide, pixel (3,2) is entry 2 *
            // 16 + 3 = 35. Each entry is laid out as QRgb is, alpha in the top byte, so the two
            // can be compared as whole numbers.
            const std::uint32_t got = icon.argb[y * icon.width + x];
            transparent += qAlpha(expected) == 0;
            // Under full transparency only the alpha byte is compared. The colour below it is
            // never seen, and the two readings may differ there.
            if (qAlpha(expected) == 0) {
                EXPECT_EQ(got >> 24, 0u) << x << "," << y;
            } else {
                EXPECT_EQ(got, expected) << x << "," << y;
            }
        }
    }
    // Without at least one transparent pixel the alpha branch above would never have run, and an
    // icon read without its mask could pass.
    EXPECT_GT(transparent, 0) << "the mask is read";
}

TEST(MainWindowTest, ControlsSitAtTheirRectanglesAt800x600)
{
    TempDirScope tmp;
    // Everything is checked in the body, before any step has run, so these are the values of the
    // window as built. The empty list leaves only the closing step.
    RunScript([](MainWindow& app) -> std::vector<std::function<void()>> {
        EXPECT_EQ(app.windowTitle().toStdString(), " Korvana v1.1.1");
        // The desktop entry names the same application: its file name is the application id,
        // its StartupWMClass the X11 window class, which Qt takes from the application name.
        EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("org.korvana.Korvana"));
        EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("korvana"));
        EXPECT_EQ(app.width(), 800);
        EXPECT_EQ(app.height(), 600);
        // Centred on the whole screen, not on the area that panels leave free: on 1920x1080 this
        // gives 560,240.
        EXPECT_EQ(app.x(), (app.screen()->size().width() - 800) / 2);
        EXPECT_EQ(app.y(), (app.screen()->size().height() - 600) / 2);
        // The login row spans 573 pixels, from the toggle's left edge to the end of the password
        // field (145 to 718). At build it starts at 145, which is not the centre; the resizing
        // test finds it at 114 for the same width once the window has been resized.
        ExpectRects(app,
                    {{"sourceChoice", {3, 4, 190, 22}},
                     {"settingsButton", {196, 4, 26, 22}},
                     {"searchField", {226, 5, 327, 20}},
                     {"searchButton", {556, 4, 145, 22}},
                     {"clearButton", {703, 4, 95, 22}},
                     {"resultList", {3, 30, 794, 515}},
                     {"mainStatus", {0, 578, 800, 22}},
                     {"loginToggle", {145, 551, 100, 20}},
                     {"userLabel", {278, 554, 50, 20}},
                     {"userField", {338, 551, 150, 20}},
                     {"passwordLabel", {508, 554, 50, 20}},
                     {"passwordField", {568, 551, 150, 20}}},
                    "at build");
        // The title takes the room the other columns leave.
        const int widths[] = {792 - 100 - 114 - 100 - 133, 100, 114, 100, 133, 0};
        // The title column gets 792 - 447 = 345 pixels, 447 being the sum of the other widths. The
        // sixth column has a header text but a width of 0, so the ID is in the model without
        // taking room in the list.
        const char* titles[] = {"Title", "Type", "Duration", "Rating", "Date added", "ID"};
        EXPECT_EQ(app.Results().columnCount(), 6);
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(app.List()->header()->sectionSize(c), widths[c]) << c;
            EXPECT_EQ(app.Results()
                          .headerData(c, Qt::Horizontal, Qt::DisplayRole)
                          .toString()
                          .toStdString(),
                      titles[c])
                << c;
        }
        EXPECT_EQ(TextOf(Find(&app, "searchButton")), "Search");
        EXPECT_EQ(TextOf(Find(&app, "clearButton")), "Clear cache");
        EXPECT_EQ(TextOf(Find(&app, "loginToggle")), " YouTube login");
        EXPECT_EQ(TextOf(Find(&app, "userLabel")), "Username:");
        EXPECT_EQ(TextOf(Find(&app, "passwordLabel")), "Password:");
        EXPECT_EQ(MenuText(app, "openAction"), "Open");
        EXPECT_EQ(MenuText(app, "previewAction"), "Preview");
        EXPECT_EQ(MenuText(app, "downloadFlvAction"), "Flash-video (lower quality)");
        EXPECT_EQ(MenuText(app, "downloadMp4Action"), "Mpeg4-video (higher quality)");
        // Asks the window for its focus widget, not the application: QApplication::focusWidget is
        // null while the window is not the active one.
        EXPECT_EQ((&app)->focusWidget(), Find(&app, "searchField"));
        // QFontInfo describes the font really in use after matching, while QFont only holds what
        // was asked for. A bold request that the system cannot meet would fail here.
        for (const char* c :
             {"searchField", "searchButton", "clearButton", "resultList", "loginToggle"}) {
            EXPECT_TRUE(QFontInfo(Find(&app, c)->font()).bold()) << c;
        }
        // The point size is read from the requested font, since the matched one may come out at
        // another size.
        for (const char* c : {"userLabel", "userField", "passwordLabel", "passwordField"}) {
            EXPECT_FALSE(QFontInfo(Find(&app, c)->font()).bold()) << c;
            EXPECT_EQ(Find(&app, c)->font().pointSize(), 8) << c;
        }
        // Screen readers need a name for controls that carry no caption of their own, such as the
        // fields, the list and the settings button.
        for (const char* c : {"sourceChoice", "settingsButton", "searchField", "searchButton",
                              "clearButton", "resultList", "loginToggle", "userLabel", "userField",
                              "passwordLabel", "passwordField", "mainStatus"}) {
            EXPECT_FALSE(Find(&app, c)->accessibleName().isEmpty()) << c;
        }
        // The spoken name leaves out the colon that the visible label "Password:" has.
        EXPECT_EQ(Find(&app, "passwordField")->accessibleName(), QStringLiteral("Password"));
        return {};
    });
}

TEST(MainWindowTest, GermanCaptionsAndHeaders)
{
    TempDirScope tmp;
    RunScript(
        [](MainWindow& app) -> std::vector<std::function<void()>> {
            // The captions are compared as UTF-8: toStdString gives UTF-8, and so are the umlauts
            // in the literals. The login caption and the Flash-video entry read the same in German
            // as in English.
            EXPECT_EQ(TextOf(Find(&app, "searchButton")), "Suchen");
            EXPECT_EQ(TextOf(Find(&app, "clearButton")), "Cache leeren");
            EXPECT_EQ(TextOf(Find(&app, "loginToggle")), " YouTube login");
            // Column 4 is "Date added" in the English test; column 5, the ID, keeps its text in
            // both languages.
            EXPECT_EQ(app.Results()
                          .headerData(4, Qt::Horizontal, Qt::DisplayRole)
                          .toString()
                          .toStdString(),
                      "Hinzugefügt am");
            EXPECT_EQ(app.Results()
                          .headerData(5, Qt::Horizontal, Qt::DisplayRole)
                          .toString()
                          .toStdString(),
                      "ID");
            EXPECT_EQ(MenuText(app, "openAction"), "Öffnen");
            EXPECT_EQ(MenuText(app, "previewAction"), "Vorschau");
            EXPECT_EQ(MenuText(app, "downloadFlvAction"), "Flash-video (lower quality)");
            return {};
        },
        "Deutsch (Österreich)");
}

TEST(MainWindowTest, ResizingKeepsControlsAnchoredAndCentresTheLoginRow)
{
    TempDirScope tmp;
    RunScript([](MainWindow& app) -> std::vector<std::function<void()>> {
        // Each step ends with the next resize and the following step checks it, so the layout has
        // been through the event loop in between. Widths follow the window by a fixed difference:
        // the search field is 473 narrower than the window, the list 6, and the list is 85 lower
        // than the window is high. The login row is centred: (900 - 573) / 2 = 163.5, rounded to
        // 164.
        return {
            [&app] { ResizeInner(app, 900, 600); },
            [&app] {
                ExpectRects(app,
                            {{"searchField", {226, 5, 427, 20}},
                             {"searchButton", {656, 4, 145, 22}},
                             {"clearButton", {803, 4, 95, 22}},
                             {"resultList", {3, 30, 894, 515}},
                             {"loginToggle", {164, 551, 100, 20}},
                             {"userLabel", {297, 554, 50, 20}},
                             {"userField", {357, 551, 150, 20}},
                             {"passwordLabel", {527, 554, 50, 20}},
                             {"passwordField", {587, 551, 150, 20}}},
                            "at 900x600");
                // The title column takes the room the window gained; the others keep theirs.
                EXPECT_EQ(app.List()->header()->sectionSize(0), 792 + 100 - 447);
                // The title column is now 792 + 100 - 447 = 445 wide, and the type column has
                // stayed at 100.
                EXPECT_EQ(app.List()->header()->sectionSize(1), 100);
                ResizeInner(app, 800, 700);
            },
            [&app] {
                // Back at a width of 800, the search field has its 327 again, but the login row
                // now starts at (800 - 573) / 2 = 113.5, rounded to 114. The extra height goes to
                // the list alone; the login row keeps its distance from the bottom edge.
                ExpectRects(app,
                            {{"searchField", {226, 5, 327, 20}},
                             {"resultList", {3, 30, 794, 615}},
                             {"loginToggle", {114, 651, 100, 20}},
                             {"userLabel", {247, 654, 50, 20}},
                             {"userField", {307, 651, 150, 20}},
                             {"passwordLabel", {477, 654, 50, 20}},
                             {"passwordField", {537, 651, 150, 20}}},
                            "at 800x700");
                // One pixel above the minimum width of 600, where the centred row has hardly any
                // margin left: (601 - 573) / 2 = 14.
                ResizeInner(app, 601, 700);
            },
            [&app] { EXPECT_EQ(Find(&app, "loginToggle")->x(), 14); },
        };
    });
}

// The source drop-down: a choice is used from then on and kept for the next run;
// KORVANA_SOURCE wins over what was kept; a broken settings file gives the defaults.
TEST(MainWindowTest, TheChosenSourceIsUsedAndKeptForTheNextRun)
{
    TempDirScope tmp;
    const std::string oldConfig =
        std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", (tmp.path() + "/config").c_str(), 1);
    // The variable would win over the kept choice, so it must be gone before the first two runs,
    // which test the default and what was kept.
    unsetenv("KORVANA_SOURCE");
    const auto box = [](MainWindow& app) {
        return qobject_cast<QComboBox*>(Find(&app, "sourceChoice"));
    };

    RunScript([&box](MainWindow& app) -> std::vector<std::function<void()>> {
        EXPECT_EQ(app.SessionState().settings.source, "api2");
        EXPECT_EQ(box(app)->currentIndex(), 0);
        // Five rows are the built-in sources. Index 2, chosen below, is the framatube.org one.
        EXPECT_EQ(box(app)->count(), 5);
        return {[&app, &box] {
                    // Changing the index from code does not emit activated, which Qt keeps for a
                    // choice made by the user. The signal is therefore emitted by hand with the
                    // same index.
                    box(app)->setCurrentIndex(2);
                    Q_EMIT box(app)->activated(2);
                },
                [&app] {
                    EXPECT_EQ(app.SessionState().settings.source, "peertube:https://framatube.org");
                    // No backend is held right after the change, so none made for the former
                    // source can answer the next search.
                    EXPECT_EQ(app.Searches().Backend(), nullptr);
                }};
    });
    // A second run in the same configuration folder: the source can only come from what the first
    // run wrote, as the variable is still unset.
    RunScript([&box](MainWindow& app) -> std::vector<std::function<void()>> {
        EXPECT_EQ(app.SessionState().settings.source, "peertube:https://framatube.org");
        EXPECT_EQ(box(app)->currentIndex(), 2);
        return {};
    });

    // This source is not among the five built-in ones, so the drop-down gets a sixth row for it at
    // index 5, labelled with host and port and without the scheme or the closing slash.
    setenv("KORVANA_SOURCE", "peertube:http://127.0.0.1:9/", 1);
    RunScript([&box](MainWindow& app) -> std::vector<std::function<void()>> {
        EXPECT_EQ(app.SessionState().settings.source, "peertube:http://127.0.0.1:9/");
        EXPECT_EQ(box(app)->currentIndex(), 5);
        EXPECT_EQ(box(app)->currentText(), QStringLiteral("PeerTube: 127.0.0.1:9"));
        return {};
    });
    // From here on LoadSettings is called directly, and the variable must not cover what the files
    // say.
    unsetenv("KORVANA_SOURCE");

    // The machine's defaults (as the package installs them) come before the user's own file.
    const std::string oldDirs =
        std::getenv("XDG_CONFIG_DIRS") ? std::getenv("XDG_CONFIG_DIRS") : "";
    const std::string system = tmp.path() + "system";
    std::filesystem::create_directories(system + "/korvana");
    std::ofstream(system + "/korvana/korvana.conf")
        << "[General]\nsource=peertube:https://sepiasearch.org\ncookies=browser:firefox\n";
    // Points the machine-wide layer at the folder just written. The two files are merged key by
    // key: source stands in both and the user's wins, cookies come from the machine's file.
    setenv("XDG_CONFIG_DIRS", system.c_str(), 1);
    const Settings layered = platform::LoadSettings();
    EXPECT_EQ(layered.source, "peertube:https://framatube.org");  // the user's choice
    EXPECT_EQ(layered.cookies, "browser:firefox");                // the machine's default
    // With the user's file gone, the machine's source shows through. That proves it was only
    // covered before, not overwritten.
    std::filesystem::remove(platform::SettingsFilePath());
    EXPECT_EQ(platform::LoadSettings().source, "peertube:https://sepiasearch.org");

    // The section header has no closing bracket and the next line starts with a byte that is not
    // valid UTF-8, so no key can be read from the file.
    std::ofstream(platform::SettingsFilePath(), std::ios::trunc) << "[General\n\xff\x00source==";
    // The machine's file has to leave the search path before the last check, as its source would
    // otherwise be found in place of the built-in default. An empty value counts as unset in the
    // XDG rules.
    setenv("XDG_CONFIG_DIRS", oldDirs.c_str(), 1);
    EXPECT_EQ(platform::LoadSettings().source, "api2");
}

// The settings dialog from the gear button: it shows yt-dlp's version and its age, keeps the
// cookies choice, and "Update the downloader" puts a newer yt-dlp (from a package index on
// loopback) into a private environment that is used from then on.
TEST(MainWindowTest, TheSettingsDialogKeepsCookiesAndUpdatesTheDownloader)
{
    TempDirScope tmp;
    // Serves a package index holding yt-dlp 2099.1.1, a version no real release reaches soon, so
    // the update is bound to find something newer. The server stops when this object goes at the
    // end of the test.
    LocalService index(KORVANA_PACKAGE_INDEX, {tmp.path() + "index", "2099.1.1"});
    setenv("KORVANA_PIP_INDEX",
           ("http://127.0.0.1:" + std::to_string(index.port()) + "/simple/").c_str(), 1);
    // Searched for anew at each call instead of kept as a pointer: it becomes null as soon as the
    // dialog has closed, so it also serves to tell whether the dialog is open.
    const auto dialog = [] {
        QWidget* modal = QApplication::activeModalWidget();
        return modal != nullptr && modal->objectName() == QStringLiteral("settings") ? modal
                                                                                     : nullptr;
    };
    // Uses dialog() unchecked, so it may be called only while the dialog is open.
    const auto child = [&dialog](const char* name) {
        return dialog()->findChild<QWidget*>(QLatin1String(name));
    };
    std::string log;
    RunScript(
        [&](MainWindow& app) -> std::vector<std::function<void()>> {
            // rfind with position 0 can match only at the start, so this is a test for the prefix.
            // The port behind it changes from run to run.
            EXPECT_EQ(app.SessionState().settings.packageIndex.rfind("http://127.0.0.1:", 0), 0u);
            return {
                [&app] {
                    // Start-up's version probe has answered: the dialog shows its version at once.
                    EXPECT_TRUE(QTest::qWaitFor(
                        [&app] { return app.SessionState().DownloaderVersion().has_value(); }));
                    // The version was waited for first, because the next step reads the label
                    // without waiting.
                    QTest::mouseClick(Find(&app, "settingsButton"), Qt::LeftButton);
                },
                [&] {
                    // ASSERT leaves only this step; the static_casts below rely on the dialog and
                    // on the widget types behind these names.
                    ASSERT_NE(dialog(), nullptr) << "the settings dialog is open";
                    EXPECT_EQ(static_cast<QLabel*>(child("version"))->text(),
                              QStringLiteral("2023.03.04 (too old for YouTube)"));
                    // The runtime is looked for beside the window; a yt-dlp this old is said
                    // to be the fault whatever it finds.
                    EXPECT_TRUE(QTest::qWaitFor(
                        [&] {
                            return static_cast<QLabel*>(child("youTube"))->text() ==
                                   QStringLiteral(
                                       "YouTube will not work fully with this yt-dlp: "
                                       "update the downloader.");
                        },
                        30000));
                    // Another interpreter typed in: its version is asked anew; then the update
                    // runs.
                    const std::function<void()> update = [&] {
                        // Index 1 is the cookies file, the same number that CookiesKind gives for
                        // a "file:" setting; the path then goes into the field beside it.
                        static_cast<QComboBox*>(child("cookiesKind"))->setCurrentIndex(1);
                        static_cast<QLineEdit*>(child("cookiesFile"))
                            ->setText(QStringLiteral("/home/a/cookies.txt"));
                        // Starts the update; everything after it waits for the result label, for
                        // up to a minute.
                        QTest::mouseClick(child("update"), Qt::LeftButton);
                        // The window's close request waits in the queue until the dialog is done.
                        WhenReady(
                            [&] {
                                // An empty label means there is no result yet. A text that names
                                // python3, as the message for a missing interpreter does, is not
                                // taken for the outcome of the update.
                                const QString said = static_cast<QLabel*>(child("result"))->text();
                                return !said.isEmpty() && !said.contains(QStringLiteral("python3"));
                            },
                            [&] {
                                // Copied out while the dialog is still open, as child() cannot be
                                // used after accept(). The string lives in the test body and is
                                // checked once the run is over.
                                log = static_cast<QPlainTextEdit*>(child("log"))
                                          ->toPlainText()
                                          .toStdString();
                                EXPECT_EQ(static_cast<QLabel*>(child("version"))->text(),
                                          QStringLiteral("2099.1.1"));
                                // Accepts directly instead of clicking OK, whose check refuses a
                                // cookies file that is not there. The path typed above need not
                                // exist.
                                static_cast<QDialog*>(dialog())->accept();
                                UserCloses(&app);
                            },
                            60000);
                    };
                    // The field's own text is remembered, so that the working interpreter can be
                    // put back without knowing its path.
                    auto* python = static_cast<QLineEdit*>(child("python"));
                    const QString was = python->text();
                    python->setText(QStringLiteral("/nonexistent/python3"));
                    // setText does not emit editingFinished, which Qt sends on Enter or when the
                    // field loses the focus, so it is sent by hand.
                    Q_EMIT python->editingFinished();
                    // Waiting for "not found" first is what proves that the new interpreter was
                    // asked. The label showed 2023.03.04 before, so the second wait alone could be
                    // met by the old text. The pointer, the old text and the update function are
                    // captured by copy, so that they outlive this step.
                    WhenReady(
                        [&] {
                            return static_cast<QLabel*>(child("version"))->text() ==
                                   QStringLiteral("not found");
                        },
                        [&, python, was, update] {
                            python->setText(was);
                            Q_EMIT python->editingFinished();
                            WhenReady(
                                [&] {
                                    return static_cast<QLabel*>(child("version"))->text() ==
                                           QStringLiteral("2023.03.04 (too old for YouTube)");
                                },
                                update);
                        });
                },
            };
        },
        "English (United States)", {}, true);
    // The line that pip prints on success, with the version from the loopback index; the whole log
    // is shown if it is missing.
    EXPECT_NE(log.find("Successfully installed yt-dlp-2099.1.1"), std::string::npos) << log;
    // Read back from disk, so it shows what was kept and not what the closed window had in memory.
    const Settings kept = platform::LoadSettings();
    EXPECT_EQ(kept.cookies, "file:/home/a/cookies.txt");
    // Only the end of the path is compared, as the part before it depends on the machine and the
    // user. It shows that the update also switched the interpreter to the private environment.
    EXPECT_TRUE(kept.python.ends_with("/korvana/yt-dlp/bin/python3")) << kept.python;
    // The index server ends with this test, so a later run must not be pointed at its port.
    unsetenv("KORVANA_PIP_INDEX");

    // The next run uses the new downloader and says its version.
    RunScript([](MainWindow& app) -> std::vector<std::function<void()>> {
        // The version is asked for in the background, so it has to be waited for; qWaitFor handles
        // events meanwhile, which lets the answer arrive.
        EXPECT_TRUE(
            QTest::qWaitFor([&app] { return app.SessionState().DownloaderVersion().has_value(); }));
        EXPECT_EQ(app.SessionState().DownloaderVersion(), "2099.1.1");
        EXPECT_EQ(app.SessionState().settings.cookies, "file:/home/a/cookies.txt");
        return {};
    });
}

// Without its interpreter (Python not installed yet) OK still keeps every other choice and
// the status line says what is missing; cookies that are not there are still refused.
TEST(MainWindowTest, OkWithoutTheInterpreterKeepsTheOtherChoicesAndSaysWhatIsMissing)
{
    TempDirScope tmp;
    const auto dialog = [] {
        QWidget* modal = QApplication::activeModalWidget();
        return modal != nullptr && modal->objectName() == QStringLiteral("settings") ? modal
                                                                                     : nullptr;
    };
    const auto child = [&dialog](const char* name) {
        return dialog()->findChild<QWidget*>(QLatin1String(name));
    };
    // Clicks the real button, so the dialog's own checks run. Calling accept() would go round
    // them.
    const auto ok = [&dialog] {
        dialog()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    };
    RunScript([&](MainWindow& app) -> std::vector<std::function<void()>> {
        return {
            [&app] { QTest::mouseClick(Find(&app, "settingsButton"), Qt::LeftButton); },
            [&] {
                ASSERT_NE(dialog(), nullptr);
                // Both the interpreter and the cookies file are missing at the first OK. The
                // dialog stays open and its result names the cookies, since a missing interpreter
                // alone does not hold it back.
                static_cast<QLineEdit*>(child("python"))
                    ->setText(QStringLiteral("/nonexistent/python3"));
                static_cast<QSpinBox*>(child("historyDays"))->setValue(30);
                static_cast<QComboBox*>(child("cookiesKind"))->setCurrentIndex(1);
                static_cast<QLineEdit*>(child("cookiesFile"))
                    ->setText(QString::fromStdString(tmp.path() + "gone.txt"));
                ok();
                ASSERT_NE(dialog(), nullptr) << "OK took a cookies file that is not there";
                EXPECT_EQ(static_cast<QLabel*>(child("result"))->text().toStdString(),
                          app.SessionState().text[Text::FailCookiesMissing]);
                // Index 0 is "no cookies". That takes away the only thing OK refuses here, while
                // the interpreter is still missing.
                static_cast<QComboBox*>(child("cookiesKind"))->setCurrentIndex(0);
                ok();
                // A null dialog means it has closed, so the choice was taken.
                EXPECT_EQ(dialog(), nullptr) << "OK refused a choice without its interpreter";
            },
            [&app] {
                EXPECT_EQ(app.StatusText(),
                          "The downloader's interpreter /nonexistent/python3 was "
                          "not found: choose another one in the settings.");
            },
        };
    });
    // The missing interpreter is kept as typed, next to the other choices, so installing Python at
    // that path later needs no new visit to the settings.
    const Settings kept = platform::LoadSettings();
    EXPECT_EQ(kept.historyDays, 30);
    EXPECT_EQ(kept.python, "/nonexistent/python3");
}

// The main window comes back at the size it was closed at.
TEST(MainWindowTest, TheWindowSizeIsKeptForTheNextRun)
{
    TempDirScope tmp;
    RunScript([](MainWindow& app) -> std::vector<std::function<void()>> {
        // 700x650 lies above the minimum of 600x450 and differs from the built-in 800x600 in both
        // directions, so neither clamping nor the default can pass for the kept size.
        return {[&app] { ResizeInner(app, 700, 650); }};
    });
    // Checked in the body: the kept size must be there at build, before any step runs.
    RunScript([](MainWindow& app) -> std::vector<std::function<void()>> {
        EXPECT_EQ(app.width(), 700);
        EXPECT_EQ(app.height(), 650);
        return {};
    });
}

TEST(SettingsDialogTest, CookiesAndVersionTexts)
{
    for (const std::string setting :
         {"", "file:/a b/c.txt", "browser:firefox", "browser:chromium", "browser:chrome"}) {
        // A round trip: the setting is split into its kind and file and put together again. Only
        // kind 1 has a file, and substr(5) drops "file:", so "file:/a b/c.txt" gives "/a b/c.txt".
        // The condition is also needed for the empty setting, on which substr(5) would throw.
        const int kind = CookiesKind(setting);
        EXPECT_EQ(CookiesSetting(kind, kind == 1 ? setting.substr(5) : ""), setting) << setting;
    }
    // A browser that is not offered falls back to kind 0, the same as no cookies.
    EXPECT_EQ(CookiesKind("browser:lynx"), 0);
    EXPECT_EQ(CookiesSetting(1, ""), "");  // a file choice without a file is none
    const UiText german(Language::German);
    // Versions of yt-dlp are dates. An old one gets the remark in brackets, a new enough one
    // stands alone, and an empty one means that no version could be had.
    EXPECT_EQ(VersionText("2023.03.04", german), "2023.03.04 (zu alt für YouTube)");
    EXPECT_EQ(VersionText("2025.11.12", german), "2025.11.12");
    EXPECT_EQ(VersionText("", german), "nicht gefunden");
}

// YouTube works fully only with a yt-dlp new enough and a JavaScript runtime; else the fix.
TEST(SettingsDialogTest, RuntimeAndYouTubeTexts)
{
    const UiText english(Language::English);
    const UiText german(Language::German);
    const JsRuntime node{"node", "22.3.0", "/usr/bin/node"};
    EXPECT_EQ(RuntimeText(node, german),
              "yt-dlp löst die Aufgaben von YouTube mit node 22.3.0 (/usr/bin/node).");
    EXPECT_EQ(RuntimeText(std::nullopt, english),
              "No JavaScript runtime is found (deno 2, node 20 or bun).");
    struct Case {
        const char* version;
        std::optional<JsRuntime> runtime;
        const char* said;
    };
    // The version is judged before the runtime: the last case has neither and is told about
    // yt-dlp. The limit lies between 2025.11.11, too old even with node, and 2025.11.12, which is
    // enough. An empty version counts as too old.
    for (const Case& c :
         {Case{"2025.11.12", node, "YouTube works fully."},
          Case{"2025.11.12", std::nullopt,
               "YouTube will not work fully without a JavaScript runtime: update the downloader."},
          Case{"2025.11.11", node,
               "YouTube will not work fully with this yt-dlp: update the downloader."},
          Case{"", std::nullopt,
               "YouTube will not work fully with this yt-dlp: update the downloader."}}) {
        EXPECT_EQ(YouTubeText(c.version, c.runtime, english), c.said) << c.version;
    }
    EXPECT_EQ(YouTubeText("2025.11.12", node, german), "YouTube funktioniert vollständig.");
}

// "Save downloads in" is off unless ticked with a folder; the folder is kept with one slash.
TEST(SettingsDialogTest, TheSaveFolderIsKeptOnlyWhenTickedWithAFolder)
{
    const struct {
        bool on;
        const char* folder;
        const char* kept;
    } cases[] = {
        {false, "/home/a/Videos", ""},
        {true, "", ""},
        {true, "/home/a/Videos", "/home/a/Videos/"},
        {true, "/home/a/V//", "/home/a/V/"},
        {true, "/", "/"},
        {true, "C:/Users/a/", "C:/Users/a/"},
    };
    for (const auto& c : cases) {
        // The folder counts only when ticked and not empty. The result ends in exactly one slash:
        // "/home/a/V//" loses one, "/home/a/Videos" gains one, and "/" stays as it is.
        EXPECT_EQ(SaveFolderSetting(c.on, c.folder), c.kept) << c.on << " " << c.folder;
    }
    const UiText en(Language::English);
    // One round starts unticked and one ticked, so that both directions of the switch are tried
    // below.
    for (const std::string kept : {"", "/home/a/Videos/"}) {
        // The dialog is never shown; Chosen() is read from its widgets directly. The choice is
        // filled by position, with cookies first, the interpreter second and the save folder
        // fifth; the fields after that keep their defaults.
        SettingsDialog dialog(nullptr, en, {"", "/usr/bin/python3", {}, 7, kept}, "2025.01.02", "",
                              "");
        auto* tick = dialog.findChild<QCheckBox*>(QStringLiteral("saveIn"));
        ASSERT_NE(tick, nullptr);
        EXPECT_EQ(tick->isChecked(), !kept.empty());
        EXPECT_EQ(dialog.Chosen().saveFolder, kept);
        // Turns the tick over and types another folder. Starting unticked, "/srv/v" is now kept as
        // "/srv/v/"; starting ticked, the folder is dropped although the field holds a text.
        tick->setChecked(!tick->isChecked());
        dialog.findChild<QLineEdit*>(QStringLiteral("saveFolder"))
            ->setText(QStringLiteral("/srv/v"));
        EXPECT_EQ(dialog.Chosen().saveFolder, kept.empty() ? "/srv/v/" : "");
    }
    // The archive: Korvana's own when empty, else the user's file, as typed.
    DownloaderChoice choice{"", "/usr/bin/python3", {}, 7, "", "/home/a/yt.txt", 720};
    SettingsDialog dialog(nullptr, en, choice, "2025.01.02", "", "");
    // The highest resolution: the one kept is shown, any other chosen is kept.
    auto* resolution = dialog.findChild<QComboBox*>(QStringLiteral("maxResolution"));
    ASSERT_NE(resolution, nullptr);
    EXPECT_EQ(resolution->currentText().toStdString(), "720p");
    EXPECT_EQ(resolution->itemText(0).toStdString(), "Any");
    // findText gives -1 for a text that is not in the list, which would leave nothing selected, so
    // 1080p has to be among the rows.
    resolution->setCurrentIndex(resolution->findText(QStringLiteral("1080p")));
    EXPECT_EQ(dialog.Chosen().maxResolution, 1080);
    auto* archive = dialog.findChild<QLineEdit*>(QStringLiteral("archiveFile"));
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(dialog.Chosen().archive, "/home/a/yt.txt");
    // Blanks alone count as no file, which brings back Korvana's own archive.
    archive->setText(QStringLiteral("  "));
    EXPECT_EQ(dialog.Chosen().archive, "");
    Settings settings;
    // With no archive set, the list options name a file called archive.txt. Only the name is
    // compared, as the folder depends on the machine.
    EXPECT_EQ(platform::FileNamePart(ListOptionsFor(settings, "", {}).archiveFile), "archive.txt");
    settings.archive = "/home/a/yt.txt";
    EXPECT_EQ(ListOptionsFor(settings, "", {}).archiveFile, "/home/a/yt.txt");
}

TEST(SettingsDialogTest, OkRefusesAnInterpreterOrCookiesThatAreNotThere)
{
    TempDirScope tmp;
    // A made-up home, handed to ChoiceProblem as an argument, so the result does not depend on the
    // browsers of whoever runs the test.
    const std::string home = tmp.path() + "home";
    std::filesystem::create_directories(home + "/.mozilla/firefox/abc.default");
    // The content is no real database, so the check can only go by the file being there.
    std::ofstream(home + "/.mozilla/firefox/abc.default/cookies.sqlite") << "x";
    // The Chromium profile gets a folder but no cookies file, and Chrome gets no folder at all;
    // both must be refused with the same message.
    std::filesystem::create_directories(home + "/.config/chromium/Default");
    std::ofstream(tmp.path() + "cookies.txt") << "# Netscape HTTP Cookie File\n";
    const UiText en(Language::English);
    const std::string noCookies = en[Text::FailCookiesMissing];
    struct Case {
        std::string python;
        std::string cookies;
        std::string problem;
    };
    // A bare "python3" passes, so a name without a folder is looked up in the search path.
    // /etc/passwd exists but cannot be executed, and is refused like a path that is not there. The
    // accepted cases need a /usr/bin/python3 on the machine.
    const Case cases[] = {
        {"/usr/bin/python3", "", ""},
        {"python3", "browser:firefox", ""},
        {"/usr/bin/python3", "file:" + tmp.path() + "cookies.txt", ""},
        {"/nonexistent/python3", "",
         "The downloader's interpreter /nonexistent/python3 was not found: choose another one in "
         "the settings."},
        {"/etc/passwd", "", Filled(en[Text::FailNoInterpreter], {"/etc/passwd"})},
        {"/usr/bin/python3", "file:" + tmp.path() + "gone.txt", noCookies},
        {"/usr/bin/python3", "browser:chromium", noCookies},  // a profile, but no cookies
        {"/usr/bin/python3", "browser:chrome", noCookies},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChoiceProblem(en, {c.cookies, c.python, {}, 7, {}}, home), c.problem)
            << c.python << " " << c.cookies;
    }
}

// Run by main_window_scaled_test on a screen that a scale factor of 2 makes 640x512 (and
// passing trivially on a larger one): the whole window, frame included, is on the screen.
TEST(MainWindowTest, TheWindowStaysWhollyOnASmallScreen)
{
    TempDirScope tmp;
    RunScript([](MainWindow& app) -> std::vector<std::function<void()>> {
        // Checked in a step and not in the body, because on X11 the frame's size is known only
        // after the window manager has decorated the window.
        return {[&app] {
            const QWidget* window = &app;
            const QRect frame = window->frameGeometry();
            const QRect area = window->screen()->availableGeometry();
            EXPECT_TRUE(area.contains(frame))
                << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        }};
    });
}

// The main window lies wholly on the screen's available area, frame included.
TEST(MainWindowTest, TheWindowIsKeptOnTheAvailableArea)
{
    struct Case {
        Rect asked;
        Rect area;
        Rect fitted;
    };
    const Case cases[] = {
        // Fits: stays as asked.
        {{560, 212, 800, 600}, {0, 0, 1920, 1080}, {560, 212, 800, 600}},
        // A scale factor of 2 on 1280x1024 leaves 640x512 (less a 24-pixel panel): smaller,
        // down to the minimum, and moved in.
        {{-80, -44, 800, 600}, {0, 24, 640, 488}, {0, 24, 632, 456}},
        // Partly off to the right and below: moved in, size kept.
        {{1500, 900, 800, 600}, {0, 0, 1920, 1080}, {1112, 448, 800, 600}},
        // A kept size larger than the screen: made to fit.
        {{0, 0, 5000, 5000}, {0, 0, 1280, 1024}, {0, 0, 1272, 992}},
    };
    for (const Case& c : cases) {
        // 8 and 32 are what the frame adds to width and height. In the second case 640 - 8 = 632
        // and 488 - 32 = 456; in the third the window moves to 1920 - 808 = 1112 and 1080 - 632 =
        // 448. The position is that of the frame, the size that of the window inside it.
        EXPECT_EQ(FitInArea(c.asked, c.area, 8, 32), c.fitted)
            << c.asked.x << "," << c.asked.y << " " << c.asked.width << "x" << c.asked.height;
    }
}

TEST(SourceChoiceTest, KnownSourcesAndTheUsersOwn)
{
    const auto english = SourceChoices("api2", Language::English);
    // ASSERT, as the lines below index into the list.
    ASSERT_EQ(english.size(), 5u);
    EXPECT_EQ(english[3].source, "youtube");
    EXPECT_EQ(english[4].source, "links");
    EXPECT_EQ(english[0].label, "Tag search (api2)");
    EXPECT_EQ(english[1].source, "peertube:https://sepiasearch.org");
    EXPECT_EQ(SourceChoices("peertube:https://sepiasearch.org", Language::German)[1].label,
              "PeerTube: alle (SepiaSearch)");
    // A source that is not built in becomes a sixth row, labelled with the bare host.
    const auto own = SourceChoices("peertube:https://tube.example.org/", Language::English);
    ASSERT_EQ(own.size(), 6u);
    EXPECT_EQ(own[5].label, "PeerTube: tube.example.org");
    EXPECT_EQ(ChoiceIndex(own, "peertube:https://tube.example.org/"), 5);
    // An unknown source gives row 0, so the drop-down has a row to show in any case.
    EXPECT_EQ(ChoiceIndex(own, "nothing"), 0);
    // A listed link's row names its site, or the links themselves for a page of no site's own.
    EXPECT_EQ(SourceLabel("link:Youtube", Language::English), "YouTube");
    EXPECT_EQ(SourceLabel("link:Vimeo", Language::English), "Vimeo");
    EXPECT_EQ(SourceLabel("link:HTML5MediaEmbed", Language::German), "Links (jede Seite)");
}

// Addresses come in by a start's --add, Ctrl+V outside a text field, a drop on the window (on
// the search field a drop replaces the words) and a korvana: address a later start hands
// over; each is listed as links whatever the source, and what is no address is refused.
TEST(MainWindowTest, EveryWayInListsAddressesAsLinks)
{
    TempDirScope tmp;
    // One local server answers for the channel, the account and the playlist; its port is free at
    // the time, so the addresses are put together at run time.
    LocalService service({"--catalog", KORVANA_CATALOG});
    const std::string base = "http://" + service.host();
    const std::string channel = base + "/c/demo_channel";
    const std::string account = base + "/a/demo";
    const std::string playlist = base + "/w/p/5f4a1c2e-8b3d-4e6f-9a7b-1c2d3e4f5a6b";
    const auto field = [](MainWindow& app) { return Find<QLineEdit>(&app, "searchField"); };
    const auto status = [](MainWindow& app) {
        return Find<QLabel>(&app, "statusText")->text().toStdString();
    };
    // Each stage waits for the listing of its words, checks it, and hands in the next.
    struct Stage {
        std::string words;
        std::function<void(MainWindow&)> check;
    };
    // The words of the first stage come from the --add parameter of the run. After that the check
    // of each stage but the last hands in the words the next stage waits for, so the order of the
    // entries is part of the test.
    std::vector<Stage> stages = {
        {channel,
         [&](MainWindow& app) {
             EXPECT_EQ(app.SessionState().settings.source, "api2");
             EXPECT_EQ(app.List()->model()->rowCount(), 12);
             // The copied text ends in a newline, yet the next stage waits for the address without
             // it, so the intake must trim what it takes.
             QApplication::clipboard()->setText(QString::fromStdString(account + "\n"));
             // The search field has the focus at build, and pasting there belongs to the field
             // itself. The focus has to leave it before the action can list the address.
             app.List()->setFocus();
             Find<QAction>(&app, "pasteLinksAction")->trigger();
         }},
        {account,
         [&](MainWindow& app) {
             EXPECT_EQ(field(app)->text().toStdString(), account);
             // Drops, as the window's filter hands them on (a synthetic drop event finds no
             // drag under way and is never delivered).
             field(app)->setText(QStringLiteral("sea"));
             LinkIntake* intake = app.findChild<LinkIntake*>();
             // The first argument says whether the drop fell on the search field. With true the
             // text takes the place of "sea"; with false, below, the playlist's address is listed.
             intake->Dropped(true, QStringLiteral("cats"));
             EXPECT_EQ(field(app)->text(), QStringLiteral("cats"));
             intake->Dropped(false, QString::fromStdString(playlist));
         }},
        {playlist,
         [&](MainWindow& app) {
             EXPECT_NE(status(app).find("1 video gone"), std::string::npos) << status(app);
             // Plays the part of a second start that hands its parameters to the window already
             // open.
             app.TakeLaterStart({"korvana:file:///etc/passwd"});
         }},
        {"korvana:file:///etc/passwd",
         [&](MainWindow& app) {
             // A refused address still becomes the words of the search, which is why this stage is
             // reached at all, and the list is not emptied.
             EXPECT_NE(status(app).find("is no web address"), std::string::npos) << status(app);
             EXPECT_EQ(app.List()->model()->rowCount(), 12);
             // Watching the clipboard, once chosen: addresses copied are listed, words are not.
             app.SessionState().settings.watchClipboard = true;
             QApplication::clipboard()->setText(QStringLiteral("cats"));
             // The added "?copied" makes the address unlike the account listed before, so only
             // this copy can meet the wait of the last stage.
             QApplication::clipboard()->setText(QString::fromStdString(account + "?copied"));
         }},
        {account + "?copied", [&](MainWindow& app) { UserCloses(&app); }},
    };
    // A std::function, because the function has to name itself to go on to the next stage. It is
    // captured by reference and lives in the test body until RunScript returns; the index is
    // copied, as each stage has its own.
    std::function<void(MainWindow&, std::size_t)> next = [&](MainWindow& app, std::size_t i) {
        WhenReady(
            [&app, &stages, i] {
                // The words must match as well: a finished search alone would be true at once,
                // from the stage before.
                return !app.Searches().Running() && app.Searches().Words() == stages[i].words;
            },
            [&app, &stages, &next, &status, i] {
                EXPECT_FALSE(app.Searches().Running()) << stages[i].words;
                // The korvana: stage is meant to fail, so only the others must be without an
                // error.
                if (stages[i].words.rfind("korvana:", 0) != 0) {
                    EXPECT_FALSE(app.Searches().LastError().Failed()) << status(app);
                }
                stages[i].check(app);
                if (i + 1 < stages.size()) {
                    next(app, i + 1);
                }
            });
    };
    RunScript(
        [&](MainWindow& app) -> std::vector<std::function<void()>> {
            // The single step only starts the chain and returns at once. The run is therefore told
            // that it closes itself, which the last stage does.
            return {[&] { next(app, 0); }};
        },
        "English (United States)", {"--add", channel}, true);
}

// Ctrl+D follows the search listed: its rows count as seen and the star says it is followed.
// At the next start, its new videos (as a check left them) are counted on the star and drawn
// bold when the popup lists the follow; once listed they are no longer counted.
TEST(MainWindowTest, AFollowedSearchIsKeptCountedAndItsNewRowsBold)
{
    TempDirScope tmp;
    LocalService service({"--catalog", KORVANA_CATALOG});
    setenv("KORVANA_SOURCE", ("peertube:http://" + service.host()).c_str(), 1);
    const std::string file = FollowsFile();
    // Starts without follows; removing a file that is not there is no error.
    std::filesystem::remove(file);
    const auto field = [](MainWindow& app) { return Find<QLineEdit>(&app, "searchField"); };
    // Filled in the first run and used in the second, so it lives outside both.
    std::vector<std::string> listed;
    RunScript(
        [&](MainWindow& app) -> std::vector<std::function<void()>> {
            return {[&] {
                field(app)->setText(QStringLiteral("cats"));
                app.RunSearch();
                WhenReady([&] { return !app.Searches().Running(); },
                          [&] {
                              Find<QAction>(&app, "followSearchAction")->trigger();
                              // The dialog is still open when trigger() returns, so it can be
                              // found among the window's children and accepted from here.
                              auto* dialog = app.findChild<FollowDialog*>();
                              // A reference to the live list, so the follow added by accept()
                              // below shows up in it.
                              const FollowList& follows = app.Follows().Follows();
                              if (dialog != nullptr) {
                                  dialog->accept();
                              }
                              // Reports by hand and closes the window. An ASSERT would only leave
                              // this function, and as the run closes itself, nothing else would
                              // end it.
                              if (app.Results().rowCount() < 2 || follows.Follows().size() != 1) {
                                  ADD_FAILURE() << app.Results().rowCount() << " rows, dialog "
                                                << (dialog != nullptr) << ": " << app.StatusText();
                                  UserCloses(&app);
                                  return;
                              }
                              EXPECT_EQ(follows.Follows()[0].name, "cats");
                              for (int row = 0; row < app.Results().rowCount(); ++row) {
                                  listed.emplace_back(app.Results().Record(row).id);
                              }
                              // Following marks the rows already listed as seen, so none of them
                              // counts as new at the next check.
                              EXPECT_EQ(follows.Follows()[0].seen, SeenIds(listed));
                              // Followed already: a second Ctrl+D says so and asks nothing.
                              Find<QAction>(&app, "followSearchAction")->trigger();
                              // The one dialog found is the one accepted above, which is still a
                              // child of the window. A second would mean that the question was
                              // asked again.
                              EXPECT_EQ(app.findChildren<FollowDialog*>().size(), 1U);
                              UserCloses(&app);
                          });
            }};
        },
        "English (United States)", {}, true);
    // The second id is used below, outside the run, so there must be at least two.
    ASSERT_GE(listed.size(), 2U);

    // As a check would have left it: one video new.
    FollowsRead read = ReadFollows(file, 0);
    ASSERT_EQ(read.follows.size(), 1U);
    // The second video and not the first, so that bold text on the wrong row would be noticed.
    read.follows[0].fresh = {listed[1]};
    int error = 0;
    ASSERT_TRUE(WriteFollows(file, read.follows, error));
    RunScript(
        [&](MainWindow& app) -> std::vector<std::function<void()>> {
            return {[&] {
                // The count comes from the follows file written above, which the window has to
                // have read first.
                WhenReady([&] { return app.Follows().Follows().FreshCount() == 1; },
                          [&] {
                              Find<QAction>(&app, "followsAction")->trigger();
                              FollowsPopup* popup = app.Follows().Popup();
                              if (popup == nullptr) {
                                  ADD_FAILURE() << "no popup";
                                  UserCloses(&app);
                                  return;
                              }
                              EXPECT_TRUE(popup->isVisible());
                              // Sends the popup's signal as a choice of this follow would, without
                              // depending on where its row is drawn.
                              Q_EMIT popup->listAsked(read.follows[0].id);
                              WhenReady(
                                  [&] {
                                      // No search is running before the listing starts either, so
                                      // the row count is needed to tell "not begun" from "done".
                                      return !app.Searches().Running() &&
                                             app.Results().rowCount() >= 2;
                                  },
                                  [&] {
                                      const ResultModel& rows = app.Results();
                                      std::vector<std::string> bold;
                                      for (int row = 0; row < rows.rowCount(); ++row) {
                                          if (rows.data(rows.index(row, 0), kFreshRole).toBool()) {
                                              bold.emplace_back(rows.Record(row).id);
                                          }
                                      }
                                      // The row stays marked after the follow has been listed,
                                      // while the count for the star has already gone to zero.
                                      EXPECT_EQ(bold, std::vector<std::string>{listed[1]});
                                      EXPECT_EQ(app.Follows().Follows().FreshCount(), 0U);
                                      // Unfollow asks first: No keeps it, Yes ends it.
                                      const std::string id = read.follows[0].id;
                                      const auto answer =
                                          [&app, &id](QMessageBox::StandardButton button) {
                                              // The question does not block: Unfollow returns with
                                              // the message box open, and its button is clicked
                                              // from here. The ASSERT below leaves only this
                                              // lambda.
                                              app.Follows().Unfollow(id);
                                              // The newest: one answered may not be gone yet.
                                              const auto asked = app.findChildren<QMessageBox*>(
                                                  QStringLiteral("unfollowQuestion"));
                                              ASSERT_FALSE(asked.isEmpty());
                                              // The boxes come in the order they were created, so
                                              // the last one is the question just asked.
                                              asked.back()->button(button)->click();
                                          };
                                      answer(QMessageBox::No);
                                      EXPECT_EQ(app.Follows().Follows().Follows().size(), 1U);
                                      answer(QMessageBox::Yes);
                                      EXPECT_TRUE(app.Follows().Follows().Follows().empty());
                                      UserCloses(&app);
                                  });
                          });
            }};
        },
        "English (United States)", {}, true);
    // Reads the file again, to show that the answer Yes was also written to disk.
    EXPECT_TRUE(ReadFollows(file, 0).follows.empty());
    std::filesystem::remove(file);
    // Later tests expect the default source, and the service of this one is about to stop.
    unsetenv("KORVANA_SOURCE");
}

TEST(LinkIntakeTest, AStartHandsOverItsAddressesAndNoAccount)
{
    using P = std::vector<std::string>;
    // Several addresses are joined with a newline, one to a line.
    EXPECT_EQ(LinksOfParameters({"--add", "https://a.example/1", "https://b.example/2"}),
              "https://a.example/1\nhttps://b.example/2");
    EXPECT_EQ(LinksOfParameters({"korvana:https://a.example/1"}), "korvana:https://a.example/1");
    // An --add without an address gives an empty text and not nullopt. Nullopt means that the
    // parameters are no links at all, as with a user name and password.
    EXPECT_EQ(LinksOfParameters({"--add"}), "");
    EXPECT_EQ(LinksOfParameters({"user", "password"}), std::nullopt);
    // The same parameters go through both readers, so the account reader must not take "--add" for
    // a user name.
    EXPECT_EQ(AccountFromParameters(P{"--add", "https://a.example/1"}).user, "");
    EXPECT_EQ(AccountFromParameters(P{"user", "password"}).user, "user");
}

TEST(MainWindowTest, TheWindowStopsAtItsMinimumSize)
{
    TempDirScope tmp;
    RunScript([](MainWindow& app) -> std::vector<std::function<void()>> {
        return {
            [&app] { ResizeInner(app, 300, 200); },
            [&app] {
                // The request for 300x200 ends at the minimum of 600x450. The same differences
                // hold as at other sizes: 600 - 473 = 127 for the search field, 450 - 85 = 365 for
                // the list, and (600 - 573) / 2 = 13.5, rounded to 14, for the login row.
                EXPECT_EQ(app.width(), 600);
                EXPECT_EQ(app.height(), 450);
                ExpectRects(app,
                            {{"searchField", {226, 5, 127, 20}},
                             {"clearButton", {503, 4, 95, 22}},
                             {"resultList", {3, 30, 594, 365}},
                             {"loginToggle", {14, 401, 100, 20}}},
                            "at the minimum");
            },
        };
    });
}

TEST(MainWindowTest, MinimisingAndRestoringGivesTheLayoutBack)
{
    TempDirScope tmp;
    std::vector<std::pair<const char*, Rect>> before;
    RunScript([&before](MainWindow& app) -> std::vector<std::function<void()>> {
        return {
            [&app] { ResizeInner(app, 850, 650); },
            [&app, &before] {
                // The rectangles are taken from the window itself, after the resize has been
                // handled, so the test asks only that they stay the same and not what they are.
                for (const char* c : {"searchField", "searchButton", "clearButton", "resultList",
                                      "loginToggle", "passwordField"}) {
                    before.emplace_back(c, RectOf(app, c));
                }
                app.showMinimized();
            },
            [&app, &before] {
                // The layout must already be unchanged while minimised, not only after the window
                // has come back.
                ExpectRects(app, before, "minimised");
                app.showNormal();
            },
            [&app, &before] { ExpectRects(app, before, "restored"); },
        };
    });
}

TEST(MainWindowTest, TabWalksTheControlsInCreationOrder)
{
    TempDirScope tmp;
    std::vector<std::string> order;
    // Started with an account, as a user name and a password are read from the parameters; the two
    // login fields are part of the walk expected below.
    RunScript(
        [&order](MainWindow& app) -> std::vector<std::function<void()>> {
            app.activateWindow();
            return {[&app, &order] {
                // Needed before the first key: without an active window QApplication::focusWidget
                // is null, and it is used unchecked below.
                EXPECT_TRUE(QTest::qWaitForWindowActive(&app));
                Find(&app, "searchField")->setFocus();
                order.push_back(QApplication::focusWidget()->objectName().toStdString());
                // Seven presses and the starting field give eight names. Each key goes to whatever
                // has the focus at that moment, as it would from a keyboard.
                for (int i = 0; i < 7; ++i) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                    order.push_back(QApplication::focusWidget()->objectName().toStdString());
                }
            }};
        },
        "English", {"user", "password"});
    // The last press leads from the password field to the source drop-down, which comes after the
    // login row although it stands first in the top row.
    const std::vector<std::string> expected = {"searchField",   "searchButton", "clearButton",
                                               "resultList",    "loginToggle",  "userField",
                                               "passwordField", "sourceChoice"};
    EXPECT_EQ(order, expected);
}
