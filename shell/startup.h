// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/session.h"

class MainWindow;

/// The two questions start-up asks the system, and a look at the built window before the
/// event loop runs. Left empty, the system is asked.
struct StartupHooks {
    /// The settings to run with; left empty, they are read from the environment.
    std::optional<Settings> settings;
    std::function<bool()> isConnected;
    std::function<std::string()> languageName;
    std::function<void(MainWindow&)> beforeLoop;
};

/// Two or more parameters: the first is the user name, the second the password, the rest is
/// ignored. None or one: no account.
Account AccountFromParameters(const std::vector<std::string>& parameters);

/// Creates the Qt application object once per process. Qt sees only the program name: the
/// command line belongs to Korvana.
void InitApplication(const char* programName);

/// Runs Korvana: start-up in its fixed order, then the event loop. Returns the exit code.
/// parameters are the command line without the program's own name.
int RunKorvana(const char* programName, const std::vector<std::string>& parameters,
               const StartupHooks& hooks = {});

/// Ends the process with code once its windows are gone: what still runs beside them (a
/// search slow to notice its cancel, the version probe, a thumbnail) gets a moment, then
/// Korvana ends without it. Its results are dropped already, and a child it waits on ends by
/// its own time limit.
[[noreturn]] void EndKorvana(int code);
