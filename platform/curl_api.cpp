// SPDX-License-Identifier: MIT
#include "platform/curl_api.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <mutex>

namespace platform::curl {

namespace {

#ifdef _WIN32
// Beside korvana.exe, and only there: never a libcurl.dll of the current folder.
void* OpenLibrary(std::string& why)
{
    HMODULE library =
        LoadLibraryExW(L"libcurl.dll", nullptr,
                       LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) {
        why =
            "libcurl.dll is not beside korvana.exe (error " + std::to_string(GetLastError()) + ")";
    }
    return reinterpret_cast<void*>(library);
}

void* Symbol(void* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
#else
void* OpenLibrary(std::string& why)
{
    // RTLD_NOW resolves the library's undefined functions here, so an incomplete installation
    // fails at this line and not in the middle of a fetch. RTLD_LOCAL keeps its symbols out of the
    // lookups of libraries loaded later.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror may return null, and a std::string must not be assigned from a null pointer.
        const char* text = dlerror();
        why = text != nullptr ? text : "unknown reason";
    }
    return library;
}

void* Symbol(void* library, const char* name)
{
    return dlsym(library, name);
}
#endif

// Function is deduced from the field passed in, so the cast takes whatever signature Api declares.
// Nothing checks that signature against the library: a field must match the libcurl function it is
// bound to.
template <typename Function>
bool Bind(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(Symbol(library, name));
    return function != nullptr;
}

}  // namespace

// The first call does the work inside call_once, and threads that call meanwhile wait for it. The
// outcome, good or bad, is kept in statics for the rest of the run, so a failed load is not tried
// again. The result points to a static object: callers do not free it.
const Api* Load(std::string& error)
{
    static Api api;
    static const Api* loaded = nullptr;
    static std::string failure;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string why;
        void* library = OpenLibrary(why);
        if (library == nullptr) {
            failure = "libcurl could not be loaded: " + why;
            return;
        }
        // The chain stops at the first name the library lacks. Later fields then stay null, which
        // no caller sees because loaded is not set.
        const bool bound = Bind(library, "curl_global_init", api.global_init) &&
                           Bind(library, "curl_easy_init", api.easy_init) &&
                           Bind(library, "curl_easy_setopt", api.easy_setopt) &&
                           Bind(library, "curl_easy_perform", api.easy_perform) &&
                           Bind(library, "curl_easy_getinfo", api.easy_getinfo) &&
                           Bind(library, "curl_easy_strerror", api.easy_strerror) &&
                           Bind(library, "curl_easy_cleanup", api.easy_cleanup) &&
                           Bind(library, "curl_slist_append", api.slist_append) &&
                           Bind(library, "curl_slist_free_all", api.slist_free_all) &&
                           Bind(library, "curl_multi_init", api.multi_init) &&
                           Bind(library, "curl_multi_add_handle", api.multi_add_handle) &&
                           Bind(library, "curl_multi_remove_handle", api.multi_remove_handle) &&
                           Bind(library, "curl_multi_perform", api.multi_perform) &&
                           Bind(library, "curl_multi_poll", api.multi_poll) &&
                           Bind(library, "curl_multi_wakeup", api.multi_wakeup) &&
                           Bind(library, "curl_multi_info_read", api.multi_info_read) &&
                           Bind(library, "curl_multi_cleanup", api.multi_cleanup);
        // A missing function ends the test before global_init could be called through a null
        // pointer.
        if (!bound || api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            failure = "libcurl could not be started";
            return;
        }
        // Set last, once every pointer is bound and libcurl is initialised. The library is not
        // closed after this, since the pointers in api lead into it.
        loaded = &api;
    });
    error = failure;
    return loaded;
}

HttpFailure FailureOf(CURLcode code)
{
    switch (code) {
        case CURLE_OK:
            return HttpFailure::None;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpFailure::HostNotFound;
        case CURLE_COULDNT_CONNECT:
            return HttpFailure::Refused;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpFailure::TimedOut;
        case CURLE_ABORTED_BY_CALLBACK:
            return HttpFailure::Cancelled;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpFailure::TooLarge;
        // Any code not listed ends here, a failed TLS handshake (CURLE_SSL_CONNECT_ERROR) for
        // example.
        default:
            return HttpFailure::Broken;
    }
}

}  // namespace platform::curl
