// SPDX-License-Identifier: MIT
#include "search/search_request.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/http.h"
#include "search/reply_parser.h"
#include "search/reply_text.h"
#include "shell/app.h"
#include "shell/ids.h"

namespace {

// Runs a tag search as one blocking pass: the environment gives the host and key, SearchAddress
// builds the request, FetchText brings the body, and RunSearch leaves it in app.replyBuffer before
// calling ParseReply. A variable that is set but empty counts as unset, so the fallback serves.
std::string Setting(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : fallback;
}

}  // namespace

SearchSettings SearchSettingsFromEnvironment()
{
    return {Setting("KORVANA_API_HOST", kDefaultApiHost),
            Setting("KORVANA_DEVELOPER_KEY", kDefaultDeveloperKey)};
}

std::string SearchAddress(const SearchSettings& settings, const std::string& words)
{
    // Only the words are encoded; host and developerKey go in as they stand.
    return "http://" + settings.host + "/api2_rest" + "?method=youtube.videos.list_by_tag" +
           "&dev_id=" + settings.developerKey + "&tag=" + platform::PercentEncode(words) +
           "&per_page=100";
}

std::string FetchText(const std::string& address)
{
    ReplyReader reader;
    platform::HttpGet(
        address, [&reader](const char* data, std::size_t size) { return reader.Feed(data, size); });
    reader.Finish();
    return reader.Text();
}

void RunSearch(App& app)
{
    const std::string address =
        SearchAddress(SearchSettingsFromEnvironment(), app.toolkit.ControlText(id::SearchField));
    app.replyBuffer = FetchText(address);
    const std::string file = app.workspace.File("search.xml");
    // With no path to write to, the copy is neither written nor removed, and the parse still runs.
    if (!file.empty()) {
        platform::WriteWholeFile(file, app.replyBuffer);
    }
    ParseReply(app);
    if (!file.empty()) {
        unlink(file.c_str());
    }
}
