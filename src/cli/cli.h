// ttr-cli: the relay module from the command line. run() is the whole
// program short of main(): tests call it with streams and hooks of their own.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "device/search.h"

namespace ttr::cli {

enum ExitCode {
    kExitOk = 0,
    kExitRefused = 1,   // the device answered but refused, disagreed or could not be verified
    kExitUsage = 2,     // unknown command, bad value, missing --port
    kExitNoReply = 3,   // no valid reply within the time-out
    kExitPort = 4,      // the port could not be opened or was lost
    kExitFile = 5,      // the device was worked, but the file of the result (--report, --csv) could not be written
    kExitService = 6,   // a plant output's service refused the client (credentials, certificate) for good
    // Ctrl-C ended a census before its last address: what it found is not
    // all there is (the shell's own number for an end by SIGINT).
    kExitInterrupted = 130,
};

struct Io {
    Io(std::ostream& out_stream, std::ostream& err_stream) : out(out_stream), err(err_stream) {}
    std::ostream& out;
    std::ostream& err;
    bool err_is_terminal = false;
    // That terminal's width, asked at each redraw (it may be resized).
    std::function<int()> err_columns = [] { return 80; };
    // Ctrl-C: asked between passes and tries; sleep_until returns early (true)
    // once interrupted. Empty: the platform's sleep.
    std::function<bool()> interrupted = [] { return false; };
    std::function<bool(std::chrono::steady_clock::time_point)> sleep_until;
    // The search's wait for each try's reply; tests follow the simulator.
    device::ReplyWaiter search_wait;
};

// `args` without the program's name.
int run(const std::vector<std::string>& args, Io& io);

}  // namespace ttr::cli
