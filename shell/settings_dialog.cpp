// SPDX-License-Identifier: MIT
#include "shell/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "download/downloader_tools.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/qt_text.h"
#include "platform/settings.h"
#include "platform/yt_dlp.h"
#include "shell/status_text.h"

// Carries the downloader's settings into a dialog and back out as a DownloaderChoice, and checks
// them on the way. The constructor fills the controls, and Chosen reads them again when OK is
// pressed; CheckAndAccept then either keeps the dialog open with a reason or accepts. Meanwhile
// two probes ask the interpreter for its yt-dlp version and its JavaScript runtime, and
// ShowYouTube joins their answers into one sentence once both are known. An update runs beside the
// dialog as well, and a successful one replaces the interpreter and both answers. The free
// functions turn settings into texts or control states without touching the dialog.
DownloaderChoice ChoiceOf(const Settings& settings)
{
    return {settings.cookies,       settings.python,     settings.downloads,
            settings.historyDays,   settings.saveFolder, settings.archive,
            settings.maxResolution, settings.extras,     settings.watchClipboard,
            settings.followHours};
}

// The slash is part of the prefix so that a neighbouring folder does not match: with /data/env as
// the private folder, /data/env/bin/python gives the default interpreter, while
// /data/env2/bin/python is returned unchanged.
std::string BasePython(const std::string& python, const std::string& privateFolder)
{
    return python.rfind(privateFolder + "/", 0) == 0 ? DefaultPython() : python;
}

std::string VersionText(const std::string& version, const UiText& text)
{
    if (version.empty()) {
        return text[Text::VersionUnknown];
    }
    return TooOldForYouTube(version) ? version + " (" + text[Text::TooOldForYouTube] + ")"
                                     : version;
}

// The template's places are filled in the order name, version, path, so a translation has to count
// them that way.
std::string RuntimeText(const std::optional<JsRuntime>& runtime, const UiText& text)
{
    if (!runtime) {
        return text[Text::RuntimeMissing];
    }
    return Filled(text[Text::RuntimeFound], {runtime->name, runtime->version, runtime->path});
}

std::string YouTubeText(const std::string& version, const std::optional<JsRuntime>& runtime,
                        const UiText& text)
{
    // The update brings both: a yt-dlp too old is said first, whatever the runtime.
    if (TooOldForYouTube(version)) {
        return text[Text::YouTubeOldYtDlp];
    }
    return runtime ? text[Text::YouTubeWorks] : text[Text::YouTubeNoRuntime];
}

// Kind is the position in the cookies drop-down: 0 for none, 1 for a file, and from 2 on the
// entries of kCookieBrowsers, so 3 means the entry at index 1. A file kind without a file name
// gives the empty setting, which CookiesKind reads back as 0. An index out of range, such as -1,
// gives the empty setting too.
std::string CookiesSetting(int kind, const std::string& file)
{
    if (kind == 1) {
        return file.empty() ? std::string() : "file:" + file;
    }
    if (kind >= 2 && kind < 2 + static_cast<int>(kCookieBrowsers.size())) {
        return std::string("browser:") + kCookieBrowsers[static_cast<std::size_t>(kind - 2)];
    }
    return {};
}

// The reverse of CookiesSetting: the browser at index 1 gives 3. A browser name missing from
// kCookieBrowsers gives 0, so the dialog shows it as no cookies.
int CookiesKind(const std::string& setting)
{
    if (setting.rfind("file:", 0) == 0) {
        return 1;
    }
    for (std::size_t i = 0; i < kCookieBrowsers.size(); ++i) {
        if (setting == std::string("browser:") + kCookieBrowsers[i]) {
            return static_cast<int>(i) + 2;
        }
    }
    return 0;
}

// Gives the folder with exactly one slash at its end: /home/videos// becomes /home/videos/. The
// root is a single character, so the loop leaves it and no second slash is added. Off, or with an
// empty folder, the setting is empty, and the constructor shows that as the box not ticked.
std::string SaveFolderSetting(bool on, std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return on && !folder.empty() ? folder + (folder == "/" ? "" : "/") : std::string();
}

SettingsDialog::SettingsDialog(QWidget* parent, const UiText& text, const DownloaderChoice& choice,
                               std::string version, std::string basePython,
                               std::string packageIndex)
    : QDialog(parent),
      m_text(text),
      m_version(std::move(version)),
      m_basePython(std::move(basePython)),
      m_packageIndex(std::move(packageIndex))
{
    setWindowTitle(Q(text[Text::Settings]));
    setObjectName(QStringLiteral("settings"));
    auto* form = new QFormLayout;

    // The items' order is the numbering CookiesSetting and CookiesKind use. An item put in
    // anywhere else would shift the browsers and store a different one from the one shown.
    m_cookiesKind = new QComboBox(this);
    m_cookiesKind->setObjectName(QStringLiteral("cookiesKind"));
    m_cookiesKind->addItem(Q(text[Text::CookiesNone]));
    m_cookiesKind->addItem(Q(text[Text::CookiesFile]));
    for (const char* browser : kCookieBrowsers) {
        QString name = QString::fromLatin1(browser);
        name[0] = name[0].toUpper();  // as the browsers name themselves
        m_cookiesKind->addItem(Q(Filled(text[Text::CookiesFromBrowser], {name.toStdString()})));
    }
    m_cookiesFile = new QLineEdit(this);
    m_cookiesFile->setObjectName(QStringLiteral("cookiesFile"));
    m_browse = new QPushButton(Q(text[Text::Browse]), this);
    m_browse->setToolTip(Q(text[Text::TipBrowse]));
    auto* cookiesRow = new QHBoxLayout;
    cookiesRow->addWidget(m_cookiesKind);
    cookiesRow->addWidget(m_cookiesFile, 1);
    cookiesRow->addWidget(m_browse);
    form->addRow(Q(text[Text::Cookies]), cookiesRow);

    m_python = new QLineEdit(Q(choice.python), this);
    m_python->setObjectName(QStringLiteral("python"));
    form->addRow(Q(text[Text::DownloaderPython]), m_python);
    m_versionLabel = new QLabel(this);
    // Left to itself, a label shows text that looks like HTML as formatted text. The version comes
    // from outside Korvana, so it is shown letter for letter.
    m_versionLabel->setTextFormat(Qt::PlainText);
    m_versionLabel->setText(Q(VersionText(m_version, text)));
    m_versionLabel->setObjectName(QStringLiteral("version"));
    m_versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(Q(text[Text::DownloaderVersion]), m_versionLabel);
    m_runtimeLabel = new QLabel(QStringLiteral("\u2026"), this);
    m_runtimeLabel->setTextFormat(Qt::PlainText);  // a path may hold anything
    m_runtimeLabel->setObjectName(QStringLiteral("runtime"));
    m_runtimeLabel->setWordWrap(true);
    m_runtimeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(Q(text[Text::JsRuntimeLabel]), m_runtimeLabel);
    m_youTubeLabel = new QLabel(QStringLiteral("\u2026"), this);
    m_youTubeLabel->setTextFormat(Qt::PlainText);
    m_youTubeLabel->setObjectName(QStringLiteral("youTube"));
    m_youTubeLabel->setWordWrap(true);
    form->addRow(Q(text[Text::YouTubeLabel]), m_youTubeLabel);

    // How downloads run; the choice applies from the next start.
    m_downloadMode = new QComboBox(this);
    m_downloadMode->setObjectName(QStringLiteral("downloadMode"));
    m_downloadMode->addItem(Q(text[Text::DownloadsWindow]));
    m_downloadMode->addItem(Q(text[Text::DownloadsList]));
    // Position 1 is the download list; the connection below and Chosen test for the same number.
    m_downloadMode->setCurrentIndex(choice.downloads.list ? 1 : 0);
    m_parallel = new QSpinBox(this);
    m_parallel->setObjectName(QStringLiteral("parallel"));
    m_parallel->setRange(DownloadMode::kMinParallel, DownloadMode::kMaxParallel);
    m_parallel->setValue(choice.downloads.parallel);
    // The number matters for the list, so it is greyed out in window mode. Chosen still reads it
    // then, and the user's number survives a change of mode.
    m_parallel->setEnabled(choice.downloads.list);
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(m_downloadMode, 1);
    modeRow->addWidget(new QLabel(Q(text[Text::DownloadsAtOnce]), this));
    modeRow->addWidget(m_parallel);
    form->addRow(Q(text[Text::DownloadsSetting]), modeRow);
    connect(m_downloadMode, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_parallel->setEnabled(index == 1); });
    m_historyDays = new QSpinBox(this);
    m_historyDays->setObjectName(QStringLiteral("historyDays"));
    // The range has to come before the value: a spin box starts with 0 to 99 and would cut 365
    // days down to 99.
    m_historyDays->setRange(0, 3650);
    m_historyDays->setValue(choice.historyDays);
    form->addRow(Q(text[Text::HistoryDays]), m_historyDays);
    // By the shorter side, as yt-dlp sorts: a vertical video is held to its width.
    m_maxResolution = new QComboBox(this);
    m_maxResolution->setObjectName(QStringLiteral("maxResolution"));
    // Each item carries its limit as data, 0 for no limit, and Chosen reads that data. The
    // position and the wording can therefore change without changing what is stored.
    m_maxResolution->addItem(Q(text[Text::AnyResolution]), 0);
    for (const int lines : kResolutionCaps) {
        m_maxResolution->addItem(QStringLiteral("%1p").arg(lines), lines);
    }
    // A limit that is not among the items is found at -1, which becomes 0: the dialog then shows
    // that any resolution will do.
    m_maxResolution->setCurrentIndex(std::max(0, m_maxResolution->findData(choice.maxResolution)));
    form->addRow(Q(text[Text::MaxResolution]), m_maxResolution);
    m_subtitles = new QLineEdit(Q(SubtitleLanguagesText(choice.extras.subtitleLanguages)), this);
    m_subtitles->setObjectName(QStringLiteral("subtitles"));
    m_subtitles->setPlaceholderText(Q(text[Text::SubtitlesHint]));
    m_automaticSubtitles = new QCheckBox(Q(text[Text::AutomaticSubtitles]), this);
    m_automaticSubtitles->setObjectName(QStringLiteral("automaticSubtitles"));
    m_automaticSubtitles->setChecked(choice.extras.automaticSubtitles);
    m_subtitlesBeside = new QCheckBox(Q(text[Text::SubtitlesBeside]), this);
    m_subtitlesBeside->setObjectName(QStringLiteral("subtitlesBeside"));
    m_subtitlesBeside->setChecked(choice.extras.subtitlesBeside);
    auto* subtitlesBox = new QVBoxLayout;
    subtitlesBox->addWidget(m_subtitles);
    subtitlesBox->addWidget(m_automaticSubtitles);
    subtitlesBox->addWidget(m_subtitlesBeside);
    form->addRow(Q(text[Text::Subtitles]), subtitlesBox);
    m_embedMetadata = new QCheckBox(Q(text[Text::EmbedMetadata]), this);
    m_embedMetadata->setObjectName(QStringLiteral("embedMetadata"));
    m_embedMetadata->setChecked(choice.extras.embedMetadata);
    form->addRow(QString(), m_embedMetadata);
    m_watchClipboard = new QCheckBox(Q(text[Text::WatchClipboard]), this);
    m_watchClipboard->setObjectName(QStringLiteral("watchClipboard"));
    m_watchClipboard->setChecked(choice.watchClipboard);
    form->addRow(QString(), m_watchClipboard);
    m_followHours = new QSpinBox(this);
    m_followHours->setObjectName(QStringLiteral("followHours"));
    // A stored value outside 1 to 24 is moved to the nearer end, so 0 is shown, and read back, as
    // 1.
    m_followHours->setRange(1, 24);
    m_followHours->setSuffix(Q(text[Text::FollowHoursSuffix]));
    m_followHours->setValue(choice.followHours);
    form->addRow(Q(text[Text::FollowHours]), m_followHours);
    // Off, each download asks for its folder; on, they all go to this one.
    m_saveIn = new QCheckBox(Q(text[Text::SaveDownloadsIn]), this);
    m_saveIn->setObjectName(QStringLiteral("saveIn"));
    // There is no separate switch in the settings: a folder that is not empty means on. The box is
    // set before its signal is connected, so the field and its button get their state by hand
    // below.
    m_saveIn->setChecked(!choice.saveFolder.empty());
    m_saveFolder = new QLineEdit(Q(choice.saveFolder), this);
    m_saveFolder->setObjectName(QStringLiteral("saveFolder"));
    m_saveFolder->setEnabled(m_saveIn->isChecked());
    auto* chooseFolder = new QPushButton(Q(text[Text::Browse]), this);
    chooseFolder->setObjectName(QStringLiteral("chooseSaveFolder"));
    chooseFolder->setAutoDefault(false);
    chooseFolder->setEnabled(m_saveIn->isChecked());
    auto* saveRow = new QHBoxLayout;
    saveRow->addWidget(m_saveFolder, 1);
    saveRow->addWidget(chooseFolder);
    form->addRow(m_saveIn, saveRow);
    connect(m_saveIn, &QCheckBox::toggled, this, [this, chooseFolder](bool on) {
        m_saveFolder->setEnabled(on);
        chooseFolder->setEnabled(on);
    });
    connect(chooseFolder, &QPushButton::clicked, this, [this] {
        auto* chooser =
            new QFileDialog(this, Q(m_text[Text::SelectDirectory]), m_saveFolder->text());
        chooser->setFileMode(QFileDialog::Directory);
        chooser->setOption(QFileDialog::ShowDirsOnly);
        // The chooser opens without waiting, so nothing here could delete it afterwards. It
        // deletes itself on closing; otherwise each click would leave one more behind until the
        // dialog goes.
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        connect(chooser, &QFileDialog::fileSelected, this,
                [this](const QString& folder) { m_saveFolder->setText(folder); });
        chooser->open();
    });
    // An archive the user keeps for yt-dlp: then neither tool fetches a video the other saved.
    m_archive = new QLineEdit(Q(choice.archive), this);
    m_archive->setObjectName(QStringLiteral("archiveFile"));
    m_archive->setPlaceholderText(Q(text[Text::ArchiveOwn]));
    m_archive->setToolTip(Q(text[Text::TipArchive]));
    auto* chooseArchive = new QPushButton(Q(text[Text::Browse]), this);
    chooseArchive->setObjectName(QStringLiteral("chooseArchive"));
    chooseArchive->setAutoDefault(false);
    auto* archiveRow = new QHBoxLayout;
    archiveRow->addWidget(m_archive, 1);
    archiveRow->addWidget(chooseArchive);
    form->addRow(Q(text[Text::DownloadArchive]), archiveRow);
    connect(chooseArchive, &QPushButton::clicked, this, [this] {
        auto* chooser = new QFileDialog(this, Q(m_text[Text::DownloadArchive]), m_archive->text());
        // The archive may be a file that does not exist yet, so a new name is accepted as well.
        chooser->setFileMode(QFileDialog::AnyFile);
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        connect(chooser, &QFileDialog::fileSelected, this,
                [this](const QString& file) { m_archive->setText(file); });
        chooser->open();
    });
    m_clearHistory = new QPushButton(Q(text[Text::ClearHistory]), this);
    m_clearHistory->setObjectName(QStringLiteral("clearHistory"));
    m_clearHistory->setToolTip(Q(text[Text::TipClearHistory]));
    m_clearHistory->setAutoDefault(false);
    // There is nothing to call until OfferClearHistory hands over a function, so the button starts
    // disabled.
    m_clearHistory->setEnabled(false);
    form->addRow(QString(), m_clearHistory);
    connect(m_clearHistory, &QPushButton::clicked, this, [this] {
        if (m_clearHistoryCall) {
            m_clearHistoryCall();
            m_clearHistory->setEnabled(false);
            m_result->setText(Q(m_text[Text::HistoryCleared]));
        }
    });

    m_update = new QPushButton(Q(text[Text::UpdateDownloader]), this);
    m_update->setObjectName(QStringLiteral("update"));
    m_update->setToolTip(Q(text[Text::TipUpdate]));
    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("log"));
    m_log->setReadOnly(true);
    // Beyond 500 lines the oldest ones go, so a long update cannot make the log grow without end.
    m_log->setMaximumBlockCount(500);
    m_log->setMinimumHeight(120);
    m_result = new QLabel(this);
    // pip's and the index's words: plain text, whatever they hold.
    m_result->setTextFormat(Qt::PlainText);
    m_result->setObjectName(QStringLiteral("result"));
    m_result->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_update, 0, Qt::AlignLeft);
    layout->addWidget(m_log, 1);
    layout->addWidget(m_result);
    layout->addWidget(buttons);
    resize(560, 440);

    // The kind is set before the signal is connected, so ShowCookiesKind is called by hand. The 5
    // is the length of the prefix "file:", and the field shows the bare path.
    const int kind = CookiesKind(choice.cookies);
    m_cookiesKind->setCurrentIndex(kind);
    if (kind == 1) {
        m_cookiesFile->setText(Q(choice.cookies.substr(5)));
    }
    ShowCookiesKind(kind);
    connect(m_cookiesKind, &QComboBox::currentIndexChanged, this,
            [this](int index) { ShowCookiesKind(index); });
    connect(m_browse, &QPushButton::clicked, this, [this] {
        const QString file =
            QFileDialog::getOpenFileName(this, Q(m_text[Text::CookiesFile]), m_cookiesFile->text());
        // A cancelled choice gives an empty name, and the file entered before stays.
        if (!file.isEmpty()) {
            m_cookiesFile->setText(file);
        }
    });
    connect(m_update, &QPushButton::clicked, this, [this] { StartUpdate(); });
    // OK goes through CheckAndAccept and not straight to accept, so that a refused cookies choice
    // can keep the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { CheckAndAccept(); });
    // The version for this interpreter came with the constructor's arguments, so it counts as
    // asked already and just the runtime is probed. The field reports the end of editing even when
    // nothing was changed, and ProbeVersion then finds the same interpreter and returns.
    m_probed = choice.python;
    ProbeRuntime(choice.python);
    connect(m_python, &QLineEdit::editingFinished, this, [this] { ProbeVersion(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The update and the probes are dropped with the dialog: the update's child is ended, and a
// probe still asking runs out beside Korvana.
SettingsDialog::~SettingsDialog() = default;

// The file's path stays in the disabled field, so switching back to the file kind brings it back.
// CookiesSetting ignores it for the other kinds.
void SettingsDialog::ShowCookiesKind(int kind)
{
    m_cookiesFile->setEnabled(kind == 1);
    m_browse->setEnabled(kind == 1);
}

// An empty function takes the offer back and disables the button. The button also goes off after
// one use, until this is called again.
void SettingsDialog::OfferClearHistory(std::function<void()> clear)
{
    m_clearHistoryCall = std::move(clear);
    m_clearHistory->setEnabled(static_cast<bool>(m_clearHistoryCall));
}

// The values are matched to DownloaderChoice by position, as in ChoiceOf: both lists have to
// follow the order of its members. A new member in the middle needs its place in both, or
// neighbours of the same type would change places unnoticed.
DownloaderChoice SettingsDialog::Chosen() const
{
    return {CookiesSetting(m_cookiesKind->currentIndex(), m_cookiesFile->text().toStdString()),
            m_python->text().toStdString(),
            DownloadMode{m_downloadMode->currentIndex() == 1, m_parallel->value()},
            m_historyDays->value(),
            SaveFolderSetting(m_saveIn->isChecked(), m_saveFolder->text().toStdString()),
            m_archive->text().trimmed().toStdString(),
            m_maxResolution->currentData().toInt(),
            MediaExtras{SubtitleLanguagesFrom(m_subtitles->text().toStdString()),
                        m_automaticSubtitles->isChecked(), m_subtitlesBeside->isChecked(),
                        m_embedMetadata->isChecked()},
            m_watchClipboard->isChecked(),
            m_followHours->value()};
}

// A second call while an update is pending does nothing, so two never work on the private folder
// at once from this dialog. The base interpreter and the index are copied into the work, which
// touches the controls just through posted calls.
void SettingsDialog::StartUpdate()
{
    if (m_worker.Pending()) {
        return;
    }
    m_update->setEnabled(false);
    m_log->clear();
    m_result->clear();
    m_worker = beside::Run(
        this,
        [this, base = m_basePython, index = m_packageIndex](const beside::Context& context) {
            return UpdateDownloader(
                base, PrivateDownloaderFolder(), index,
                [this, &context](const std::string& line) {
                    // The line is turned into a text of its own before it is posted, since the
                    // reference need not outlive this callback. The log is a widget and may be
                    // written to just on the user-interface thread, where the posted call runs.
                    context.Post([this, text = QString::fromStdString(line)] {
                        m_log->appendPlainText(text);
                    });
                },
                context.CancelFlag());
        },
        [this](const UpdateResult& result) {
            UpdateEnded(result, UpdateEndText(m_text, result.reason, result.indexUnreachable));
        });
}

// The button comes back on either way, so a failed update can be tried again. On failure the
// interpreter, the version and the runtime stay as they were and just the reason is shown.
void SettingsDialog::UpdateEnded(const UpdateResult& result, const std::string& failure)
{
    m_update->setEnabled(true);
    if (result.updated) {
        m_updatedPython = result.python;
        m_python->setText(Q(result.python));
        // What the update found is what the probes would say: none is pending any more.
        m_probe.Drop();
        m_runtimeProbe.Drop();
        // The field now holds this interpreter. Marking it as asked keeps the next end of editing
        // from probing again for what the update has just reported.
        m_probed = result.python;
        m_version = result.version;
        m_versionKnown = true;
        m_versionLabel->setText(Q(VersionText(result.version, m_text)));
        m_runtime = result.runtime;
        m_runtimeKnown = true;
        m_runtimeLabel->setText(Q(RuntimeText(m_runtime, m_text)));
        ShowYouTube();
        m_result->setText(Q(Filled(m_text[Text::UpdateDone], {result.version})));
    } else {
        m_result->setText(Q(failure));
    }
}

// Forgetting the interpreter asked last gets ProbeVersion past its comparison, so the same
// interpreter is asked again. With an empty field the two are still equal and nothing is asked.
void SettingsDialog::AskVersion()
{
    m_probed.clear();
    ProbeVersion();
}

void SettingsDialog::ProbeVersion()
{
    const std::string python = m_python->text().toStdString();
    if (python == m_probed) {
        return;
    }
    m_probed = python;
    m_versionLabel->setText(QStringLiteral("\u2026"));
    // The old version stays in m_version until the answer comes. This flag is what keeps
    // ShowYouTube from judging the new interpreter by it.
    m_versionKnown = false;
    // Only the answer for the interpreter still shown counts: a newer probe drops the one
    // before.
    m_probe = beside::Run(
        this, [python](const beside::Context&) { return YtDlpVersion(python); },
        [this](const std::string& version) {
            m_version = version;
            m_versionKnown = true;
            m_versionLabel->setText(Q(VersionText(version, m_text)));
            ShowYouTube();
        });
    // The runtime is looked up for an interpreter, so a new one makes the old answer void too.
    // This also puts the YouTube line back to waiting.
    ProbeRuntime(python);
}

// Takes the interpreter as an argument because the constructor calls it without ProbeVersion. The
// flag is cleared before ShowYouTube runs, so that the sentence goes back to the ellipsis and does
// not rest on the runtime found before.
void SettingsDialog::ProbeRuntime(const std::string& python)
{
    m_runtimeKnown = false;
    m_runtimeLabel->setText(QStringLiteral("\u2026"));
    ShowYouTube();
    m_runtimeProbe = beside::Run(
        this, [python](const beside::Context&) { return JsRuntimeFor(python); },
        [this](const std::optional<JsRuntime>& runtime) {
            m_runtime = runtime;
            m_runtimeKnown = true;
            m_runtimeLabel->setText(Q(RuntimeText(runtime, m_text)));
            ShowYouTube();
        });
}

void SettingsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The labels get their final widths from the layout while the window is being shown. The call
    // waits for the next turn of the event loop, and is dropped if the dialog is gone by then.
    QTimer::singleShot(0, this, [this] { ShowYouTube(); });
}

// Called after every change to either answer, in whatever order they arrive: the first one leaves
// the ellipsis standing, the second brings the sentence. It also fits the runtime label's height,
// so it has to run after that label's text is set.
void SettingsDialog::ShowYouTube()
{
    m_youTubeLabel->setText(m_versionKnown && m_runtimeKnown
                                ? Q(YouTubeText(m_version, m_runtime, m_text))
                                : QStringLiteral("\u2026"));
    // A form gives a wrapped line the height of its first text, the "…": each sentence gets
    // the lines it needs at the width it has (once it has one).
    for (QLabel* sentence : {m_runtimeLabel, m_youTubeLabel}) {
        if (sentence->width() > 0 && isVisible()) {
            sentence->setMinimumHeight(sentence->heightForWidth(sentence->width()));
        }
    }
}

// Cookies that cannot be read keep the dialog open, with the reason in the result line. An
// interpreter that cannot run does not: the dialog closes with the choice accepted, and the
// problem is kept in m_missing.
void SettingsDialog::CheckAndAccept()
{
    const DownloaderChoice choice = Chosen();
    const std::string home = QDir::homePath().toStdString();
    if (const std::string refused = CookiesProblem(m_text, choice.cookies, home);
        !refused.empty()) {
        m_result->setText(Q(refused));
        return;
    }
    m_missing = ChoiceProblem(m_text, choice, home);
    accept();
}

// Gives the first problem found, the interpreter before the cookies, or an empty string when there
// is none. Where Python is the user's to provide and the default one is chosen, the message speaks
// of Python missing; otherwise it names the interpreter that cannot run.
std::string ChoiceProblem(const UiText& text, const DownloaderChoice& choice,
                          const std::string& home)
{
    if (!platform::CanRun(choice.python)) {
        if (PythonIsTheUsers() && choice.python == DefaultPython()) {
            return text[Text::FailNoPython];
        }
        return Filled(text[Text::FailNoInterpreter], {choice.python});
    }
    return CookiesProblem(text, choice.cookies, home);
}

// The numbers 5 and 8 are the lengths of "file:" and "browser:". The browser is recognised by its
// prefix and not by CookiesKind, so one missing from kCookieBrowsers is still looked for. A
// setting with neither prefix, the empty one included, has no problem.
std::string CookiesProblem(const UiText& text, const std::string& cookies, const std::string& home)
{
    if (CookiesKind(cookies) == 1) {
        if (!platform::CanRead(cookies.substr(5))) {
            return text[Text::FailCookiesMissing];
        }
    } else if (cookies.rfind("browser:", 0) == 0 &&
               !BrowserCookiesPresent(cookies.substr(8), home)) {
        return text[Text::FailCookiesMissing];
    }
    return {};
}
