/*
 * Turns a fault description such as "late:600,reg=0,times=2" into a FaultRule and supplies the
 * help text for that syntax. The text is cut at commas: the first part names the kind, with its
 * values after colons, and the other parts are key=value settings that fill in the rule. The
 * helpers pass the whole description along so that an error can quote it beside the piece that
 * failed. Bad input ends in std::invalid_argument, so a caller gets a complete rule or none.
 */
#include "faults.h"

#include <charconv>
#include <stdexcept>
#include <vector>

namespace ttr::sim {

namespace {

// The parts are views into `text`, which must outlive them. There is at least one part, even for
// empty text, so callers may use element 0 unchecked. Empty pieces are kept: "a,,b" gives "a", ""
// and "b".
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Being noreturn lets parse_kind end in a call to this without a return value.
[[noreturn]] void bad(std::string_view text, const std::string& why) {
    throw std::invalid_argument("bad fault \"" + std::string(text) + "\": " + why);
}

// Both bounds are inclusive. Callers cast the result to int or narrower use, so `high` has to fit
// the target type.
long long number(std::string_view whole, std::string_view text, long long low, long long high) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use and still reports success, so "5ms" is
    // caught only by the end check. Empty text and overflow come back as errors.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        bad(whole, "\"" + std::string(text) + "\" is not a number from " + std::to_string(low) +
                       " to " + std::to_string(high));
    }
    return value;
}

Bytes hex_bytes(std::string_view whole, std::string_view hex) {
    // "garbage:" with nothing after the colon lands here; plain "garbage" never does and keeps the
    // default bytes.
    if (hex.empty() || hex.size() % 2 != 0) bad(whole, "garbage needs an even number of hex digits");
    Bytes out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        // For "FG" from_chars reads F and stops without an error; the end check refuses such a
        // half-read pair.
        if (error != std::errc() || end != hex.data() + i + 2) bad(whole, "bad hex digits");
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

// `after` is written only for a hangup with a value; otherwise the caller's value stands.
Fault parse_kind(std::string_view whole, std::string_view head, int& after) {
    const auto args = split(head, ':');
    const std::string_view kind = args[0];
    // The kind itself is not counted: "split:5:20" gives n = 2, with the values in args[1] and
    // args[2].
    const std::size_t n = args.size() - 1;
    // Indexes args unchecked, so expect() has to run first, and optional values need their test of
    // n.
    auto arg = [&](std::size_t i, long long low, long long high) {
        return number(whole, args[i], low, high);
    };
    auto expect = [&](std::size_t low, std::size_t high) {
        if (n < low || n > high) bad(whole, "wrong number of values for " + std::string(kind));
    };
    using std::chrono::milliseconds;
    if (kind == "silence") {
        expect(0, 0);
        return Fault{fault::Silence{}};
    }
    if (kind == "late") {
        expect(1, 1);
        return Fault{fault::Late{milliseconds(arg(1, 0, 600000))}};
    }
    if (kind == "cut") {
        expect(1, 1);
        return Fault{fault::Cut{static_cast<std::size_t>(arg(1, 0, 255))}};
    }
    if (kind == "split") {
        expect(0, 2);
        fault::Split s;
        // Values go by position: "split:5" leaves the gap at its default, while "split::20" fails
        // because the empty first value is no number.
        if (n >= 1) s.first = static_cast<std::size_t>(arg(1, 1, 255));
        if (n >= 2) s.gap = milliseconds(arg(2, 0, 600000));
        return Fault{s};
    }
    if (kind == "bad-crc") {
        expect(0, 0);
        return Fault{fault::BadCrc{}};
    }
    if (kind == "wrong-address") {
        expect(0, 1);
        fault::WrongAddress w;
        if (n == 1) w.address = static_cast<int>(arg(1, 0, 255));
        return Fault{w};
    }
    if (kind == "exception") {
        expect(1, 1);
        return Fault{fault::Exception{static_cast<int>(arg(1, 1, 255))}};
    }
    if (kind == "garbage") {
        expect(0, 1);
        fault::Garbage g;
        if (n == 1) g.bytes = hex_bytes(whole, args[1]);
        return Fault{g};
    }
    if (kind == "echo") {
        expect(0, 0);
        return Fault{fault::Echo{}};
    }
    if (kind == "twice") {
        expect(0, 0);
        return Fault{fault::Twice{}};
    }
    if (kind == "byte-count") {
        expect(1, 1);
        return Fault{fault::ByteCount{static_cast<int>(arg(1, 0, 255))}};
    }
    if (kind == "value") {
        expect(1, 1);
        return Fault{fault::Value{static_cast<int>(arg(1, 0, 65535))}};
    }
    if (kind == "babble") {
        expect(0, 2);
        fault::Babble b;
        if (n >= 1) b.every = milliseconds(arg(1, 1, 600000));
        if (n >= 2) b.lasting = milliseconds(arg(2, 0, 86400000));
        return Fault{b};
    }
    if (kind == "hangup") {
        expect(0, 1);
        // The count belongs to the rule, not to HangUp: "hangup:2" lets two matching requests
        // through, then closes the port.
        if (n == 1) after = static_cast<int>(arg(1, 0, 1000000000));
        return Fault{fault::HangUp{}};
    }
    bad(whole, "unknown kind \"" + std::string(kind) + "\"");
}

}  // namespace

FaultRule parse_fault_rule(std::string_view text) {
    const auto parts = split(text, ',');
    int after = 0;
    FaultRule rule{parse_kind(text, parts[0], after)};
    // Set before the keys are read, so an explicit key wins: "hangup:2,after=5" ends with 5. A
    // repeated key likewise keeps its last value.
    rule.after = after;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        // Cuts at the first '=', so "fn=3=4" yields the value "3=4", which number() refuses. A
        // trailing comma leaves an empty part and fails just below.
        const auto eq = parts[i].find('=');
        if (eq == std::string_view::npos) bad(text, "expected key=value, got \"" + std::string(parts[i]) + "\"");
        const std::string_view key = parts[i].substr(0, eq);
        const std::string_view value = parts[i].substr(eq + 1);
        if (key == "fn") {
            rule.function = static_cast<int>(number(text, value, 0, 255));
        } else if (key == "reg") {
            rule.reg = static_cast<int>(number(text, value, 0, 65535));
        } else if (key == "after") {
            rule.after = static_cast<int>(number(text, value, 0, 1000000000));
        } else if (key == "times") {
            // The one key that takes a negative number: -1 means no limit on hits.
            rule.times = static_cast<int>(number(text, value, -1, 1000000000));
        } else if (key == "addr") {
            rule.address = static_cast<int>(number(text, value, 0, 255));
        } else {
            bad(text, "unknown key \"" + std::string(key) + "\"");
        }
    }
    return rule;
}

// Kept in step with the parser by hand: a new kind or key needs its line here too. The numbers in
// parentheses are defaults, which the parser leaves to the fault types.
std::string fault_rule_help() {
    return "  FAULT is KIND[,fn=F][,reg=R][,after=N][,times=N][,addr=A]; KIND is one of\n"
           "    silence            no reply\n"
           "    late:MS            reply MS milliseconds after the request\n"
           "    cut:N              send only the first N bytes of the reply\n"
           "    split[:N[:MS]]     send N bytes (3), pause MS ms (50), send the rest\n"
           "    bad-crc            invert the last CRC byte\n"
           "    wrong-address[:A]  reply from address A (own address + 1)\n"
           "    exception:CODE     exception reply with CODE instead of the answer\n"
           "    garbage[:HEX]      send HEX bytes (FF00A5) ahead of the reply\n"
           "    echo               send the request back ahead of the reply\n"
           "    hangup[:N]         answer N requests (0), then close the port\n"
           "    twice              send the reply, then the same reply again\n"
           "    byte-count:N       a read reply claims N data bytes (CRC kept right)\n"
           "    value:V            the reply carries V as its value (CRC kept right)\n"
           "    babble[:MS[:FOR]]  no reply; then a byte of noise every MS ms (100), for\n"
           "                       FOR ms or until SIGUSR1 (ttr-sim) or stop_babbling()\n"
           "  fn and reg limit the fault to one function code or first register,\n"
           "  addr to one module of several (every module otherwise);\n"
           "  after=N lets N matching requests through first; times=N stops after\n"
           "  N hits (-1, the default, never stops). Silence, exception, hangup and\n"
           "  babble leave a write undone; the others spoil the reply of a done one.\n";
}

}  // namespace ttr::sim
