// SPDX-License-Identifier: MIT
#include "shell/follow_text.h"

#include <QDateTime>

#include "follow/follow_list.h"
#include "search/links.h"
#include "shell/status_text.h"

namespace {

// Turns follows, their news and the results of their checks into the short texts shown in lists,
// notifications and on the command line. The functions keep no state: wording comes from the
// UiText passed in, and the numbers and names are put into it by Filled. Names are quoted in the
// style of the chosen language.
std::string Quoted(const UiText& text, const std::string& name)
{
    return text.language() == Language::German ? "\u201e" + name + "\u201c" : "'" + name + "'";
}

}  // namespace

// Only the source "links" is taken apart, and only its first address names the follow; words
// without an address are returned as they are.
std::string DefaultFollowName(const std::string& source, const std::string& words)
{
    if (source != "links") {
        return words;
    }
    const LinksRead links = LinksIn(words);
    if (links.addresses.empty()) {
        return words;
    }
    const std::string& address = links.addresses.front();
    const Link link = LinkOf(address);
    if (link.kind != LinkKind::Other && link.kind != LinkKind::PeerTubeVideo) {
        // A handle names its channel; its host is for the tooltip.
        return "PeerTube: " + link.id.substr(0, link.id.find('@'));
    }
    // Drops the scheme, then splits host from path. Trailing slashes go first, so a path "/a/b/"
    // ends in the part "b".
    std::string path = address.substr(address.find("://") + 3);
    const std::string host = path.substr(0, path.find('/'));
    path.erase(0, host.size());
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    // For an empty path rfind gives npos, and npos + 1 is 0, so the last part is empty and the
    // host alone becomes the name.
    const std::string last = path.substr(path.rfind('/') + 1);
    // The dot in the suffix admits subdomains but not a host that merely ends in the same letters.
    const bool youtube = host == "youtube.com" || host.ends_with(".youtube.com");
    if (youtube && !last.empty()) {
        return "YouTube: " + last;
    }
    return last.empty() ? host : host + ": " + last;
}

std::string FollowNewsText(const UiText& text, const std::vector<FollowNews>& news)
{
    std::string line;
    for (const FollowNews& one : news) {
        if (one.count == 0) {
            continue;
        }
        const std::string name = one.quoted ? Quoted(text, one.name) : one.name;
        const std::string count = std::to_string(one.count);
        // The first follow with news gets the full sentence, later ones the short form. Counts of
        // 0, 3 and 1 give the full form for 3 and the short one for 1.
        if (line.empty()) {
            line = Filled(PluralForm(text[Text::NotifyFollowFirst], one.count), {count, name});
        } else {
            line += ", " + Filled(text[Text::NotifyFollowMore], {count, name});
        }
    }
    return line;
}

std::string FollowCheckedText(const UiText& text, const Follow& follow)
{
    // A failed check keeps the time of the last one that went well; the reason is its tip.
    const std::string when = follow.lastCheck <= 0
                                 ? text[Text::FollowNever]
                                 : QDateTime::fromSecsSinceEpoch(follow.lastCheck)
                                       .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                       .toStdString();
    return follow.problem.empty() ? when : Filled(text[Text::FollowFailed], {when});
}

// The order of the tests decides: a skipped check is named before a failed one, and a failed one
// before any count of new videos.
std::string CheckLineText(const UiText& text, const CheckLine& line)
{
    if (line.skipped) {
        return Filled(text[Text::CheckLineSkipped], {line.name});
    }
    if (!line.problem.empty()) {
        return Filled(text[Text::CheckLineFailed], {line.name, line.problem});
    }
    if (line.fresh == 0) {
        return Filled(text[Text::CheckLineNone], {line.name});
    }
    return Filled(text[Text::CheckLineNew],
                  {line.name, std::to_string(line.fresh), std::to_string(line.fetched)});
}
