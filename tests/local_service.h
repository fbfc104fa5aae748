// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

/// The local video service, started on a free loopback port for one test and stopped after it.
class LocalService final {
public:
    explicit LocalService(std::vector<std::string> options = {});
    /// Another server on loopback: script run by Python with these arguments, saying
    /// "port N" on its first line as the service does.
    LocalService(const std::string& script, std::vector<std::string> arguments);
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    int port() const { return m_port; }
    /// host:port, as KORVANA_API_HOST takes it.
    std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }
    /// The service's record of the last request: {"path": ..., "headers": {...}, "count": n},
    /// read from the request log it keeps for the test.
    /// The last request logged, whose path starts with pathStart where one is given.
    std::string LastRequestJson(const std::string& pathStart = {}) const;
    /// The paths of all requests so far, and their Range headers ("" for none), in order.
    std::vector<std::pair<std::string, std::string>> Requests() const;

private:
    void Start(const std::string& script, std::vector<std::string> arguments);
    static inline int s_services = 0;
    std::string m_log;
    pid_t m_pid = -1;
    int m_port = 0;
};

/// A catalog folder with videos id000..id<n-1>, titled "Video 000" and so on, tagged "many";
/// the first `shared` of them are also tagged "some".
std::string WriteCatalog(const std::string& folder, int count, int shared = 0);

/// A catalog folder with videos m0..m<n-1>, titled "Media 0" and so on, tagged "media", whose
/// MPEG-4 media are random bytes of the given sizes.
std::string WriteMediaCatalog(const std::string& folder, const std::vector<int>& sizes);

/// A free TCP port on loopback that nothing listens on.
int ClosedPort();
