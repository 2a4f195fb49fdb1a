// What ttr-cli needs of the operating system, each in one place so that
// another platform's file can stand beside platform_posix.cpp.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace ttr::cli::platform {

// The command line's arguments after the program's name, as UTF-8. Windows
// hands main() its arguments in the ANSI code page, which has no letter for
// most of a Cyrillic path outside a Russian system: they are read as UTF-16.
std::vector<std::string> arguments(int argc, char** argv);

// Standard error is a terminal (a progress bar may redraw its line).
bool stderr_is_terminal();
// The width of that terminal in characters; 80 when it cannot be told.
int stderr_columns();

// Ctrl-C and termination: the first request only raises a flag that the
// long commands look at between steps; a second one ends the process at once.
// Call before any other thread starts.
void install_interrupt_handler();
bool interrupted();
// Sleeps until `until`, or less once interrupted. True when interrupted.
bool sleep_until(std::chrono::steady_clock::time_point until);

}  // namespace ttr::cli::platform
