// SPDX-License-Identifier: MIT
#include "tests/local_service.h"

#include <sys/stat.h>

#include <random>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "platform/files.h"
#include "platform/http.h"

// Runs a Python script as a child process for tests, and writes catalog files of made-up videos
// for a service to read. Both constructors end in Start, which returns only once the child has
// printed its port, so a finished object has a port to connect to. Requests come back through a
// log file rather than the pipe: LastRequestJson and Requests read it afresh on each call. The
// catalog writers stand apart from the class and need their folder to exist and its name to end in
// a slash.
extern char** environ;

// The process id and a counter make up the log's name, so that services of one test program, or of
// several running at once, do not share a log. The caller's options follow the fixed ones.
LocalService::LocalService(std::vector<std::string> options)
    : m_log(platform::TempFolder() + "/korvana-service-log-" + std::to_string(getpid()) + "-" +
            std::to_string(++s_services))
{
    std::vector<std::string> args = {"--port", "0", "--request-log", m_log};
    args.insert(args.end(), options.begin(), options.end());
    Start(KORVANA_SERVICE, args);
}

// Runs any script with just the given arguments; no request log is passed or named here.
LocalService::LocalService(const std::string& script, std::vector<std::string> arguments)
{
    Start(script, std::move(arguments));
}

void LocalService::Start(const std::string& script, std::vector<std::string> arguments)
{
    std::vector<std::string> args = {"/usr/bin/python3", script};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change or go away before the spawn.
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a child that dies before printing gives fgets an end of
    // file instead of a wait without end.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start the service");
    }
    FILE* reader = fdopen(out[0], "r");
    char line[64] = {};
    if (reader == nullptr || std::fgets(line, sizeof line, reader) == nullptr ||
        std::sscanf(line, "port %d", &m_port) != 1) {
        throw std::runtime_error("the service did not say its port");
    }
    std::fclose(reader);
}

LocalService::~LocalService()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        // Waiting reaps the child and makes sure it has ended before its log is removed.
        waitpid(m_pid, nullptr, 0);
    }
    if (!m_log.empty()) {
        unlink(m_log.c_str());
    }
}

std::string LocalService::LastRequestJson(const std::string& pathStart) const
{
    // The match is on the raw start of the line, so it relies on "path" being the first key and on
    // this exact spacing.
    const std::string path = "{\"path\": \"" + pathStart;
    std::ifstream log(m_log);
    std::string line;
    std::string last;
    int count = 0;
    while (std::getline(log, line)) {
        if (!line.empty() && line.rfind(path, 0) == 0) {
            last = line;
            ++count;
        }
    }
    if (last.empty()) {
        return "{\"count\": 0}";
    }
    // Reopens the object to add a key: {"path": "/a"} seen twice becomes {"path": "/a", "count":
    // 2}.
    last.pop_back();  // the closing brace
    return last + ", \"count\": " + std::to_string(count) + "}";
}

std::vector<std::pair<std::string, std::string>> LocalService::Requests() const
{
    // The log's lines are JSON as Python writes it: "path" first, then the headers.
    const auto field = [](const std::string& line, const std::string& name) {
        const std::string key = "\"" + name + "\": \"";
        const std::size_t at = line.find(key);
        if (at == std::string::npos) {
            return std::string();
        }
        const std::size_t from = at + key.size();
        // A request without the header gives an empty string; a value ends at the next quote, with
        // no unescaping.
        return line.substr(from, line.find('"', from) - from);
    };
    std::vector<std::pair<std::string, std::string>> requests;
    std::ifstream log(m_log);
    std::string line;
    while (std::getline(log, line)) {
        if (!line.empty()) {
            requests.emplace_back(field(line, "path"), field(line, "Range"));
        }
    }
    return requests;
}

std::string WriteCatalog(const std::string& folder, int count, int shared)
{
    std::ofstream out(folder + "catalog.json");
    out << "{\"videos\": [\n";
    for (int i = 0; i < count; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "id%03d", i);
        // Entry 7 gets id "id007", title "Video 007" (id + 2 skips the letters), length 49 and
        // rating "2.7". The first "shared" entries also carry the tag "some".
        out << (i ? ",\n" : "") << "{\"id\": \"" << id << "\", \"title\": \"Video " << (id + 2)
            << "\", \"tags\": [\"many\"" << (i < shared ? ", \"some\"" : "")
            << "], \"length_seconds\": " << (i * 7 % 500) << ", \"rating_avg\": \"" << (i % 5)
            << "." << (i % 10) << "\", \"upload_time\": " << (1167609600 + i * 86400) << "}";
    }
    out << "\n]}\n";
    return folder;
}

std::string WriteMediaCatalog(const std::string& folder, const std::vector<int>& sizes)
{
    platform::RemoveTree(folder + "media");
    mkdir((folder + "media").c_str(), 0700);
    std::ofstream out(folder + "catalog.json");
    out << "{\"videos\": [\n";
    // The fixed seed gives the same bytes on every run.
    std::mt19937 random(7);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string id = "m" + std::to_string(i);
        std::string bytes(static_cast<std::size_t>(sizes[i]), '\0');
        for (char& c : bytes) {
            c = static_cast<char>(random());
        }
        platform::WriteWholeFile(folder + "media/" + id + ".mp4", bytes);
        out << (i ? ",\n" : "") << "{\"id\": \"" << id << "\", \"title\": \"Media " << i
            << "\", \"tags\": [\"media\"], \"length_seconds\": 10, \"rating_avg\": \"3.0\", "
               "\"upload_time\": 1167609600, \"media\": {\"mp4\": \"media/"
            << id << ".mp4\"}}";
    }
    out << "\n]}\n";
    return folder;
}

int ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks a free one, which getsockname then reads
    // back. The socket never listens, and the port is not reserved once it closes.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}
