// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace platform {

/// Whether the computer seems to have an internet connection: the system's network information
/// is asked, and where it has no answer, whether a non-loopback route exists. Needs a running
/// Qt core application.
bool IsConnected();

/// Whether searches go to this machine: the tag search at a loopback host, or a PeerTube
/// instance on loopback (127.0.0.0/8, ::1, localhost). No internet is needed for such a source.
bool IsLocalSource(const std::string& source, const std::string& apiHost);

/// Whether the kernel's routing tables (in the text form of /proc/net/route and
/// /proc/net/ipv6_route) hold a route through an interface other than loopback.
bool HasNonLoopbackRoute(const std::string& ipv4Table, const std::string& ipv6Table);

}  // namespace platform
