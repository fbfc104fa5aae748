// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

struct sockaddr;

namespace platform {

/// Receives the body of an answer as it arrives; returns false to stop the transfer.
using BodySink = std::function<bool(const char* data, std::size_t size)>;

/// Whether an address is http:// or https:// (in any letter case) with something after it.
/// Only such addresses are fetched, and only they go to the downloader, where nothing else
/// could be read as one of its options.
bool IsWebAddress(const std::string& address);

/// Why a fetch brought no whole answer.
enum class HttpFailure {
    None,
    NotWebAddress,  ///< not http or https: never sent
    HostNotFound,   ///< the name did not resolve
    Refused,        ///< nothing listens there
    TimedOut,       ///< connect, stall or overall deadline
    TooLarge,       ///< the body passed its ceiling
    Cancelled,      ///< asked to stop
    Broken,         ///< the connection broke, or anything else
};

/// Bounds of one fetch. Zero means none.
struct HttpLimits {
    std::size_t maxBytes = 0;
    long deadlineSeconds = 0;
    /// Polled while the transfer runs; true ends it as Cancelled.
    const std::atomic<bool>* cancel = nullptr;
    /// A transfer slower than this many bytes a second for lowSpeedSeconds has stalled: a
    /// reply that trickles in ends as TimedOut long before any deadline.
    long lowSpeedBytesPerSecond = 1024;
    long lowSpeedSeconds = 30;
    /// Connect only to public addresses: never to this machine, its link or a private network,
    /// also not after a redirect. For what a source that is not itself there names.
    bool publicOnly = false;
};

/// Whether an IP address (IPv4 or IPv6, IPv4-mapped counted as IPv4) is one of the public
/// internet's: not loopback, unspecified, link-local, private (RFC 1918, unique local,
/// carrier-grade NAT), multicast or reserved.
bool IsPublicAddress(const struct sockaddr* address);

/// Whether a host (a name, an IPv4 address, or an IPv6 one in brackets; a port may follow)
/// names this machine or a private network by itself: "localhost", or an address that is
/// not public. Names are not resolved.
bool IsLocalHost(const std::string& host);

/// The host[:port] of an address, without any user name or password in it.
std::string HostOf(const std::string& address);

struct HttpResult {
    long status = 0;  ///< the HTTP status, 0 when no answer came
    HttpFailure failure = HttpFailure::None;
    std::string reason;  ///< libcurl's words for a failure, for the log and the user
    std::string host;    ///< the host asked, for messages
    /// The answer's Retry-After in seconds (its number form), -1 when it had none.
    long retryAfterSeconds = -1;
    /// The answer said "X-Powered-By: PeerTube": every reply of PeerTube's API does.
    bool poweredByPeerTube = false;
};

/// The seconds a "Retry-After:" header line asks for (number form, any letter case, blanks
/// around), or -1 for any other line or a date.
long RetryAfterSeconds(const std::string& headerLine);
/// Whether a header line is "X-Powered-By: PeerTube" (any letter case, blanks around).
bool IsPeerTubeHeader(const std::string& headerLine);

/// An HTTP GET as Korvana makes them (see HttpGet), with limits and the reason a fetch failed.
/// A sink that returns false ends the transfer without a failure.
HttpResult HttpFetch(const std::string& address, const BodySink& sink, const HttpLimits& limits);

/// An HTTP GET as Korvana makes them: agent "INET", never a proxy, a fresh copy (no cache),
/// redirects followed (at most 5, http and https only), a connect time-out of 60 s, and a
/// transfer under 1 KB/s for 30 s counted as stalled.
/// Only http and https addresses are fetched. Returns the HTTP status, or 0 when no answer
/// came (the address was refused, the server not reached, the connection broke).
long HttpGet(const std::string& address, const BodySink& sink);

/// Writes the body of an http or https address into the file at path, replacing it (never
/// through a symbolic link). True only for a 2xx answer that arrived whole; else reason, when
/// given, says why.
bool DownloadToFile(const std::string& address, const std::string& path,
                    const HttpLimits& limits = {}, std::string* reason = nullptr);

/// The address with the values of key-like query parameters (a developer key, a password)
/// replaced by "***", for the diagnostic log.
std::string AddressForLog(const std::string& address);

/// Percent-encodes text for a query value: everything but unreserved characters
/// (letters, digits, "-", ".", "_", "~") becomes %XX.
std::string PercentEncode(const std::string& text);

}  // namespace platform
