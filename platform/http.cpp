// SPDX-License-Identifier: MIT
#include "platform/http.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/windows_text.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/curl_api.h"
#include "platform/log.h"
#include "platform/sockets.h"

namespace platform {

namespace {

// One Transfer lives on HttpFetch's stack and is shared by the libcurl callbacks of that fetch. It
// borrows the sink and the limits, which must stay alive until easy_perform returns. HttpFetch
// fills the first two members by position, so they must stay first and in this order.
struct Transfer {
    const BodySink* sink;
    const HttpLimits* limits;
    std::string blocked = {};  ///< an address refused by publicOnly
    std::size_t received = 0;
    // This flag and tooLarge are needed because Receive stops libcurl the same way in both cases,
    // and libcurl then reports the same CURLE_WRITE_ERROR.
    bool stoppedBySink = false;
    bool tooLarge = false;
    long retryAfter = -1;
    bool peerTube = false;
};

std::size_t ReceiveHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    // libcurl hands over one header line without a terminating zero, so the copy must go by the
    // given length.
    const std::string line(data, size * count);
    // Each answer of a redirect chain starts with its status line; only the last one counts.
    if (line.rfind("HTTP/", 0) == 0) {
        // A 302 with "Retry-After: 10" followed by a 200 without that header must end as -1, not
        // 10.
        transfer->retryAfter = -1;
        transfer->peerTube = false;
    } else if (IsPeerTubeHeader(line)) {
        transfer->peerTube = true;
    } else if (const long seconds = RetryAfterSeconds(line); seconds >= 0) {
        transfer->retryAfter = seconds;
    }
    // Any other count would make libcurl abort the transfer.
    return size * count;
}

std::size_t Receive(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // Bytes are counted before the sink sees them, so the chunk that crosses the limit is not
    // passed on. With maxBytes 100 and 90 bytes received, a chunk of 20 makes 110: the transfer
    // ends and the sink has had 90.
    transfer->received += bytes;
    if (transfer->limits->maxBytes != 0 && transfer->received > transfer->limits->maxBytes) {
        transfer->tooLarge = true;
        return 0;
    }
    if (!(*transfer->sink)(data, bytes)) {
        transfer->stoppedBySink = true;
        return 0;  // tells libcurl to stop
    }
    return bytes;
}

// A non-zero return makes libcurl abort the transfer. There is no null check because HttpFetch
// installs this callback only when limits.cancel is set.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel->load() ? 1 : 0;
}

}  // namespace

curl_socket_t OpenSocket(void* data, curlsocktype purpose, curl_sockaddr* address)
{
    auto* transfer = static_cast<Transfer*>(data);
    // Every connection passes here, the first and each after a redirect, with the address
    // the name resolved to: the one place where a name pointing inwards is seen.
    if (purpose == CURLSOCKTYPE_IPCXN && transfer->limits->publicOnly &&
        !IsPublicAddress(&address->addr)) {
        // A family that inet_ntop cannot print leaves the "?" in place. That matters because
        // HttpFetch recognises a refusal by blocked not being empty.
        char text[INET6_ADDRSTRLEN] = "?";
        const void* raw =
            address->family == AF_INET6
                ? static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr)
                : &reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr;
        inet_ntop(address->family, raw, text, sizeof text);
        transfer->blocked = text;
        return CURL_SOCKET_BAD;
    }
    return NewPrivateSocket(address->family, address->socktype, address->protocol);
}

std::string HostOf(const std::string& address)
{
    const std::size_t start = address.find("://");
    if (start == std::string::npos) {
        return {};
    }
    // The cut comes before the search for '@', so an '@' in the path or query is not taken for the
    // end of a user name.
    const std::size_t end = address.find_first_of("/?#", start + 3);
    std::string authority =
        address.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
    // Never a user name or password that an address may carry.
    const std::size_t at = authority.rfind('@');
    return at == std::string::npos ? authority : authority.substr(at + 1);
}

std::string AddressForLog(const std::string& address)
{
    std::string out = address;
    for (const char* name : {"dev_id=", "key=", "password=", "token="}) {
        for (std::size_t at = out.find(name); at != std::string::npos;
             at = out.find(name, at + 1)) {
            // The name must begin a parameter: "?key=abc&x=1" becomes "?key=***&x=1", while
            // "monkey=1" is left as it is.
            if (at > 0 && out[at - 1] != '?' && out[at - 1] != '&') {
                continue;
            }
            const std::size_t value = at + std::char_traits<char>::length(name);
            const std::size_t end = out.find('&', value);
            out.replace(value, end == std::string::npos ? std::string::npos : end - value, "***");
        }
    }
    return out;
}

long RetryAfterSeconds(const std::string& headerLine)
{
    static constexpr std::string_view kName = "retry-after:";
    // The loop below indexes as many characters as kName has, so a shorter line must leave here.
    if (headerLine.size() < kName.size()) {
        return -1;
    }
    for (std::size_t i = 0; i < kName.size(); ++i) {
        const char c = headerLine[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kName[i]) {
            return -1;
        }
    }
    // For an empty value such as "Retry-After: \r\n", the search from the front stops at the '\r'
    // and the one from the back at the colon. The end then lies before the start, which the check
    // below turns into -1.
    std::size_t at = headerLine.find_first_not_of(" \t", kName.size());
    const std::size_t end = headerLine.find_last_not_of(" \t\r\n");
    if (at == std::string::npos || end == std::string::npos || end < at) {
        return -1;
    }
    long seconds = 0;
    for (; at <= end; ++at) {
        const char c = headerLine[at];
        if (c < '0' || c > '9') {
            return -1;
        }
        // Capping at one year on every digit keeps the next step at 315360009 or less, so even a
        // 32-bit long cannot overflow however many digits are sent.
        seconds = std::min(seconds * 10 + (c - '0'), 86400L * 365);
    }
    return seconds;
}

bool IsPeerTubeHeader(const std::string& headerLine)
{
    // Blanks are dropped wherever they stand and the whole line is compared, so a longer value
    // such as "PeerTube/5" does not match.
    std::string line;
    for (const char c : headerLine) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            line.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
    }
    return line == "x-powered-by:peertube";
}

bool IsWebAddress(const std::string& address)
{
    // Without a colon the whole text becomes the scheme. A bare "http" then fails the "://"
    // comparison, which starts at its end and finds nothing.
    std::string scheme = address.substr(0, address.find(':'));
    for (char& c : scheme) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return (scheme == "http" || scheme == "https") &&
           address.compare(scheme.size(), 3, "://") == 0 && address.size() > scheme.size() + 3;
}

HttpResult HttpFetch(const std::string& address, const BodySink& sink, const HttpLimits& limits)
{
    HttpResult outcome;
    // The host is set before the first early return, so failed results can name it too.
    outcome.host = HostOf(address);
    if (!IsWebAddress(address)) {
        outcome.failure = HttpFailure::NotWebAddress;
        return outcome;
    }
    const curl::Api* api = curl::Load(outcome.reason);
    CURL* curl = api != nullptr ? api->easy_init() : nullptr;
    if (curl == nullptr) {
        outcome.failure = HttpFailure::Broken;
        return outcome;
    }
    // libcurl writes into this buffer during the transfer. It starts empty so that the code below
    // can tell whether libcurl left any words.
    char errorText[CURL_ERROR_SIZE] = {};
    Transfer transfer{&sink, &limits};
    curl_slist* headers = nullptr;
    headers = api->slist_append(headers, "Cache-Control: no-cache");
    headers = api->slist_append(headers, "Pragma: no-cache");
    api->easy_setopt(curl, CURLOPT_URL, address.c_str());
    api->easy_setopt(curl, CURLOPT_USERAGENT, "INET");
    api->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // An empty proxy string also overrides the proxy settings libcurl would take from the
    // environment.
    api->easy_setopt(curl, CURLOPT_PROXY, "");
    api->easy_setopt(curl, CURLOPT_NOPROXY, "*");
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects have their own list of schemes; libcurl's default for it also allows FTP.
    api->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api->easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
    // A server that trickles (a few bytes a second) holds a search as long as one that sends
    // nothing: both have stalled.
    if (limits.lowSpeedBytesPerSecond > 0 && limits.lowSpeedSeconds > 0) {
        api->easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
        api->easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    }
    // This keeps libcurl from using signals for time-outs, which would affect the whole process
    // when several threads run.
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Receive);
    api->easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    api->easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    api->easy_setopt(curl, CURLOPT_HEADERFUNCTION, &ReceiveHeader);
    api->easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    api->easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    api->easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &transfer);
    if (limits.deadlineSeconds > 0) {
        api->easy_setopt(curl, CURLOPT_TIMEOUT, limits.deadlineSeconds);
    }
    if (limits.maxBytes > 0) {
        // The option is read as a variadic argument, so the cast to curl_off_t is required. It can
        // refuse an answer by its announced length, while Receive counts what really arrives.
        api->easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    }
    if (limits.cancel != nullptr) {
        api->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
        api->easy_setopt(curl, CURLOPT_XFERINFODATA, limits.cancel);
        // libcurl keeps progress callbacks off by default; without this line Progress would not be
        // called and cancel would have no effect.
        api->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    qCDebug(lcHttp, "GET %s", AddressForLog(address).c_str());
    const CURLcode result = api->easy_perform(curl);
    // A stop by the sink counts as success. So does an answer such as 404, because libcurl is not
    // told to fail on HTTP errors: callers must look at status as well as failure.
    if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && transfer.stoppedBySink)) {
        api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.status);
    } else if (transfer.tooLarge) {
        outcome.failure = HttpFailure::TooLarge;
    } else if (!transfer.blocked.empty()) {
        // An address may have been refused although the fetch succeeded through another one, so
        // blocked is consulted only after the success test.
        outcome.failure = HttpFailure::Broken;
        outcome.reason = transfer.blocked + " is on this machine or a private network";
    } else {
        outcome.failure = curl::FailureOf(result);
        outcome.reason = errorText[0] != '\0' ? errorText : api->easy_strerror(result);
    }
    outcome.retryAfterSeconds = transfer.retryAfter;
    outcome.poweredByPeerTube = transfer.peerTube;
    // TooLarge can come from Receive's count or from libcurl's own error; both get the same text
    // here.
    if (outcome.failure == HttpFailure::TooLarge) {
        outcome.reason = "the answer is larger than " + std::to_string(limits.maxBytes) + " bytes";
    }
    qCDebug(lcHttp, "GET %s: status %ld, %s", AddressForLog(address).c_str(), outcome.status,
            outcome.reason.empty() ? "complete" : outcome.reason.c_str());
    // libcurl keeps only a pointer to this list, so it must not be freed before easy_perform has
    // returned.
    api->slist_free_all(headers);
    api->easy_cleanup(curl);
    return outcome;
}

long HttpGet(const std::string& address, const BodySink& sink)
{
    // Default limits set no size or overall deadline, but the stall limit still applies. A
    // transfer that breaks midway returns 0 even if the sink has already received data.
    return HttpFetch(address, sink, {}).status;
}

// The file is emptied before the request is sent, so after a failure its old content is gone and
// it holds whatever arrived.
bool DownloadToFile(const std::string& address, const std::string& path, const HttpLimits& limits,
                    std::string* reason)
{
#ifdef _WIN32
    const int fd =
        _wopen(Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
#else
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The mode
    // 0600 applies only to a newly created file.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        if (reason != nullptr) {
            *reason = path + " could not be written (" + std::strerror(errno) + ")";
        }
        return false;
    }
    bool written = true;
    const HttpResult result = HttpFetch(
        address,
        [fd, &written](const char* data, std::size_t size) {
            while (size > 0) {
                // write may take fewer bytes than asked, so the loop goes on with the rest. A call
                // interrupted by a signal is repeated with the same bytes.
                const ssize_t n = write(fd, data, size);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    // HttpFetch treats a false return as a wanted stop, without failure and
                    // perhaps with status 200. Only this flag records that the disk write failed.
                    written = false;
                    return false;
                }
                data += n;
                size -= static_cast<std::size_t>(n);
            }
            return true;
        },
        limits);
    // Some file systems report a failed write only on close, so its result counts towards success.
    const bool closed = close(fd) == 0;
    const bool whole = written && closed && result.failure == HttpFailure::None &&
                       result.status >= 200 && result.status < 300;
    if (!whole && reason != nullptr) {
        // Write errors are tested first, since the fetch itself may look fine then and the message
        // would blame an HTTP status of 200.
        if (!written || !closed) {
            *reason = path + " could not be written";
        } else if (result.failure != HttpFailure::None) {
            *reason = result.reason.empty() ? result.host + " gave no whole answer" : result.reason;
        } else {
            *reason = result.host + " answered with HTTP status " + std::to_string(result.status);
        }
    }
    return whole;
}

bool IsPublicAddress(const sockaddr* address)
{
    // Takes the address in host byte order, with the first octet in the highest bits.
    const auto v4 = [](std::uint32_t a) {
        const auto in = [a](std::uint32_t net, int bits) {
            return bits == 0 || (a >> (32 - bits)) == (net >> (32 - bits));
        };
        return !(in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) ||
                 in(0x7F000000, 8) || in(0xA9FE0000, 16) || in(0xAC100000, 12) ||
                 in(0xC0000000, 24) || in(0xC0A80000, 16) || in(0xC6120000, 15) ||
                 in(0xE0000000, 4) || in(0xF0000000, 4));
    };
    if (address->sa_family == AF_INET) {
        return v4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
    }
    if (address->sa_family != AF_INET6) {
        // An unknown family counts as not public, so OpenSocket refuses it under publicOnly.
        return false;
    }
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    const unsigned char* b = a.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_V4COMPAT(&a)) {
        return v4((std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) |
                  (std::uint32_t{b[14]} << 8) | b[15]);
    }
    return !(IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_LINKLOCAL(&a) ||
             IN6_IS_ADDR_SITELOCAL(&a) || IN6_IS_ADDR_MULTICAST(&a) || (b[0] & 0xFE) == 0xFC);
}

bool IsLocalHost(const std::string& host)
{
    std::string name = host;
    if (!name.empty() && name.front() == '[') {
        // "[::1]:8080" becomes "::1", the form inet_pton accepts.
        name = name.substr(1, name.find(']') - 1);
    } else if (name.find(':') == name.rfind(':')) {
        // Both searches agree when there is one colon or none: "localhost:80" loses its port and a
        // plain name stays whole. A bare IPv6 address has several colons and is left alone.
        name = name.substr(0, name.find(':'));  // a port, not an IPv6 address
    }
    for (char& c : name) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (name == "localhost" || name.ends_with(".localhost")) {
        return true;
    }
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET, name.c_str(), &v4.sin_addr) == 1) {
        // inet_pton fills in only the address bytes; IsPublicAddress picks its branch by the
        // family, so that must be set here.
        v4.sin_family = AF_INET;
        return !IsPublicAddress(reinterpret_cast<const sockaddr*>(&v4));
    }
    if (inet_pton(AF_INET6, name.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        return !IsPublicAddress(reinterpret_cast<const sockaddr*>(&v6));
    }
    // Any other name gives false, even one that resolves to a private address. OpenSocket catches
    // that case at connection time when publicOnly is set.
    return false;
}

// Works byte by byte, so a UTF-8 "é" becomes "%C3%A9". A '%' becomes "%25", so text must be
// encoded only once.
std::string PercentEncode(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // As a signed char, a byte from 0x80 up could be negative and would give a negative index
        // into kHex.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace platform
