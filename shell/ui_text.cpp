// SPDX-License-Identifier: MIT
#include "shell/ui_text.h"

namespace {

// Holds the interface's words in English and German and decides which of the two a language name
// asks for. A constant table pairs each entry with both wordings, and the UiText constructor
// copies one column of it into an array indexed by entry, so a text is later found by its number
// without a search through the table. ChooseLanguage stands apart from the table: it turns a
// display name into the Language value the constructor takes, so it has to run first when the
// language depends on such a name. A new text needs a new row, or the length check below stops the
// build.
struct Row {
    // Ties the row to its slot in m_texts. Rows are matched by this value and not by their
    // position, so they may stand in any order. Each entry needs exactly one row: the check below
    // the table compares the number of rows with Text::Count, and of two rows for the same entry
    // the later one would be kept.
    Text entry;
    // The wording for every language but German. "%1" to "%9" mark the places Filled puts values
    // in, and a bar parts the form for one from the form for any other number, as PluralForm reads
    // it. A bar in a text that goes through PluralForm can therefore not be meant as a plain
    // character. The pointer must not be null, since the texts are used as std::string.
    const char* english;
    // Has to use the same numbers for the same values as the English text, because callers pass
    // one list for both languages. The order within the sentence is free, as the number and not
    // the position picks the value. A text with two forms needs its bar here too: without it,
    // PluralForm would return the whole text for one item and for many alike. Letters beyond ASCII
    // must reach the program as UTF-8, which is what QString::fromStdString reads and what
    // Sentence expects of an ellipsis.
    const char* german;
};

// clang-format off
constexpr Row kRows[] = {
    {Text::Error, "Error!", "Fehler!"},
    {Text::ClearCache, "Clear cache", "Cache leeren"},
    {Text::DateAdded, "Date added", "Hinzugefügt am"},
    {Text::Downloading, "Downloading...", "Download von..."},
    {Text::Duration, "Duration", "Dauer"},
    {Text::NotConnected, "Your computer is not connected to the internet. Continue anyway?",
     "Ihr Computer scheint nicht mit dem Internet verbunden zu sein. Trotzdem fortfahren?"},
    {Text::Open, "Open", "Öffnen"},
    {Text::Preview, "Preview", "Vorschau"},
    {Text::DownloadInProgress, "Download in progress", "Video wird heruntergeladen"},
    {Text::Rating, "Rating", "Bewertung"},
    {Text::SelectDirectory, "Select a directory to save the files.", "Ordner zum Speichern auswählen"},
    {Text::Search, "Search", "Suchen"},
    {Text::Seconds, "seconds", "Sekunden"},
    {Text::DownloadedSuccessfully, "Downloaded successfully.", "Download erfolgreich abgeschlossen."},
    {Text::Title, "Title", "Titel"},
    {Text::Thumbnail, "Thumbnail", "Vorschau"},
    {Text::Type, "Type", "Typ"},
    {Text::PossibleReasons, "Possible reasons:", "Mögliche Ursachen:"},
    {Text::ReasonNoLongerExists, "* Video no longer exists.",
     "* Das angeforderte Video existiert nicht mehr."},
    {Text::ReasonAgeConfirmation,
     "* Video requires age confirmation but you did not provide an account.",
     "* Das angeforderte Video ist nicht jugendfrei und kann nur als registrierter Benutzer angezeigt werden."},
    {Text::ReasonAccountInvalid, "* You provided the account data, but it is not valid.",
     "* Ihre eingegebenen Accountdaten stimmen nicht."},
    {Text::ReasonConnectionCut, "* The connection was cut suddenly for some reason.",
     "* Die Verbindung wurde getrennt."},
    {Text::ReasonSystemChanged,
     "* YouTube changed their system, and this program version no longer works.",
     "* YouTube hat das System verändert."},
    {Text::Password, "Password:", "Passwort:"},
    {Text::Username, "Username:", "Benutzer:"},
    {Text::SaveFailed, "The video could not be saved in this folder:",
     "Das Video konnte nicht in diesem Ordner gespeichert werden:"},
    {Text::SaveKeptAt, "It has been kept here instead:", "Es wurde stattdessen hier aufbewahrt:"},
    {Text::CouldNotDownload, "could not be downloaded", "konnte nicht heruntergeladen werden"},
    {Text::Settings, "Settings", "Einstellungen"},
    {Text::StatusSearching, "Searching for '%2' (source: %1)\u2026", "Suche nach \u201e%2\u201c (Quelle: %1)\u2026"},
    // "one|other": the form for one, then for any other number.
    {Text::StatusFound, "%1 new video (%2 listed)|%1 new videos (%2 listed)",
     "%1 neues Video (%2 in der Liste)|%1 neue Videos (%2 in der Liste)"},
    {Text::StatusNothingFound, "No videos found for '%1'", "Keine Videos zu \u201e%1\u201c gefunden"},
    {Text::StatusRefused, "Cannot reach %1: the connection was refused",
     "%1 ist nicht erreichbar: Die Verbindung wurde abgelehnt"},
    {Text::StatusTimedOut, "Cannot reach %1: no answer in time",
     "%1 ist nicht erreichbar: keine Antwort in der Zeit"},
    {Text::StatusHostNotFound, "Cannot reach %1: the name was not found",
     "%1 ist nicht erreichbar: Der Name wurde nicht gefunden"},
    {Text::StatusServiceRefused, "The service refused the search: %1",
     "Der Dienst hat die Suche abgelehnt: %1"},
    {Text::StatusNotAResult, "The answer of %1 was not a search result",
     "Die Antwort von %1 war kein Suchergebnis"},
    {Text::StatusHttpStatus, "%1 answered with HTTP status %2",
     "%1 antwortete mit dem HTTP-Status %2"},
    {Text::StatusTooLarge, "The answer of %1 was too large to be a search result",
     "Die Antwort von %1 war zu gro\u00df f\u00fcr ein Suchergebnis"},
    {Text::StatusBroken, "The search failed: %1", "Die Suche ist fehlgeschlagen: %1"},
    {Text::StatusCancelled, "Search cancelled", "Suche abgebrochen"},
    {Text::StatusSaved, "Saved '%1' in %2", "\u201e%1\u201c in %2 gespeichert"},
    {Text::StatusBatch, "%1 of %2 saved; %3 failed; %4 cancelled",
     "%1 von %2 gespeichert; %3 fehlgeschlagen; %4 abgebrochen"},
    {Text::StatusNoBrowser, "No web browser could be started; the address is copied: %1",
     "Es konnte kein Webbrowser gestartet werden; die Adresse ist kopiert: %1"},
    {Text::StatusAllListed, "1 video found for '%2', already listed|%1 videos found for '%2', all already listed",
     "1 Video zu \u201e%2\u201c gefunden, schon in der Liste|%1 Videos zu \u201e%2\u201c gefunden, alle schon in der Liste"},
    {Text::StatusPreviewFailed, "No preview: %1", "Keine Vorschau: %1"},
    {Text::StatusFetchingPreview, "Fetching the preview\u2026", "Vorschau wird geladen\u2026"},
    {Text::StatusNoFileManager, "No file manager could be started to show %1",
     "Es konnte kein Dateimanager gestartet werden, um %1 zu zeigen"},
    {Text::StatusDownloadCancelled, "Download cancelled", "Download abgebrochen"},
    {Text::PreviewNotAPicture, "the thumbnail is no JPEG picture, or one too large or damaged",
     "das Vorschaubild ist kein JPEG-Bild, oder es ist zu gro\u00df oder besch\u00e4digt"},
    {Text::FailNoConnection, "The site cannot be reached: check the internet connection.",
     "Die Seite ist nicht erreichbar: Bitte die Internetverbindung pr\u00fcfen."},
    {Text::FailHttpStatus, "The site refused the page (HTTP status %1).",
     "Die Seite hat die Anfrage abgelehnt (HTTP-Status %1)."},
    {Text::FailLoginNeeded, "The site asks for a login (HTTP status %1): tick YouTube login and give the account.",
     "Die Seite verlangt eine Anmeldung (HTTP-Status %1): YouTube login ankreuzen und das Konto angeben."},
    {Text::FailNoInterpreter, "The downloader's interpreter %1 was not found: choose another one in the settings.",
     "Der Python-Interpreter %1 des Downloaders wurde nicht gefunden: Bitte in den Einstellungen einen anderen w\u00e4hlen."},
    {Text::FailNoYtDlp, "yt-dlp is not installed for the downloader's interpreter: update the downloader in the settings.",
     "yt-dlp ist f\u00fcr den Python-Interpreter des Downloaders nicht installiert: Bitte den Downloader in den Einstellungen aktualisieren."},
    {Text::FailCookiesMissing, "The cookies chosen in the settings were not found: choose others there.",
     "Die in den Einstellungen gew\u00e4hlten Cookies wurden nicht gefunden: Bitte dort andere w\u00e4hlen."},
    {Text::FailYtDlpTooOld, "yt-dlp is too old for this site: update the downloader in the settings.",
     "yt-dlp ist zu alt f\u00fcr diese Seite: Bitte den Downloader in den Einstellungen aktualisieren."},
    {Text::FailCookiesWithheld, "Cookies were not sent: this yt-dlp would pass them on to other sites; update the downloader in the settings.",
     "Cookies wurden nicht gesendet: Dieses yt-dlp w\u00fcrde sie an andere Seiten weitergeben; bitte den Downloader in den Einstellungen aktualisieren."},
    {Text::FailIndexUnreachable, "The package index cannot be reached: check the internet connection.",
     "Der Paketindex ist nicht erreichbar: Bitte die Internetverbindung pr\u00fcfen."},
    {Text::AccessibleStatus, "Status", "Status"},
    {Text::Cookies, "Cookies:", "Cookies:"},
    {Text::CookiesNone, "None", "Keine"},
    {Text::CookiesFile, "Cookies file", "Cookie-Datei"},
    {Text::CookiesFromBrowser, "From %1", "Aus %1"},
    {Text::Browse, "Browse...", "Durchsuchen..."},
    {Text::DownloaderPython, "Downloader (Python):", "Downloader (Python):"},
    {Text::DownloaderVersion, "yt-dlp:", "yt-dlp:"},
    {Text::VersionUnknown, "not found", "nicht gefunden"},
    {Text::TooOldForYouTube, "too old for YouTube", "zu alt für YouTube"},
    {Text::UpdateDownloader, "Update the downloader", "Downloader aktualisieren"},
    {Text::UpdateDone, "yt-dlp %1 is ready and used from now on.",
     "yt-dlp %1 ist bereit und wird ab jetzt verwendet."},
    {Text::UpdateFailed, "The update failed: %1. The downloader in use stays as it was.",
     "Die Aktualisierung ist fehlgeschlagen: %1. Der bisherige Downloader bleibt in Gebrauch."},
    {Text::AccessibleSearchWords, "Search words", "Suchbegriffe"},
    {Text::AccessibleSource, "Source", "Quelle"},
    {Text::AccessibleResults, "Search results", "Suchergebnisse"},
    {Text::AccessibleUserName, "User name", "Benutzername"},
    {Text::AccessiblePassword, "Password", "Passwort"},
    {Text::AccessibleDownloads, "Downloads", "Downloads"},
    {Text::ColumnSource, "Source", "Quelle"},
    {Text::ColumnFormat, "Format", "Format"},
    {Text::ColumnProgress, "Progress", "Fortschritt"},
    {Text::ColumnSize, "Size", "Gr\u00f6\u00dfe"},
    {Text::ColumnSpeed, "Speed", "Tempo"},
    {Text::ColumnTimeLeft, "Time left", "Restzeit"},
    {Text::ColumnState, "State", "Status"},
    {Text::StateQueued, "Queued", "Wartet"},
    {Text::StateDownloading, "Downloading", "L\u00e4dt"},
    {Text::StatePaused, "Paused", "Angehalten"},
    {Text::StateFailed, "Failed", "Fehlgeschlagen"},
    {Text::StateDone, "Done", "Fertig"},
    {Text::StateCancelled, "Cancelled", "Abgebrochen"},
    {Text::StateNeedsAccount, "Needs the account", "Braucht das Konto"},
    {Text::SizeOf, "%1 of %2", "%1 von %2"},
    {Text::PerSecond, "%1/s", "%1/s"},
    {Text::TotalLine, "%1 done, %2 failed, %3 running, %4 waiting",
     "%1 fertig, %2 fehlgeschlagen, %3 laufen, %4 warten"},
    {Text::TotalSpeed, " \u2013 %1, %2 left", " \u2013 %1, noch %2"},
    {Text::SavedAt, "Saved as %1", "Gespeichert als %1"},
    {Text::ActionPause, "Pause", "Anhalten"},
    {Text::ActionResume, "Resume", "Fortsetzen"},
    {Text::ActionCancel, "Cancel", "Abbrechen"},
    {Text::ActionRetry, "Retry", "Erneut versuchen"},
    {Text::ActionRemove, "Remove from list", "Aus der Liste entfernen"},
    {Text::ActionOpenFile, "Open", "\u00d6ffnen"},
    {Text::ActionShowInFolder, "Show in folder", "Im Ordner zeigen"},
    {Text::StatusRowFailed, "%1 failed: %2", "%1 fehlgeschlagen: %2"},
    {Text::StatusQueued, "1 download added to the list|%1 downloads added to the list",
     "1 Download in die Liste aufgenommen|%1 Downloads in die Liste aufgenommen"},
    {Text::AlreadyDownloaded, "Already downloaded: %1", "Schon heruntergeladen: %1"},
    {Text::AskDownloadAgain, "%1 of the selected videos were downloaded before. Download them again?",
     "%1 der gew\u00e4hlten Videos wurden schon heruntergeladen. Noch einmal herunterladen?"},
    {Text::QuitWhileDownloading, "1 download is running. Quit and resume it next time?|%1 downloads are running. Quit and resume them next time?",
     "1 Download l\u00e4uft. Beenden und ihn beim n\u00e4chsten Mal fortsetzen?|%1 Downloads laufen. Beenden und sie beim n\u00e4chsten Mal fortsetzen?"},
    {Text::NotifyDone, "Downloaded", "Heruntergeladen"},
    {Text::NotifyFailed, "Download failed", "Download fehlgeschlagen"},
    {Text::DownloadsSetting, "Downloads:", "Downloads:"},
    {Text::DownloadsWindow, "One after another, in a window", "Nacheinander, in einem Fenster"},
    {Text::DownloadsList, "In a list beside the results", "In einer Liste neben den Ergebnissen"},
    {Text::DownloadsAtOnce, "At once:", "Gleichzeitig:"},
    {Text::HistoryDays, "Keep finished downloads listed (days):", "Fertige Downloads aufheben (Tage):"},
    {Text::DownloadsNextStart, "The new download settings apply from the next start.",
     "Die neuen Download-Einstellungen gelten ab dem n\u00e4chsten Start."},
};
// clang-format on

static_assert(std::size(kRows) == static_cast<std::size_t>(Text::Count),
              "every interface text has a row");

}  // namespace

// Copies the texts of one language for good measure of speed and simplicity in later lookups:
// after this, the language has no further part in finding a text. It is kept in m_language all the
// same, because callers ask for it, as SearchTallyText does to write its counts to match the
// words.
UiText::UiText(Language language) : m_language(language)
{
    // Goes through the whole table once, in table order, whichever language is wanted; both
    // columns sit in the same row, so no second table has to be kept in step.
    for (const Row& row : kRows) {
        // The entry's number is the index, which holds as long as the entries count up from zero
        // without gaps and Text::Count stays behind the last of them. Only German is tested for,
        // so any other Language value gets the English words.
        m_texts[static_cast<std::size_t>(row.entry)] =
            language == Language::German ? row.german : row.english;
    }
    // This number depends on the language just as the texts do, so it is settled in the same place
    // and by the same test: 46 goes with the German words, 60 with the English ones. A further
    // language would need its own choice here as well as its own column in the table.
    m_progressLabelX = language == Language::German ? 46 : 60;
}

// Only the start of the name counts, so a region behind it does no harm: "Deutsch (Schweiz)" is
// cut to "Deutsch", becomes "deutsch" and gives German. "German" has six characters and gives
// English, and so does "Schweizer Hochdeutsch", whose first seven are "Schweiz".
Language ChooseLanguage(const std::string& languageDisplayName)
{
    // The name is cut to seven characters, lower-cased and compared whole with "deutsch".
    // Only a name whose first seven bytes are those ASCII letters in some case can match, and
    // then the cut falls right behind them; a missing name never matches.
    if (languageDisplayName.size() < 7) {
        // English is the answer for whatever is not recognised, the empty name included. The
        // length is counted in bytes, not in letters.
        return Language::English;
    }
    // The cut may fall inside a letter that takes two bytes in UTF-8, as in "Slovenčina", where it
    // splits the seventh letter. That does not matter, because head is only compared and never
    // shown.
    std::string head = languageDisplayName.substr(0, 7);
    // By reference, so that the letters change in head itself; the caller's name stays as it was.
    for (char& c : head) {
        // Done by hand for ASCII only, so the result does not depend on the locale. Bytes of
        // letters beyond ASCII lie outside this range whether char is signed or not, and pass
        // through unchanged.
        if (c >= 'A' && c <= 'Z') {
            // 'D' is 68, and 68 - 65 + 97 is 100, which is 'd'. The sum is an int, hence the cast
            // back to char.
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    // Both sides are seven bytes long here, so this equality is a test of how the full name
    // begins.
    return head == "deutsch" ? Language::German : Language::English;
}
