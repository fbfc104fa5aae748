// SPDX-License-Identifier: MIT
// A stand-in for Python running download.py, for the Windows tests: Korvana runs it as its
// interpreter, so its first argument is the script and the rest are the downloader's.
//
//   window mode: -o FILE ... ADDRESS: step lines, progress lines, the file, "saved to".
//   --serve (list mode): "ready", then for each request line its progress and "done".
//
// FAKE_LOG names a file that gets the arguments (one a line, UTF-8) and the process id;
// FAKE_MODE=hang starts a grandchild (itself, FAKE_MODE=sleep) and then waits for ever, for
// the tests that check that ending a child ends all it started. FAKE_MODE=hide hides its second
// argument as korvana.exe hides a password, writes "hidden" to FAKE_LOG and waits for ever.
#include <windows.h>

#include <cstdio>

#include <string>
#include <vector>
#include "platform/own_process.h"

namespace {

std::string Utf8(const std::wstring& wide)
{
    if (wide.empty()) {
        return {};
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty()) {
        return {};
    }
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::wstring Env(const wchar_t* name)
{
    wchar_t buffer[4096];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
    return n > 0 && n < 4096 ? std::wstring(buffer, n) : std::wstring();
}

void Say(const std::string& text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

// The video: an FLV signature and 16 KiB of counting bytes.
std::string VideoBytes()
{
    std::string data = "FLV\x01";
    for (int i = 0; i < 64; ++i) {
        for (int b = 0; b < 256; ++b) {
            data += static_cast<char>(b);
        }
    }
    return data;
}

bool WriteVideo(const std::string& path, const std::string& data)
{
    FILE* file = _wfopen(Wide(path).c_str(), L"wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    return std::fclose(file) == 0 && ok;
}

// The value of a string field in one line of JSON, as Korvana writes it (compact, UTF-8).
std::string Field(const std::string& json, const std::string& name)
{
    const std::string key = "\"" + name + "\":\"";
    std::size_t at = json.find(key);
    if (at == std::string::npos) {
        return {};
    }
    std::string value;
    for (at += key.size(); at < json.size() && json[at] != '"'; ++at) {
        if (json[at] == '\\' && at + 1 < json.size()) {
            const char escaped = json[++at];
            if (escaped == 'u' && at + 4 < json.size()) {
                const auto code =
                    static_cast<unsigned>(std::stoul(json.substr(at + 1, 4), nullptr, 16));
                value += Utf8(std::wstring(1, static_cast<wchar_t>(code)));
                at += 4;
            } else {
                value += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
            }
        } else {
            value += json[at];
        }
    }
    return value;
}

std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

void StartGrandchildAndHang()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    SetEnvironmentVariableW(L"FAKE_MODE", L"sleep");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
    if (CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &info)) {
        const std::wstring log = Env(L"FAKE_LOG");
        if (!log.empty()) {
            FILE* file = _wfopen((log + L".grandchild").c_str(), L"w");
            if (file != nullptr) {
                std::fprintf(file, "%lu\n", info.dwProcessId);
                std::fclose(file);
            }
        }
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    Sleep(INFINITE);
}

int Serve()
{
    Say("{\"event\":\"ready\",\"version\":\"2099.01.01\"}\n");
    if (Env(L"FAKE_MODE") == L"hang") {
        StartGrandchildAndHang();
    }
    const std::string data = VideoBytes();
    std::string line;
    char c = 0;
    DWORD got = 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(in, &c, 1, &got, nullptr) && got == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        const std::string output = Field(line, "output");
        line.clear();
        if (output.empty()) {
            continue;
        }
        const auto total = std::to_string(data.size());
        Say("{\"event\":\"progress\",\"done\":0,\"total\":" + total +
            ",\"speed\":null,\"eta\":null}\n");
        if (!WriteVideo(output, data)) {
            Say("{\"event\":\"failed\",\"reason\":\"the file could not be written\"}\n");
            continue;
        }
        Say("{\"event\":\"progress\",\"done\":" + total + ",\"total\":" + total +
            ",\"speed\":10240.0,\"eta\":0}\n");
        Say("{\"event\":\"done\",\"file\":\"" + Escaped(output) + "\"}\n");
    }
    return 0;
}

int Once(const std::vector<std::string>& args)
{
    std::string out = "download.flv";
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-o") {
            out = args[i + 1];
        }
    }
    const std::string url = args.empty() ? std::string() : args.back();
    Say("Retrieving video webpage... done.\nRequesting video file... done.\n");
    Say("Video data found at " + url + "\n");
    if (Env(L"FAKE_MODE") == L"hang") {
        StartGrandchildAndHang();
    }
    const std::string data = VideoBytes();
    char line[200];
    for (std::size_t done = 4096; done <= data.size(); done += 4096) {
        std::snprintf(line, sizeof line,
                      "\rRetrieving video data: %5.1f%% (%7.2fk of %.2fk) at   10.00k/s ETA 00:01 ",
                      100.0 * static_cast<double>(done) / static_cast<double>(data.size()),
                      static_cast<double>(done) / 1024.0,
                      static_cast<double>(data.size()) / 1024.0);
        Say(line);
    }
    if (!WriteVideo(out, data)) {
        std::fprintf(stderr, "download.py: %s could not be written\n", out.c_str());
        return 1;
    }
    Say(" done.\nVideo data saved to " + out + "\n");
    return 0;
}

void HideAndWait(int argc, wchar_t** argv)
{
    std::vector<std::string> copies;
    for (int i = 0; i < argc; ++i) {
        copies.push_back(Utf8(argv[i]));
    }
    std::vector<char*> pointers;
    for (std::string& copy : copies) {
        pointers.push_back(copy.data());
    }
    if (argc > 2) {
        platform::HideArgument(pointers.data(), 2);
    }
    FILE* file = _wfopen(Env(L"FAKE_LOG").c_str(), L"wb");
    if (file != nullptr) {
        std::fputs("hidden\n", file);
        std::fclose(file);
    }
    Sleep(INFINITE);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (Env(L"FAKE_MODE") == L"hide") {
        HideAndWait(argc, argv);
    }
    std::vector<std::string> args;
    for (int i = 2; i < argc; ++i) {  // argv[1] is the script
        args.push_back(Utf8(argv[i]));
    }
    if (Env(L"FAKE_MODE") == L"sleep") {
        Sleep(INFINITE);
    }
    // A question to the interpreter (python -c ...): the version of yt-dlp.
    if (argc > 1 && std::wstring(argv[1]) == L"-c") {
        Say("2099.01.01\n");
        return 0;
    }
    const std::wstring log = Env(L"FAKE_LOG");
    if (!log.empty()) {
        FILE* file = _wfopen(log.c_str(), L"wb");
        if (file != nullptr) {
            std::fprintf(file, "pid %lu\n", GetCurrentProcessId());
            if (argc > 1) {
                std::fprintf(file, "script %s\n", Utf8(argv[1]).c_str());
            }
            for (const std::string& a : args) {
                std::fprintf(file, "arg %s\n", a.c_str());
            }
            std::fclose(file);
        }
    }
    if (args.size() == 1 && args[0] == "--serve") {
        return Serve();
    }
    return Once(args);
}
