// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

/// Receives the body of an answer as it arrives; returns false to stop the transfer.
using BodySink = std::function<bool(const char* data, std::size_t size)>;

/// Whether an address is http:// or https:// (in any letter case) with something after it.
/// Only such addresses are fetched, and only they go to the downloader, where nothing else
/// could be read as one of its options.
bool IsWebAddress(const std::string& address);

/// An HTTP GET as Korvana makes them: agent "INET", never a proxy, a fresh copy (no cache),
/// redirects followed (at most 5, http and https only), connect and stall time-outs of 60 s.
/// Only http and https addresses are fetched. Returns the HTTP status, or 0 when no answer
/// came (the address was refused, the server not reached, the connection broke).
long HttpGet(const std::string& address, const BodySink& sink);

/// Writes the body of an http or https address into the file at path, replacing it (never
/// through a symbolic link). True only for a 2xx answer that arrived whole.
bool DownloadToFile(const std::string& address, const std::string& path);

/// Percent-encodes text for a query value: everything but unreserved characters
/// (letters, digits, "-", ".", "_", "~") becomes %XX.
std::string PercentEncode(const std::string& text);

}  // namespace platform
