// SPDX-License-Identifier: MIT
#pragma once
// Sockets for libcurl's connections, made so that no child Korvana starts inherits one.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace platform {

#ifdef _WIN32
using NativeSocket = SOCKET;
inline NativeSocket NewPrivateSocket(int family, int type, int protocol)
{
    return WSASocketW(family, type, protocol, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}
#else
using NativeSocket = int;
inline NativeSocket NewPrivateSocket(int family, int type, int protocol)
{
    return socket(family, type | SOCK_CLOEXEC, protocol);
}
#endif

}  // namespace platform
