// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <string>

/// The interface texts, each named after its English wording, in the order they are filled.
enum class Text : std::size_t {
    Error,
    ClearCache,
    DateAdded,
    Downloading,
    Duration,
    NotConnected,
    Open,
    Preview,
    DownloadInProgress,
    Rating,
    SelectDirectory,
    Search,
    Seconds,
    DownloadedSuccessfully,
    Title,
    Thumbnail,
    Type,
    PossibleReasons,
    ReasonNoLongerExists,
    ReasonAgeConfirmation,
    ReasonAccountInvalid,
    ReasonConnectionCut,
    ReasonSystemChanged,
    Password,
    Username,
    // Saving a finished download failed: where it should have gone, and where it is instead.
    SaveFailed,
    SaveKeptAt,
    CouldNotDownload,
    // The settings dialog.
    Settings,
    Cookies,
    CookiesNone,
    CookiesFile,
    CookiesFromBrowser,
    Browse,
    DownloaderPython,
    DownloaderVersion,
    VersionUnknown,
    TooOldForYouTube,
    JsRuntimeLabel,
    RuntimeFound,
    RuntimeMissing,
    YouTubeLabel,
    YouTubeWorks,
    YouTubeOldYtDlp,
    YouTubeNoRuntime,
    UpdateDownloader,
    UpdateDone,
    UpdateFailed,
    // The status line.
    StatusSearching,
    StatusFound,
    StatusNothingFound,
    StatusNothingFoundLink,
    StatusNoLinks,
    StatusNotALink,
    StatusLinkTooLong,
    StatusTooManyLinks,
    StatusGone,
    StatusPlaylistBeside,
    LinksPlaceholder,
    StatusRefused,
    StatusTimedOut,
    StatusHostNotFound,
    StatusServiceRefused,
    StatusNotAResult,
    StatusHttpStatus,
    StatusTooLarge,
    StatusBroken,
    StatusCancelled,
    StatusSaved,
    StatusBatch,
    StatusNoBrowser,
    StatusAllListed,
    StatusPreviewFailed,
    PreviewNotAPicture,
    // A failure's common causes, each in one sentence that says what to do.
    FailNoConnection,
    FailHttpStatus,
    FailLoginNeeded,
    FailNoInterpreter,
    FailNoPython,
    FailNoYtDlp,
    NextStepUpdate,
    FailCookiesMissing,
    FailYtDlpTooOld,
    FailStalled,
    FailRateLimited,
    ListParked,
    StateWaitsUntil,
    StateConverting,
    ConvertedFrom,
    AudioMp3,
    AudioOriginal,
    FailChangedOnServer,
    FailBadAnswer,
    FailTooLarge,
    FailNoVideo,
    FailSoundOnly,
    FailCannotWrite,
    FailCookiesWithheld,
    FailIndexUnreachable,
    StatusFetchingPreview,
    StatusNoFileManager,
    StatusListWithoutLock,
    StatusCannotListen,
    StatusDownloadCancelled,
    AccessibleStatus,
    // Names that a screen reader speaks for controls without a caption of their own.
    AccessibleSearchWords,
    AccessibleSource,
    AccessibleResults,
    AccessibleUserName,
    AccessiblePassword,
    // The download list.
    AccessibleDownloads,
    ColumnSource,
    ColumnFormat,
    ColumnProgress,
    ColumnSize,
    ColumnSpeed,
    ColumnTimeLeft,
    ColumnState,
    StateQueued,
    StateDownloading,
    StatePaused,
    StateFailed,
    StateDone,
    StateCancelled,
    StateNeedsAccount,
    SizeOf,
    PerSecond,
    TotalLine,
    TotalSpeed,
    SavedAt,
    ActionPause,
    ActionResume,
    ActionCancel,
    ActionRetry,
    ActionRemove,
    ActionOpenFile,
    ActionShowInFolder,
    StatusRowFailed,
    StatusQueued,
    AlreadyDownloaded,
    DownloadedLongAgo,
    AskDownloadAgain,
    QuitWhileDownloading,
    NotifyDone,
    NotifyFailed,
    DownloadsSetting,
    DownloadsWindow,
    DownloadsList,
    DownloadsAtOnce,
    HistoryDays,
    MaxResolution,
    AnyResolution,
    Subtitles,
    SubtitlesHint,
    AutomaticSubtitles,
    SubtitlesBeside,
    EmbedMetadata,
    DownloadsNextStart,
    MoreResults,
    NoMoreResults,
    StatusOfTotal,
    StatusOfMore,
    StatusOfTotalRepeated,
    StatusNewAndKnown,
    StatusNoMore,
    FiltersButton,
    OrderBy,
    FilterDuration,
    FilterPublished,
    OrderRelevance,
    OrderNewest,
    OrderMostViewed,
    OrderMostLiked,
    OrderShortest,
    OrderLongest,
    OrderTitle,
    DurationAny,
    DurationShort,
    DurationMedium,
    DurationLong,
    PublishedAny,
    PublishedToday,
    PublishedWeek,
    PublishedMonth,
    PublishedYear,
    FiltersNextSearch,
    ClearHistory,
    HistoryCleared,
    FileChanged,
    ListSetAside,
    ListFromOld,
    ListNewer,
    ListStuck,
    ListDropped,
    ListSaveFailed,
    ListUnsaved,
    ListSavedAgain,
    ListDuplicates,
    ListWaitAccount,
    ListArchiveFailed,
    FolderUnwritable,
    RemoveKeptQuestion,
    StatusNothingFoundFiltered,
    StatusFilteredBy,
    TipSettings,
    TipSearch,
    TipClearCache,
    TipBrowse,
    TipClearHistory,
    TipUpdate,
    RemoveRunning,
    RemoveAnyway,
    ActionRemoveFinished,
    NotifyManyDone,
    NotifyManyFailed,
    NotifyAlsoFailed,
    SaveDownloadsIn,
    DownloadArchive,
    ArchiveOwn,
    TipArchive,
    DownloadsNowList,
    DownloadsNowWindow,
    DownloadsListTaken,
    Count
};

enum class Language { English, German };

/// The interface texts of one language, filled once at start and read-only afterwards.
class UiText final {
public:
    UiText() = default;
    explicit UiText(Language language);

    const std::string& operator[](Text entry) const
    {
        return m_texts[static_cast<std::size_t>(entry)];
    }
    Language language() const { return m_language; }
    /// Left edge of the progress window's label, which the German text needs moved left.
    int progressLabelX() const { return m_progressLabelX; }

private:
    std::array<std::string, static_cast<std::size_t>(Text::Count)> m_texts{};
    Language m_language = Language::English;
    int m_progressLabelX = 60;
};

/// German exactly when the language's display name begins with "Deutsch" in any letter case:
/// the name is cut to its first seven characters, lower-cased, and compared whole.
Language ChooseLanguage(const std::string& languageDisplayName);

/// Texts that are the same in both languages.
namespace fixed_text {
inline constexpr const char* kMainWindowTitle = " Korvana v1.1.1";
inline constexpr const char* kLoginToggle = " YouTube login";
inline constexpr const char* kIdHeader = "ID";
inline constexpr const char* kDownloadAs = "Download as";
inline constexpr const char* kDownloadFlv = "Flash-video (lower quality)";
inline constexpr const char* kDownloadMp4 = "Mpeg4-video (higher quality)";
inline constexpr const char* kTypeCell = "Flash-Video";
inline constexpr const char* kDownloadFailed = "Download failed";
}  // namespace fixed_text
