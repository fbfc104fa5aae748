// SPDX-License-Identifier: MIT
#include "shell/source_choice.h"

namespace {

/// "PeerTube: host" for a PeerTube source at an address of the user's own.
std::string LabelOf(const std::string& source)
{
    // The prefix test matches only at the very start, so a source such as "links" comes back
    // unchanged as its own label.
    const std::string prefix = "peertube:";
    if (source.rfind(prefix, 0) != 0) {
        return source;
    }
    std::string host = source.substr(prefix.size());
    const std::size_t scheme = host.find("://");
    if (scheme != std::string::npos) {
        host.erase(0, scheme + 3);
    }
    while (!host.empty() && host.back() == '/') {
        host.pop_back();
    }
    return "PeerTube: " + host;
}

}  // namespace

std::vector<SourceChoice> SourceChoices(const std::string& current, Language language)
{
    std::vector<SourceChoice> choices = {
        {language == Language::German ? "Tag-Suche (api2)" : "Tag search (api2)", "api2"},
        {language == Language::German ? "PeerTube: alle (SepiaSearch)"
                                      : "PeerTube: all (SepiaSearch)",
         "peertube:https://sepiasearch.org"},
        {"PeerTube: framatube.org", "peertube:https://framatube.org"},
        {"YouTube", "youtube"},
        {language == Language::German ? "Links (jede Seite)" : "Links (any site)", "links"},
    };
    // ChoiceIndex answers 0 both for the first entry and for a source it does not find, so the
    // first entry's own source is ruled out by name. Whoever puts another entry first must change
    // "api2" here too, or that entry would be listed twice.
    if (!current.empty() && ChoiceIndex(choices, current) == 0 && current != "api2") {
        choices.push_back({LabelOf(current), current});
    }
    return choices;
}

int ChoiceIndex(const std::vector<SourceChoice>& choices, const std::string& source)
{
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].source == source) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

std::string SourceLabel(const std::string& source, Language language)
{
    // A listed link's row: its site as yt-dlp names it; a page no extractor of its own knows
    // is the links' own.
    constexpr std::string_view kLink = "link:";
    if (source.rfind(kLink, 0) == 0) {
        std::string key = source.substr(kLink.size());
        // A prefix is enough here: "link:YoutubeTab" reads "YouTube" just as "link:Youtube" does,
        // while "link:Vimeo" keeps its key.
        if (key.rfind("Youtube", 0) == 0) {
            return "YouTube";
        }
        if (!key.empty() && key != "Generic" && key != "HTML5MediaEmbed") {
            return key;
        }
        // This call goes one level deep only: "links" has an "s" where the prefix has its colon.
        return SourceLabel("links", language);
    }
    // With an empty current source the list holds just the fixed entries; an address of the user's
    // own falls through to LabelOf.
    for (const SourceChoice& choice : SourceChoices({}, language)) {
        if (choice.source == source) {
            return choice.label;
        }
    }
    return LabelOf(source);
}
