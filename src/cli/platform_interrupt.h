// The interrupt flag that both platforms' handlers raise (platform_posix.cpp,
// platform_win.cpp); interrupted() and sleep_until() read it.
#pragma once

namespace ttr::cli::platform {

// Raises the flag and wakes every sleep_until(). From the handler's own
// thread, never from a signal handler: it takes a mutex. True when the flag
// was raised already (asked twice): the caller then ends the process.
bool raise_interrupt();

}  // namespace ttr::cli::platform
