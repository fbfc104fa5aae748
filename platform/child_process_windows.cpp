// SPDX-License-Identifier: MIT
// Children on Windows: each runs in a job object of its own that kills all it holds when its
// last handle closes (Korvana's, so also when Korvana is killed); ending a child ends its job.
#include "platform/child_process.h"

#include "platform/files.h"
#include "platform/windows_text.h"

#include <QProcess>

#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

HANDLE NewKillOnCloseJob()
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
        return nullptr;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// The jobs of the QProcess children, by process id: KillProcessGroup ends one.
std::mutex g_jobsMutex;
std::map<long long, HANDLE> g_jobs;

std::wstring ProgramPath(const std::string& program)
{
    // A bare name is looked up in PATH, with ".exe" added when it has no extension; a path
    // is taken as it is.
    if (program.find_first_of("/\\") != std::string::npos) {
        return Wide(program);
    }
    // Only PATH's folders: never the current folder, where anything may have been put.
    const std::wstring name = Wide(program);
    const std::wstring path = Wide(EnvironmentValue("PATH"));
    if (path.empty()) {
        return {};
    }
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = SearchPathW(path.c_str(), name.c_str(), L".exe",
                                    static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (n == 0) {
            return {};
        }
        if (n < buffer.size()) {
            return std::wstring(buffer.data(), n);
        }
        buffer.resize(n + 1);
    }
}

bool IsFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HANDLE Inheritable(HANDLE handle)
{
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    return copy;
}

}  // namespace

std::wstring QuotedCommandLine(const std::vector<std::string>& argv)
{
    // The rules the C runtime's parser undoes: an argument with a space, a tab or a quote goes
    // in quotes; a quote inside gets a backslash, and backslashes before a quote (or before
    // the closing quote) are doubled. Everything else passes as it is.
    std::wstring line;
    for (const std::string& argument : argv) {
        if (!line.empty()) {
            line += L' ';
        }
        const std::wstring arg = Wide(argument);
        if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line += arg;
            continue;
        }
        line += L'"';
        std::size_t backslashes = 0;
        for (const wchar_t c : arg) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            if (c == L'"') {
                line.append(backslashes * 2 + 1, L'\\');
            } else {
                line.append(backslashes, L'\\');
            }
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, L'\\');
        line += L'"';
    }
    return line;
}

ChildProcess::~ChildProcess()
{
    if (Started() && !m_reaped) {
        Terminate();
    }
    for (void* handle : {m_process, m_job, m_output, m_wake, m_input}) {
        if (handle != nullptr) {
            CloseHandle(static_cast<HANDLE>(handle));
        }
    }
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& workingDirectory,
                         const ChildIo& io)
{
    if (argv.empty() || Started() || (io.keepInput && !io.input.empty())) {
        return false;
    }
    const std::wstring program = ProgramPath(argv[0]);
    if (program.empty() || !IsFile(program)) {
        return false;
    }
    SECURITY_ATTRIBUTES noInherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &noInherit, 1 << 16)) {
        return false;
    }
    HANDLE inRead = nullptr;
    HANDLE inWrite = nullptr;
    HANDLE error = nullptr;
    std::vector<HANDLE> toClose = {outWrite};
    const auto fail = [&] {
        for (HANDLE h : toClose) {
            if (h != nullptr && h != INVALID_HANDLE_VALUE) {
                CloseHandle(h);
            }
        }
        CloseHandle(outRead);
        return false;
    };
    // The input must fit in the pipe at once, so that writing it never waits for the child.
    if (!io.input.empty()) {
        DWORD written = 0;
        if (io.input.size() > 4096 || !CreatePipe(&inRead, &inWrite, &noInherit, 8192)) {
            return fail();
        }
        toClose.push_back(inRead);
        const bool ok = WriteFile(inWrite, io.input.data(), static_cast<DWORD>(io.input.size()),
                                  &written, nullptr) &&
                        written == io.input.size();
        CloseHandle(inWrite);
        if (!ok) {
            return fail();
        }
    } else if (io.keepInput) {
        // Korvana's end never waits: an anonymous pipe cannot be waited on for room, so it
        // writes what fits and WriteInput looks again until its time is up.
        DWORD noWait = PIPE_NOWAIT;
        if (!CreatePipe(&inRead, &inWrite, &noInherit, 1 << 16)) {
            return fail();
        }
        toClose.push_back(inRead);
        if (!SetNamedPipeHandleState(inWrite, &noWait, nullptr, nullptr)) {
            CloseHandle(inWrite);
            return fail();
        }
    } else {
        inRead = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &noInherit,
                             OPEN_EXISTING, 0, nullptr);
        toClose.push_back(inRead);
    }
    // From here on every failure closes the kept input's end too.
    if (inWrite != nullptr && io.keepInput) {
        toClose.push_back(inWrite);
    }
    if (!io.errorFile.empty()) {
        error = CreateFileW(Wide(io.errorFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &noInherit,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (error == INVALID_HANDLE_VALUE) {
            return fail();
        }
    } else {
        HANDLE own = GetStdHandle(STD_ERROR_HANDLE);
        error = (own != nullptr && own != INVALID_HANDLE_VALUE)
                    ? own
                    : CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &noInherit, OPEN_EXISTING, 0, nullptr);
        if (error != own) {
            toClose.push_back(error);
        }
    }
    // Only these three are inherited: copies made inheritable for this child alone.
    HANDLE childIn = Inheritable(inRead);
    HANDLE childOut = Inheritable(outWrite);
    HANDLE childErr = Inheritable(error);
    toClose.insert(toClose.end(), {childIn, childOut, childErr});
    if (io.errorFile.empty() && error != nullptr) {
        // Korvana's own error handle stays open.
    } else if (error != nullptr) {
        toClose.push_back(error);
    }

    SIZE_T attributeSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<char> attributeBuffer(attributeSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    HANDLE inherited[3] = {childIn, childOut, childErr};
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr)) {
        return fail();
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = childIn;
    startup.StartupInfo.hStdOutput = childOut;
    startup.StartupInfo.hStdError = childErr;
    startup.lpAttributeList = attributes;

    // Korvana's environment with the given entries on top, as a block of wide texts.
    std::wstring environment;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) {
            const std::wstring entry = e;
            const std::wstring name = entry.substr(0, entry.find(L'=', 1));
            bool replaced = false;
            for (const std::string& extra : io.environment) {
                const std::wstring wideExtra = Wide(extra);
                replaced =
                    replaced || (_wcsnicmp(wideExtra.c_str(), name.c_str(), name.size()) == 0 &&
                                 wideExtra.size() > name.size() && wideExtra[name.size()] == L'=');
            }
            if (!replaced) {
                environment += entry;
                environment += L'\0';
            }
        }
        FreeEnvironmentStringsW(block);
    }
    for (const std::string& extra : io.environment) {
        environment += Wide(extra);
        environment += L'\0';
    }
    environment += L'\0';

    std::wstring commandLine = QuotedCommandLine(argv);
    const std::wstring directory = Wide(workingDirectory);
    PROCESS_INFORMATION info{};
    // Started held, so that it is in its job before it can start anything of its own.
    const BOOL created =
        CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW |
                           EXTENDED_STARTUPINFO_PRESENT,
                       environment.data(), directory.empty() ? nullptr : directory.c_str(),
                       &startup.StartupInfo, &info);
    DeleteProcThreadAttributeList(attributes);
    if (created && io.keepInput) {
        toClose.erase(std::remove(toClose.begin(), toClose.end(), inWrite), toClose.end());
    }
    for (HANDLE h : toClose) {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
    if (!created) {
        CloseHandle(outRead);
        return false;
    }
    HANDLE job = NewKillOnCloseJob();
    if (job == nullptr || !AssignProcessToJobObject(job, info.hProcess)) {
        // Without its job it could outlive Korvana: it does not run.
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        if (job != nullptr) {
            CloseHandle(job);
        }
        CloseHandle(outRead);
        if (io.keepInput) {
            CloseHandle(inWrite);
        }
        return false;
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    m_process = info.hProcess;
    m_job = job;
    m_output = outRead;
    m_input = io.keepInput ? inWrite : nullptr;
    m_wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_pid = static_cast<pid_t>(info.dwProcessId);
    return true;
}

std::size_t ChildProcess::ReadExactly(char* buffer, std::size_t size)
{
    return Read(buffer, size, false);
}

std::size_t ChildProcess::ReadSome(char* buffer, std::size_t size)
{
    return Read(buffer, size, true);
}

std::size_t ChildProcess::Read(char* buffer, std::size_t size, bool some)
{
    // An anonymous pipe cannot be waited on: what is there is taken, and between looks the
    // wake event (Interrupt) is waited on briefly.
    std::size_t done = 0;
    while (done < size && !(some && done > 0) && m_output != nullptr && !m_interrupted.load()) {
        DWORD available = 0;
        if (!PeekNamedPipe(static_cast<HANDLE>(m_output), nullptr, 0, nullptr, &available,
                           nullptr)) {
            break;  // the output has closed
        }
        if (available > 0) {
            DWORD n = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(available, size - done));
            if (!ReadFile(static_cast<HANDLE>(m_output), buffer + done, want, &n, nullptr) ||
                n == 0) {
                break;
            }
            done += n;
            continue;
        }
        if (!Running()) {
            // Take what the child wrote before it went, then stop.
            if (!PeekNamedPipe(static_cast<HANDLE>(m_output), nullptr, 0, nullptr, &available,
                               nullptr) ||
                available == 0) {
                break;
            }
            continue;
        }
        if (WaitForSingleObject(static_cast<HANDLE>(m_wake), 5) == WAIT_OBJECT_0) {
            break;
        }
    }
    return done;
}

bool ChildProcess::WriteInput(std::string_view data, std::chrono::milliseconds limit)
{
    if (m_input == nullptr) {
        return false;
    }
    // The pipe does not wait (PIPE_NOWAIT): what fits is taken, none when it is full, and a
    // child that has gone fails the write (no signal on Windows).
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!data.empty()) {
        DWORD written = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1 << 16));
        if (!WriteFile(static_cast<HANDLE>(m_input), data.data(), want, &written, nullptr)) {
            return false;
        }
        data.remove_prefix(written);
        if (written == 0) {
            if (std::chrono::steady_clock::now() >= deadline || !Running()) {
                return false;
            }
            Sleep(5);
        }
    }
    return true;
}

void ChildProcess::CloseInput()
{
    if (m_input != nullptr) {
        CloseHandle(static_cast<HANDLE>(m_input));
        m_input = nullptr;
    }
}

void ChildProcess::Interrupt()
{
    m_interrupted.store(true);
    if (m_wake != nullptr) {
        SetEvent(static_cast<HANDLE>(m_wake));
    }
}

bool ChildProcess::Running() const
{
    if (!Started() || m_reaped) {
        return false;
    }
    return WaitForSingleObject(static_cast<HANDLE>(m_process), 0) == WAIT_TIMEOUT;
}

void ChildProcess::Reap(int options)
{
    if (!Started() || m_reaped) {
        return;
    }
    if (WaitForSingleObject(static_cast<HANDLE>(m_process), options == 0 ? INFINITE : 0) !=
        WAIT_OBJECT_0) {
        return;
    }
    DWORD code = 0;
    GetExitCodeProcess(static_cast<HANDLE>(m_process), &code);
    m_reaped = true;
    m_status = {true, static_cast<int>(code), 0};
}

void ChildProcess::Terminate()
{
    if (!Started() || m_reaped) {
        return;
    }
    // Windows has no gentle stop for a program without a window: the job goes, with all the
    // child started.
    const bool endedByItself = !Running();
    TerminateJobObject(static_cast<HANDLE>(m_job), 1);
    Reap(0);
    if (!endedByItself) {
        m_status = {false, -1, 9};
    }
}

ExitStatus ChildProcess::Wait()
{
    Reap(0);
    return m_status;
}

bool CanRun(const std::string& program)
{
    if (program.empty()) {
        return false;
    }
    const std::wstring path = ProgramPath(program);
    return !path.empty() && IsFile(path);
}

std::string InterpreterProblem(const std::string& python)
{
    if (python.find_first_of("/\\") != std::string::npos && !PathExists(python)) {
        return "the interpreter " + python + " was not found";
    }
    return "the interpreter " + python + " could not be started";
}

void DiesWithKorvana(QProcess& process)
{
    // The job is given as soon as the child runs (QProcess says so from inside start() on
    // Windows), before a program as slow to start as Python can start anything itself.
    auto started = std::make_shared<long long>(0);
    QObject::connect(
        &process, &QProcess::started, &process,
        [&process, started] {
            const long long pid = process.processId();
            *started = pid;
            HANDLE child =
                OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
            HANDLE job = NewKillOnCloseJob();
            if (child == nullptr || job == nullptr || !AssignProcessToJobObject(job, child)) {
                if (child != nullptr) {
                    TerminateProcess(child, 1);
                }
                if (job != nullptr) {
                    CloseHandle(job);
                }
            } else {
                const std::lock_guard lock(g_jobsMutex);
                g_jobs[pid] = job;
            }
            if (child != nullptr) {
                CloseHandle(child);
            }
        },
        Qt::DirectConnection);
    QObject::connect(&process, &QProcess::finished, &process, [started] {
        // Its job ends with it; closing the handle ends whatever it left running.
        const std::lock_guard lock(g_jobsMutex);
        const auto job = g_jobs.find(*started);
        if (job != g_jobs.end()) {
            CloseHandle(job->second);
            g_jobs.erase(job);
        }
    });
}

void InterruptProcess(long long pid)
{
    // No interrupt reaches a program without a console: it is ended as a group is.
    KillProcessGroup(pid);
}

void KillProcessGroup(long long pid)
{
    const std::lock_guard lock(g_jobsMutex);
    const auto job = g_jobs.find(pid);
    if (job != g_jobs.end()) {
        TerminateJobObject(job->second, 1);
        return;
    }
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
}

}  // namespace platform
