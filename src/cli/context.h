// What every command shares: the common options, the streams, the JSON
// switch, the verbose frame dump and the way a command ends.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "device/session.h"

namespace ttr::cli {

using Json = nlohmann::ordered_json;

// A command that cannot go on; `message` is Russian and says what to do.
class Failure : public std::runtime_error {
public:
    Failure(int code, const std::string& message) : std::runtime_error(message), code(code) {}
    int code;
};

int exit_code(device::Outcome outcome);

// The common options as typed; read and checked by target().
struct CommonOptions {
    std::string port;
    std::string address = "1";
    std::string baud = "9600";
    std::string parity = "none";
    std::string stop = "1";
    std::string timeout = "0.5";
    bool timeout_given = false;
    bool address_given = false;  // monitor shows only the modules named
    std::string gap_ms = "0";
    // Line options given on the command line (they do not apply to a gateway).
    std::vector<std::string> line_options_given;
    bool json = false;
    bool verbose = false;
};

class Context {
public:
    Context(Io& io, const CommonOptions& options) : io(io), options(options) {}

    // The device as the options name it; Failure (usage) for bad values or
    // a missing --port.
    device::Target target() const;
    // A session opened on the target, with --verbose's frame dump attached.
    // Failure (port) when the port cannot be opened.
    void open(device::Session& session) const;
    // Every frame in hex on stderr, as the window logs them.
    void attach_verbose(device::Session& session) const;

    // Ends a command: JSON on stdout with "ok", "exit_code" and "error", or
    // the error line on stderr. Returns `code`.
    int finish(Json data, int code, const std::string& error = {}) const;
    // The same for a command that prints one JSON object per line (watch):
    // the verdict is one more line.
    int finish_line(Json data, int code, const std::string& error = {}) const;
    // A line for the human reader on stdout; nothing under --json.
    void say(const std::string& line) const;
    // A note on stderr whatever the mode (progress, hints).
    void note(const std::string& line) const;

    Io& io;
    CommonOptions options;

private:
    int finish(Json data, int code, const std::string& error, int indent) const;
};

// JSON of one exchange: "sent", "received" (hex), "check", "reply_time_ms".
Json exchange_json(const device::Exchange& exchange);
// The reply time in milliseconds; null without one.
Json reply_time_json(const device::Exchange& exchange);
// What a read gave: "raw", "value" and "text", or "error" and "cause".
Json reading_result_json(const device::Reading& reading);
// JSON of a register read: "name", "table", "number" and either "raw",
// "value", "text" or "error" and "cause".
Json reading_json(const device::Reading& reading);
// Human line of a read: the name, the window's text, the raw value beside.
std::string reading_line(const device::Reading& reading);

// "9600", "none"/"even"/"odd", "1"/"2": the option spellings.
std::string parity_option(Parity parity);
std::string stop_option(StopBits stop_bits);
// The common options that reach `target`, shell-quoted: "--port /dev/ttyUSB0
// --address 5 --baud 19200 --parity even --stop 2".
std::string target_options(const device::Target& target);
// A line redrawn in place ("\r" first) on a terminal `columns` wide: cut to
// one character less than that (a full line would wrap at every redraw) and
// padded with spaces over what the last one left.
std::string fitted_line(const std::string& utf8, int columns);
// A number with this many decimals, whatever the locale: 17.25 -> "17.3".
std::string decimal_text(double value, int decimals = 1);
inline std::string milliseconds_text(double ms) { return decimal_text(ms, 1); }

}  // namespace ttr::cli
