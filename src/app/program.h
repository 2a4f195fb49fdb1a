// The program's entry: command line, application object, event loop, end.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/device_manager_app.h"

namespace ttr {

struct CommandLine {
    enum class Action { run, help, version };
    Action action = Action::run;
    std::vector<std::string> ports;  // given with --port (repeatable)
};

// --help or --version anywhere asks for that text instead of the window; no
// value for anything but those and --port.
std::optional<CommandLine> parse_command_line(int argc, char** argv);
const char* usage_text();
// "ttr-control VERSION"
std::string version_text();

struct ProgramHooks {
    DeviceManagerApp::Options options;
    // Runs after construction, before the event loop (tests start workers
    // here).
    std::function<void(DeviceManagerApp&)> before_run;
};

// Never returns: ends the process with the loop's status (0 when the window
// was closed, or after --help or --version), 2 for a wrong command line, 1
// when the window cannot be made.
[[noreturn]] void program_main(int argc, char** argv, const ProgramHooks& hooks = {});

}  // namespace ttr
