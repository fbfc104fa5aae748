// SPDX-License-Identifier: MIT
// A header line or a host as a server or a reply sends them: Retry-After reads as -1 or a
// number of seconds within a year; a loopback address is always this machine; the host taken
// from an address never carries its user name or password.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    const long seconds = platform::RetryAfterSeconds(line);
    if (seconds < -1 || seconds > 86400L * 365) {
        std::abort();
    }
    // Any loopback address, alone or with a port, is this machine. (Text that is neither is
    // no host: judging it not local only makes a fetch stricter.)
    in_addr address{};
    const std::size_t colon = line.find(':');
    const std::string host = line.substr(0, colon);
    const bool portOnly = colon == std::string::npos ||
                          (colon + 1 < line.size() &&
                           line.find_first_not_of("0123456789", colon + 1) == std::string::npos);
    if (portOnly && inet_pton(AF_INET, host.c_str(), &address) == 1 &&
        (ntohl(address.s_addr) >> 24) == 127 && !platform::IsLocalHost(line)) {
        std::abort();
    }
    const std::string authority = platform::HostOf("http://" + line);
    if (authority.find('@') != std::string::npos && line.find('/') == std::string::npos &&
        line.find('?') == std::string::npos && line.find('#') == std::string::npos) {
        std::abort();  // a user name or password would reach a message
    }
    return 0;
}
