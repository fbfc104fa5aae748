// SPDX-License-Identifier: MIT
#include "platform/connection.h"

#include <cstdio>

#include <QNetworkInformation>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace platform {

#ifndef _WIN32
namespace {

std::string ReadText(const char* path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace
#endif

bool HasNonLoopbackRoute(const std::string& ipv4Table, const std::string& ipv6Table)
{
    // /proc/net/route: a header line, then "Iface Destination Gateway Flags ..." per route.
    std::istringstream v4(ipv4Table);
    std::string line;
    std::getline(v4, line);
    while (std::getline(v4, line)) {
        std::istringstream fields(line);
        std::string iface;
        std::string destination;
        std::string gateway;
        unsigned flags = 0;
        if (fields >> iface >> destination >> gateway >> std::hex >> flags) {
            const bool up = (flags & 0x1u) != 0;
            if (up && iface != "lo") {
                return true;
            }
        }
    }
    // /proc/net/ipv6_route: ten fields, the interface last; no header. Link-local routes
    // (fe80::/64) exist on every interface and do not reach the internet.
    std::istringstream v6(ipv6Table);
    while (std::getline(v6, line)) {
        std::istringstream fields(line);
        std::string f[10];
        int n = 0;
        while (n < 10 && fields >> f[n]) {
            ++n;
        }
        if (n == 10 && f[9] != "lo" && f[0].rfind("fe80", 0) != 0 && f[0].rfind("ff", 0) != 0) {
            const unsigned long flags = std::strtoul(f[8].c_str(), nullptr, 16);
            if ((flags & 0x1u) != 0) {
                return true;
            }
        }
    }
    return false;
}

bool IsConnected()
{
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        if (const QNetworkInformation* info = QNetworkInformation::instance()) {
            switch (info->reachability()) {
                case QNetworkInformation::Reachability::Online:
                    return true;
                case QNetworkInformation::Reachability::Disconnected:
                case QNetworkInformation::Reachability::Local:
                case QNetworkInformation::Reachability::Site:
                    return false;
                case QNetworkInformation::Reachability::Unknown:
                    break;
            }
        }
    }
#ifdef _WIN32
    // Windows always answers through its network list manager: with no answer there, no
    // routing table to read stands in; a search is tried and its own failure says why.
    return true;
#else
    return HasNonLoopbackRoute(ReadText("/proc/net/route"), ReadText("/proc/net/ipv6_route"));
#endif
}

namespace {

bool IsLoopbackHost(std::string host)
{
    for (char& c : host) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (host == "localhost" || host == "::1" || host == "[::1]") {
        return true;
    }
    // 127.0.0.0/8, written as four numbers.
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    char rest = 0;
    return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) == 4 && a == 127 &&
           b < 256 && c < 256 && d < 256;
}

/// The host of "host", "host:port", "[v6]:port" or an address "scheme://host:port/path".
std::string HostPart(std::string text)
{
    const std::size_t scheme = text.find("://");
    if (scheme != std::string::npos) {
        text.erase(0, scheme + 3);
    }
    text = text.substr(0, text.find_first_of("/?#"));
    text = text.substr(text.rfind('@') == std::string::npos ? 0 : text.rfind('@') + 1);
    if (!text.empty() && text.front() == '[') {
        return text.substr(0, text.find(']') + 1);
    }
    return text.substr(0, text.find(':'));
}

}  // namespace

bool IsLocalSource(const std::string& source, const std::string& apiHost)
{
    if (source == "api2") {
        return IsLoopbackHost(HostPart(apiHost));
    }
    if (source.rfind("peertube:", 0) == 0) {
        return IsLoopbackHost(HostPart(source.substr(9)));
    }
    return false;
}

}  // namespace platform
