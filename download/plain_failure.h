// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

/// The common causes behind a downloader's, yt-dlp's or pip's words for a failure, each of
/// which the user is told in one plain sentence with what to do.
enum class FailureCause {
    Unknown,         ///< none of the below: the raw words are all there is
    NoConnection,    ///< no connection, the host not found, refused, or no answer
    HttpStatus,      ///< the page was refused with an HTTP status
    LoginNeeded,     ///< 401 or 403: the site wants a login
    NoInterpreter,   ///< the interpreter that runs the downloader is not there
    NoYtDlp,         ///< the interpreter has no yt_dlp module
    CookiesMissing,  ///< the cookies file or the browser's cookies are not there
    YtDlpTooOld,     ///< yt-dlp is too old for the site
    RateLimited,     ///< the site refuses for now: asked too often (HTTP 429, "rate-limited")
    SoundOnly,       ///< the page has the video's sound and no picture
    // Korvana's own findings, never read out of words.
    Stalled,          ///< nothing, or a trickle, came for the stall time, again and again
    ChangedOnServer,  ///< the file changed on the server while it downloaded
    BadAnswer,        ///< the server's answer was no whole video (a wrong part, no length,
                      ///< compressed, another length than announced)
    TooLarge,         ///< more than the announced length, or than any video, came
    NoVideo,          ///< the downloader ended and left no video
    CannotWrite,      ///< the video could not be written to the disk
    VideoGone,        ///< its PeerTube instance says it has no such video (404, 410)
};

/// The stable name of a cause, as the download list keeps it ("stalled"), and back; Unknown
/// for a name of none.
const char* CauseName(FailureCause cause);
FailureCause CauseNamed(std::string_view name);

struct PlainFailure {
    FailureCause cause = FailureCause::Unknown;
    int httpStatus = 0;            ///< for HttpStatus and LoginNeeded
    std::string subject;           ///< for NoInterpreter: the interpreter's path
    bool cookiesWithheld = false;  ///< cookies were not sent: the yt-dlp in use leaks them
};

/// The cause a raw failure text names (case is ignored).
PlainFailure ClassifyFailure(std::string_view raw);

/// What follows a failed download's reason in its report: the possible reasons (the video, the
/// account, the connection, the site); or, when the downloader itself cannot run, none of
/// them apply and only the way to set it up does: nothing more for a missing yt-dlp, whose
/// sentence names the step, and "Update the downloader" once an interpreter is there.
enum class ReportAdvice { PossibleReasons, UpdateTheDownloader, Nothing };
ReportAdvice AdviceFor(FailureCause cause);
