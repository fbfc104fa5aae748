// SPDX-License-Identifier: MIT
#include "download/plain_failure.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

// Turns the raw words of a failed download into a cause with a few details, and maps causes to
// stored names and to report advice. ClassifyFailure lower-cases the text through Lower, then
// walks one chain of phrase tests built on HasAny and StatusIn; the first match wins, so the order
// of the branches is part of the result. CauseName and CauseNamed read the same table in opposite
// directions. No state is kept between calls.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes of UTF-8 text can be. One byte gives one byte, so the length stays that of the
    // input.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The needles must be in lower case, since the text searched has already been through Lower.
bool HasAny(const std::string& text, std::initializer_list<const char*> needles)
{
    return std::any_of(needles.begin(), needles.end(),
                       [&](const char* needle) { return text.find(needle) != std::string::npos; });
}

/// The status after "http error " or "answered " (urllib's and download.py's forms), or 0.
int StatusIn(const std::string& text)
{
    // Only the first place of each lead is looked at; when no status follows it, the next lead is
    // tried. In "http error 404: not found" the lead is 11 long, so the digits start at 11 and
    // give 404. A fourth digit, as in "4040", rules the number out.
    for (const char* lead : {"http error ", "answered ", "http status "}) {
        const std::size_t at = text.find(lead);
        if (at == std::string::npos) {
            continue;
        }
        const std::size_t digits = at + std::char_traits<char>::length(lead);
        // A status is 100 to 599: "040" is no status.
        if (digits + 3 <= text.size() && text[digits] >= '1' && text[digits] <= '5' &&
            std::isdigit(static_cast<unsigned char>(text[digits + 1])) &&
            std::isdigit(static_cast<unsigned char>(text[digits + 2])) &&
            (digits + 3 == text.size() ||
             !std::isdigit(static_cast<unsigned char>(text[digits + 3])))) {
            return std::stoi(text.substr(digits, 3));
        }
    }
    return 0;
}

}  // namespace

namespace {

// Both lookups read this table: a cause without a row is written as "unknown", and a renamed one
// no longer reads back from a list that kept the old name.
constexpr std::pair<FailureCause, const char*> kCauseNames[] = {
    {FailureCause::Unknown, "unknown"},
    {FailureCause::NoConnection, "no-connection"},
    {FailureCause::HttpStatus, "http-status"},
    {FailureCause::LoginNeeded, "login-needed"},
    {FailureCause::NoInterpreter, "no-interpreter"},
    {FailureCause::NoYtDlp, "no-yt-dlp"},
    {FailureCause::CookiesMissing, "cookies-missing"},
    {FailureCause::YtDlpTooOld, "yt-dlp-too-old"},
    {FailureCause::RateLimited, "rate-limited"},
    {FailureCause::SoundOnly, "sound-only"},
    {FailureCause::Stalled, "stalled"},
    {FailureCause::ChangedOnServer, "changed-on-server"},
    {FailureCause::BadAnswer, "bad-answer"},
    {FailureCause::TooLarge, "too-large"},
    {FailureCause::NoVideo, "no-video"},
    {FailureCause::CannotWrite, "cannot-write"},
    {FailureCause::VideoGone, "video-gone"},
};

}  // namespace

const char* CauseName(FailureCause cause)
{
    for (const auto& [known, name] : kCauseNames) {
        if (known == cause) {
            return name;
        }
    }
    return "unknown";
}

FailureCause CauseNamed(std::string_view name)
{
    // The match is exact, case included.
    for (const auto& [cause, known] : kCauseNames) {
        if (name == known) {
            return cause;
        }
    }
    return FailureCause::Unknown;
}

ReportAdvice AdviceFor(FailureCause cause)
{
    // A cause added later falls to the default unless it gets a case here.
    switch (cause) {
        case FailureCause::NoInterpreter:
            return ReportAdvice::UpdateTheDownloader;
        case FailureCause::NoYtDlp:
            return ReportAdvice::Nothing;
        default:
            return ReportAdvice::PossibleReasons;
    }
}

PlainFailure ClassifyFailure(std::string_view raw)
{
    PlainFailure failure;
    const std::string text = Lower(raw);
    // Set apart from the chain below, so it can go with whatever cause is found, Unknown included.
    failure.cookiesWithheld = text.find("cookies were not sent") != std::string::npos;
    constexpr std::string_view kInterpreter = "the interpreter ";
    if (text.rfind(kInterpreter, 0) == 0 &&
        HasAny(text, {" was not found", " could not be started"})) {
        failure.cause = FailureCause::NoInterpreter;
        // The end is sought from the back, so a path that holds the same words stays whole. "The
        // interpreter /opt/py was not found" has its end at 23 and the prefix takes 16, which
        // leaves "/opt/py", cut from the raw text to keep its case.
        const std::size_t end =
            raw.rfind(text.find(" was not found") != std::string::npos ? " was not found"
                                                                       : " could not be started");
        failure.subject = std::string(raw.substr(kInterpreter.size(), end - kInterpreter.size()));
    } else if (HasAny(text, {"module yt_dlp is missing", "no module named 'yt_dlp'",
                             "no module named yt_dlp"})) {
        failure.cause = FailureCause::NoYtDlp;
    } else if (HasAny(text, {"cookies database", "the cookies file", "cookie file"}) &&
               HasAny(text, {"could not find", "cannot be read", "not found", "no such file"})) {
        // Both lists must match: "not found" alone also stands in "http error 404: not found",
        // which is left to the status branch.
        failure.cause = FailureCause::CookiesMissing;
    } else if (HasAny(text,
                      {"name or service not known", "temporary failure in name resolution",
                       "no address associated with hostname", "nodename nor servname",
                       "getaddrinfo failed", "network is unreachable", "connection refused",
                       "no route to host", "timed out", "failed to establish a new connection"})) {
        // An old yt-dlp adds its hint to any failure: a site it cannot reach is the cause.
        failure.cause = FailureCause::NoConnection;
    } else if (HasAny(text, {"rate-limited", "rate limited", "rate limit", "too many requests"}) ||
               StatusIn(text) == 429) {
        // YouTube says "rate-limited ... for up to an hour", others answer 429.
        failure.cause = FailureCause::RateLimited;
        // Stays 0 when the words alone gave the cause and no number was named.
        failure.httpStatus = StatusIn(text);
    } else if (text.find("offers only the sound of this video") != std::string::npos) {
        failure.cause = FailureCause::SoundOnly;
    } else if (text.find("is too old for") != std::string::npos) {
        failure.cause = FailureCause::YtDlpTooOld;
    } else if (const int status = StatusIn(text); status != 0) {
        // Tested last, so a more telling phrase beside a status wins. The status is kept for both
        // causes: 403 gives LoginNeeded, 404 gives HttpStatus.
        failure.httpStatus = status;
        failure.cause =
            status == 401 || status == 403 ? FailureCause::LoginNeeded : FailureCause::HttpStatus;
    }
    return failure;
}
