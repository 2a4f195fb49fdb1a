/*
 * Turns the option strings of the command line into a checked device::Target, opens sessions on it
 * and writes results as text or JSON. A command typically calls target(), builds a session from
 * it, passes that to open(), reports through say() and returns what finish() returns. In JSON mode
 * say() is silent and finish() puts one object on stdout; in text mode finish() writes at most an
 * error line on stderr. Bad options and a port that will not open leave as Failure carrying the
 * exit code. The helpers after them format exchanges, readings and settings for both kinds of
 * output.
 */
#include "cli/context.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <ostream>
#include <utility>

#include "link/serial_port.h"
#include "link/tcp_transport.h"
#include "modbus/numbers.h"
#include "modbus/registers.h"

namespace ttr::cli {

namespace {

// The range is checked on the parsed value before it is narrowed, so the cast cannot cut off
// digits as long as the caller's limits fit an int. With limits 1 and 255, "300" and unparsable
// text both throw Failure.
int whole_option(const std::string& option, const std::string& text, long long low, long long high) {
    const auto value = parse_whole_number(text);
    if (!value || *value < low || *value > high) {
        throw Failure(kExitUsage, option + ": \"" + text + "\" — нужно целое число от " + std::to_string(low) +
                                      " до " + std::to_string(high));
    }
    return static_cast<int>(*value);
}

// Rates a serial line is commonly set to: three slow ones below those the
// device itself takes.
constexpr std::array<int, 8> kLineBaudrates = [] {
    // The size must equal the three rates here plus those in kDeviceBaudrates. A longer device
    // table would overrun the array and fail to compile; a shorter one would leave zeros that
    // --baud then accepts.
    std::array<int, 8> rates{1200, 2400, 4800};
    std::copy(kDeviceBaudrates.begin(), kDeviceBaudrates.end(), rates.begin() + 3);
    return rates;
}();

std::string shell_quoted(const std::string& text) {
    // Empty text counts as not plain and comes out as '', since a bare empty argument would vanish
    // from the shell command.
    const bool plain = !text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789/._-+:=@,") == std::string::npos;
    if (plain) return text;
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

int exit_code(device::Outcome outcome) {
    switch (outcome) {
    case device::Outcome::Ok: return kExitOk;
    case device::Outcome::Refused: return kExitRefused;
    case device::Outcome::NoReply: return kExitNoReply;
    case device::Outcome::PortError: return kExitPort;
    }
    // Reached when the value matches none of the cases above; it then counts as a refusal, not a
    // success.
    return kExitRefused;
}

// Options are checked one after another and the first bad one throws, so a returned target has
// passed every check here. No port is opened.
device::Target Context::target() const {
    if (options.port.empty()) throw Failure(kExitUsage, "не указан порт: нужен --port PATH (список: ttr-cli ports)");
    device::Target t;
    t.port = options.port;
    t.address = whole_option("--address", options.address, 1, 255);
    const auto baud = parse_whole_number(options.baud);
    if (!baud || std::find(kLineBaudrates.begin(), kLineBaudrates.end(), *baud) == kLineBaudrates.end()) {
        throw Failure(kExitUsage, "--baud: \"" + options.baud +
                                      "\" — нужна одна из скоростей " + joined(kLineBaudrates, ", "));
    }
    t.line.baudrate = static_cast<int>(*baud);
    if (options.parity == "none") {
        t.line.parity = Parity::None;
    } else if (options.parity == "even") {
        t.line.parity = Parity::Even;
    } else if (options.parity == "odd") {
        t.line.parity = Parity::Odd;
    } else {
        throw Failure(kExitUsage, "--parity: \"" + options.parity + "\" — нужно none, even или odd");
    }
    t.line.stop_bits = whole_option("--stop", options.stop, 1, 2) == 2 ? StopBits::Two : StopBits::One;
    const auto timeout = parse_interval(options.timeout);
    // Zero is refused and 60 is accepted. The gap below differs: it may be 0.
    if (!timeout || *timeout <= 0 || *timeout > 60) {
        throw Failure(kExitUsage, "--timeout: \"" + options.timeout + "\" — нужно число секунд больше 0 и не больше 60");
    }
    t.line.timeout_s = *timeout;
    t.gap = std::chrono::milliseconds(whole_option("--gap-ms", options.gap_ms, 0, 60000));
    if (is_gateway_port(t.port)) {
        if (const std::string error = gateway_name_error(t.port); !error.empty()) {
            throw Failure(kExitUsage, "--port: \"" + t.port + "\" — " + error);
        }
    }
    return t;
}

void Context::open(device::Session& session) const {
    // The observer goes on before the session is opened, so it is in place for the first exchange.
    attach_verbose(session);
    if (is_gateway_port(session.target().port) && !options.line_options_given.empty()) {
        // Said, not refused: a script written for a serial port still runs.
        std::string given;
        for (const auto& name : options.line_options_given) given += (given.empty() ? "" : ", ") + name;
        note("⚠️ " + given +
             ": не действует для шлюза (скорость, четность и стоп-биты задаются в самом шлюзе)");
    }
    try {
        session.open();
    } catch (const LinkError& e) {
        // LinkError is turned into Failure here, so commands can call open() without a handler of
        // their own and still end with kExitPort.
        throw Failure(kExitPort, std::string("не удалось открыть порт: ") + e.what());
    }
}

void Context::attach_verbose(device::Session& session) const {
    if (!options.verbose) return;
    std::ostream& err = io.err;
    // The lambda holds a reference to the stream itself, not to this function's local name, so it
    // stays valid after the return. The stream must outlive the session's exchanges.
    session.add_observer([&err](const SerialLink::ExchangeRecord& record) {
        if (record.stale_dropped > 0) {
            err << "🗑️ Отброшено устаревших байтов: " << record.stale_dropped << '\n';
        }
        err << kSentLinePrefix << to_hex(record.sent) << '\n';
        if (record.received.empty()) {
            err << "⏳ Ответ не получен\n";
        } else {
            err << kSlaveReplyPrefix << hex_excerpt(record.received, record.discarded);
            if (record.reply_time) err << " (" << milliseconds_text(record.reply_time->count() / 1000.0) << " мс)";
            err << '\n';
        }
        err.flush();
    });
}

// Indents by 2 for a command's single result; finish_line passes -1, which keeps the object on one
// line for output read line by line.
int Context::finish(Json data, int code, const std::string& error) const { return finish(std::move(data), code, error, 2); }

int Context::finish_line(Json data, int code, const std::string& error) const {
    return finish(std::move(data), code, error, -1);
}

// Returns the code unchanged, so a command can end with one return statement. In text mode the
// data is dropped, because the command has already said its lines.
int Context::finish(Json data, int code, const std::string& error, int indent) const {
    if (options.json) {
        Json out;
        out["ok"] = code == kExitOk;
        out["exit_code"] = code;
        if (!error.empty()) out["error"] = error;
        // Data is copied after the status keys, so a data key named ok, exit_code or error would
        // replace the one set above. Null data, as from {}, adds nothing.
        for (auto& [key, value] : data.items()) out[key] = value;
        // The replace handler swaps invalid UTF-8 for a replacement character; the default handler
        // would throw, and a system error text could then cost the whole result.
        io.out << out.dump(indent, ' ', false, Json::error_handler_t::replace) << std::endl;
    } else if (!error.empty()) {
        io.err << "❌ Ошибка: " << error << std::endl;
    }
    return code;
}

// Kept silent in JSON mode so that stdout stays parseable. note() writes in both modes because it
// goes to stderr.
void Context::say(const std::string& line) const {
    if (!options.json) io.out << line << '\n';
}

void Context::note(const std::string& line) const { io.err << line << std::endl; }

Json reply_time_json(const device::Exchange& exchange) {
    // Dividing by 1000.0 keeps the fraction: a count of 12345 gives 12.345. A missing time is
    // null, so it cannot be taken for a reply in 0 ms.
    return exchange.reply_time ? Json(exchange.reply_time->count() / 1000.0) : Json(nullptr);
}

Json exchange_json(const device::Exchange& exchange) {
    Json j;
    j["sent"] = to_hex(exchange.request);
    j["received"] = to_hex(exchange.reply);
    j["check"] = device::cause_key(exchange.check.kind);
    j["reply_time_ms"] = reply_time_json(exchange);
    return j;
}

// Gives one of two shapes: raw, value and text for a good reading, or error and cause for a failed
// one. raw() is called after ok() has been checked.
Json reading_result_json(const device::Reading& reading) {
    Json j;
    if (reading.ok()) {
        j["raw"] = reading.raw();
        j["value"] = device::value_of(*reading.reg, reading.raw());
        j["text"] = device::text_of(*reading.reg, reading.raw());
    } else {
        j["error"] = reading.exchange.check.text();
        j["cause"] = device::cause_key(reading.exchange.check.kind);
    }
    return j;
}

Json reading_json(const device::Reading& reading) {
    Json j;
    j["name"] = reading.reg->name;
    j["table"] = reading.reg->table == device::Table::Holding ? "holding" : "input";
    j["number"] = reading.reg->number;
    // Merges the result's keys into this object, so they sit beside the name and are not nested.
    j.update(reading_result_json(reading));
    j["exchange"] = exchange_json(reading.exchange);
    return j;
}

std::string reading_line(const device::Reading& reading) {
    std::string line(reading.reg->name);
    // Pads the name to 19 columns so values line up, yet leaves at least one space: an 8-character
    // name is filled to 19, a 20-character one to 21.
    line.resize(std::max<std::size_t>(line.size() + 1, 19), ' ');
    if (!reading.ok()) return line + "❌ " + reading.exchange.check.text();
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", reading.raw());
    return line + device::text_of(*reading.reg, reading.raw()) + "  (" + std::to_string(reading.raw()) + ", " +
           hex + ")";
}

// These words must stay the ones Context::target() accepts, since target_options() prints them for
// reuse on a command line.
std::string parity_option(Parity parity) {
    return parity == Parity::Even ? "even" : parity == Parity::Odd ? "odd" : "none";
}

std::string stop_option(StopBits stop_bits) { return stop_bits == StopBits::Two ? "2" : "1"; }

// Builds text that can be pasted after a command, hence the quoted port. The time-out and the gap
// are not included, so their usual values apply.
std::string target_options(const device::Target& target) {
    return "--port " + shell_quoted(target.port) + " --address " + std::to_string(target.address) + " --baud " +
           std::to_string(target.line.baudrate) + " --parity " + parity_option(target.line.parity) + " --stop " +
           stop_option(target.line.stop_bits);
}

std::string fitted_line(const std::string& utf8, int columns) {
    // One column is left free so that a full line does not wrap the terminal. Raising columns to
    // at least 2 keeps the room at 1 or more; with 0 the subtraction would turn negative and
    // become a huge size.
    const std::size_t room = static_cast<std::size_t>(std::max(columns, 2) - 1);
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so characters are counted by their
        // other bytes: "бод" is 6 bytes but 3 characters. Stopping at a starting byte keeps a
        // character from being cut in half.
        const bool starts = (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
        if (starts && characters == room) break;
        characters += starts;
        out.push_back(utf8[i]);
    }
    // The count never exceeds the room, so this subtraction cannot wrap. With 10 columns, "бод"
    // gets 6 spaces.
    return out + std::string(room - characters, ' ');
}

std::string decimal_text(double value, int decimals) {
    char text[64];
    // std::to_chars ignores the locale, so the separator is a point everywhere. A value whose
    // digits do not fit the 64 bytes gives "?".
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

}  // namespace ttr::cli
