// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/beside.h"
#include "platform/settings.h"
#include "platform/yt_dlp.h"
#include "shell/ui_text.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QPushButton;
struct UpdateResult;

/// What the settings dialog decides.
struct DownloaderChoice {
    std::string cookies;  ///< as Settings::cookies
    std::string python;   ///< the downloader's interpreter
    DownloadMode downloads;
    int historyDays = 7;
    std::string saveFolder;    ///< as Settings::saveFolder: empty to ask for each download
    std::string archive = {};  ///< as Settings::archive: empty for Korvana's own
    int maxResolution = 0;     ///< as Settings::maxResolution: 0 for any
    MediaExtras extras = {};   ///< as Settings::extras
    bool watchClipboard = false;
    int followHours = 6;
    bool operator==(const DownloaderChoice&) const = default;
};

/// What the settings choose now, as the dialog shows it.
DownloaderChoice ChoiceOf(const Settings& settings);

/// The interpreter the downloader update starts from: the system's when the one in use is
/// Korvana's own environment (a new environment is never made from inside an old one).
std::string BasePython(const std::string& python, const std::string& privateFolder);

/// "2023.03.04 (too old for YouTube)", "2025.11.12", or "not found", in the interface language.
std::string VersionText(const std::string& version, const UiText& text);

/// The JavaScript runtime yt-dlp takes, or that there is none, in a sentence.
std::string RuntimeText(const std::optional<JsRuntime>& runtime, const UiText& text);
/// Whether YouTube works fully (yt-dlp new enough and a runtime there), in a sentence with the
/// fix when it does not.
std::string YouTubeText(const std::string& version, const std::optional<JsRuntime>& runtime,
                        const UiText& text);

/// The cookies choice, how it is kept, and how the dialog shows it: kinds 0 none, 1 a file,
/// 2..4 firefox, chromium, chrome.
std::string CookiesSetting(int kind, const std::string& file);
int CookiesKind(const std::string& setting);

/// The save folder setting of the dialog's row: the folder with one slash at its end when the
/// row is ticked and names one; empty (ask each time) otherwise.
std::string SaveFolderSetting(bool on, std::string folder);

/// What is wrong with a choice, in a sentence for the user, or empty: an interpreter that
/// cannot be run, a cookies file that cannot be read, a browser whose cookies are not there.
std::string ChoiceProblem(const UiText& text, const DownloaderChoice& choice,
                          const std::string& home);
/// The part of ChoiceProblem that OK refuses a choice for: the cookies'. A missing
/// interpreter is said but taken, so that the other choices are not lost while Python is
/// still to be installed.
std::string CookiesProblem(const UiText& text, const std::string& cookies, const std::string& home);

/// The settings dialog: cookies, the downloader's interpreter, its yt-dlp version, the
/// JavaScript runtime and whether YouTube works fully, and "Update the downloader", which puts the
/// newest yt-dlp into a private environment and shows pip's progress as it runs.
class SettingsDialog final : public QDialog {
public:
    SettingsDialog(QWidget* parent, const UiText& text, const DownloaderChoice& choice,
                   std::string version, std::string basePython, std::string packageIndex);
    ~SettingsDialog() override;

    DownloaderChoice Chosen() const;
    /// Asks the interpreter shown for its yt-dlp version anew, beside the dialog.
    void AskVersion();
    /// The yt-dlp version of the interpreter chosen, as far as known.
    const std::string& Version() const { return m_version; }
    /// The interpreter of an update that succeeded in this dialog, or empty.
    const std::string& UpdatedPython() const { return m_updatedPython; }
    /// What the choice taken with OK lacks (its interpreter), in a sentence, or empty.
    const std::string& Missing() const { return m_missing; }
    /// "Clear search history" runs clear at once (not only on OK: the history is no setting);
    /// without one the button stays disabled.
    void OfferClearHistory(std::function<void()> clear);

protected:
    /// The sentences take the lines they need once the dialog has its width.
    void showEvent(QShowEvent* event) override;

private:
    void StartUpdate();
    void UpdateEnded(const UpdateResult& result, const std::string& failure);
    void ShowCookiesKind(int kind);
    /// Asks the interpreter now shown for its yt-dlp version, beside the dialog.
    void ProbeVersion();
    /// Looks for the JavaScript runtime that python's yt-dlp takes, beside the dialog.
    void ProbeRuntime(const std::string& python);
    /// Says in the YouTube row what the version and the runtime mean, once both are known.
    void ShowYouTube();
    /// OK: accepts a choice whose cookies are there; else says what is wrong and stays.
    void CheckAndAccept();

    const UiText& m_text;
    std::string m_version;
    std::string m_basePython;
    std::string m_packageIndex;
    std::string m_updatedPython;
    std::string m_missing;
    QComboBox* m_cookiesKind = nullptr;
    QComboBox* m_downloadMode = nullptr;
    QSpinBox* m_parallel = nullptr;
    QSpinBox* m_historyDays = nullptr;
    QComboBox* m_maxResolution = nullptr;
    QLineEdit* m_subtitles = nullptr;
    QCheckBox* m_automaticSubtitles = nullptr;
    QCheckBox* m_subtitlesBeside = nullptr;
    QCheckBox* m_embedMetadata = nullptr;
    QCheckBox* m_watchClipboard = nullptr;
    QSpinBox* m_followHours = nullptr;
    QCheckBox* m_saveIn = nullptr;
    QLineEdit* m_saveFolder = nullptr;
    QLineEdit* m_archive = nullptr;
    QLineEdit* m_cookiesFile = nullptr;
    QPushButton* m_browse = nullptr;
    QLineEdit* m_python = nullptr;
    QLabel* m_versionLabel = nullptr;
    QLabel* m_runtimeLabel = nullptr;
    QLabel* m_youTubeLabel = nullptr;
    QPushButton* m_update = nullptr;
    QPushButton* m_clearHistory = nullptr;
    std::function<void()> m_clearHistoryCall;
    QPlainTextEdit* m_log = nullptr;
    QLabel* m_result = nullptr;
    beside::Task m_worker;        ///< the downloader's update
    beside::Task m_probe;         ///< the version of the interpreter shown
    beside::Task m_runtimeProbe;  ///< the JavaScript runtime of the interpreter shown
    std::string m_probed;         ///< the interpreter whose version is shown or asked for
    bool m_versionKnown = true;
    bool m_runtimeKnown = false;
    std::optional<JsRuntime> m_runtime;
};
