#include "device/search.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "link/frame_codec.h"
#include "modbus/registers.h"

namespace ttr::device {

namespace {

constexpr std::array<StopBits, 2> kStopBits{StopBits::One, StopBits::Two};
constexpr std::array<Parity, 3> kParities{Parity::None, Parity::Even, Parity::Odd};
constexpr int kLikelyLastAddress = 10;

struct Line {
    int baudrate;
    StopBits stop_bits;
    Parity parity;
    bool operator==(const Line&) const = default;
};

std::vector<Line> window_order() {
    std::vector<Line> lines;
    for (const int baud : kDeviceBaudrates) {
        for (const StopBits stop : kStopBits) {
            for (const Parity parity : kParities) lines.push_back({baud, stop, parity});
        }
    }
    return lines;
}

// Factory settings first, then the other rates at no parity and one stop
// bit (the setting people change first), then the rest in the window's order.
std::vector<Line> likely_order() {
    std::vector<Line> lines;
    for (const int baud : kDeviceBaudrates) lines.push_back({baud, StopBits::One, Parity::None});
    for (const Line& line : window_order()) {
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    }
    return lines;
}

// One request in the port's framing (the MBAP header through a Modbus TCP
// gateway, the RTU frame as it is otherwise); the waiter is handed the frame
// as it went on the wire, and the answer comes back in RTU form.
Bytes ask(Transport& port, FrameCodec& codec, const Bytes& request, double timeout_s, const ReplyWaiter& wait) {
    const Bytes wire = codec.wrap(request);
    port.write_all(wire, WaitClock::now() + write_bound(wire.size(), port.settings()));
    return codec.unwrap(wire, wait(port, wire, timeout_s));
}

// The tries of one combination; false once the search is over (stopped, or found).
bool try_addresses(Transport& port, FrameCodec& codec, const SearchSegment& segment, const LineSettings& line,
                   const SearchOptions& options, const ReplyWaiter& wait, SearchResult& result) {
    for (int address = segment.first_address; address <= segment.last_address; ++address) {
        if (options.stop && options.stop()) {
            result.stopped = true;
            return false;
        }
        ++result.tries;
        if (options.progress) {
            options.progress({result.tries, result.skipped, &segment, address, address == segment.first_address});
        }
        const Bytes request = create_modbus_command(address, fn::kReadHolding, hreg::MB_ADDR, 1);
        try {
            // A late reply to the address before is not this one's.
            port.discard_buffers();
            // Only this address's own answer, whole and sound, is a find.
            if (check_reply(request, ask(port, codec, request, options.timeout_s, wait)).kind == ReplyKind::Value) {
                result.found = Target{options.port, address, line};
                return false;
            }
        } catch (const LinkError& e) {
            result.port_error = e.what();
            if (options.end_when_lost && !port.is_open()) throw;  // unplugged: no use going on
        } catch (const std::exception&) {
            if (options.end_when_lost) throw;
        }
    }
    return true;
}

}  // namespace

std::vector<SearchSegment> search_plan(bool fast) {
    std::vector<SearchSegment> plan;
    if (!fast) {
        for (const Line& l : window_order()) plan.push_back({l.baudrate, l.stop_bits, l.parity, 1, kLastAddress});
        return plan;
    }
    const auto lines = likely_order();
    for (const Line& l : lines) plan.push_back({l.baudrate, l.stop_bits, l.parity, 1, kLikelyLastAddress});
    for (const Line& l : lines) {
        plan.push_back({l.baudrate, l.stop_bits, l.parity, kLikelyLastAddress + 1, kLastAddress});
    }
    return plan;
}

std::vector<SearchSegment> search_plan(const std::string& port, bool fast, const LineSettings& standing) {
    if (port_scheme(port).own_line_settings) return search_plan(fast);
    return {{standing.baudrate, standing.stop_bits, standing.parity, 1, kLastAddress}};
}

int plan_tries(const std::vector<SearchSegment>& plan) {
    return std::accumulate(plan.begin(), plan.end(), 0, [](int n, const SearchSegment& s) { return n + s.tries(); });
}

ReplyWaiter frame_end_wait(const PortScheme& scheme) {
    if (scheme.mbap) {
        // The MBAP header's length says where the reply ends.
        return [](Transport& port, const Bytes& request, double timeout_s) {
            const auto own_answer = [&request](const Bytes& reply) { return FrameCodec::complete(request, reply); };
            Gathered got = gather_reply(port, WaitClock::now() + to_wait(timeout_s), own_answer);
            if (got.hung_up) throw LinkError(describe_cause(PortCause::Unplugged), PortCause::Unplugged);
            return std::move(got.reply);
        };
    }
    return [](Transport& port, const Bytes& request, double timeout_s) {
        return wait_for_frame_end(port, request, timeout_s);
    };
}

ReplyWaiter fixed_wait(Sleeper sleep) {
    return [sleep = std::move(sleep)](Transport& port, const Bytes&, double timeout_s) {
        sleep(port, timeout_s);
        return read_waiting(port);
    };
}

SearchResult search(const SearchOptions& options) {
    SearchResult result;
    const PortScheme& scheme = port_scheme(options.port);
    const ReplyWaiter wait = options.wait ? options.wait : frame_end_wait(scheme);
    for (const SearchSegment& segment : search_plan(options.port, options.fast, options.standing)) {
        if (options.stop && options.stop()) {
            result.stopped = true;
            return result;
        }
        if (options.combination) options.combination(segment);
        const LineSettings line{segment.baudrate, segment.parity, segment.stop_bits, options.timeout_s};
        const auto transport = options.transports ? options.transports(options.port) : make_transport(options.port);
        Transport& port = *transport;
        try {
            port.open(options.port, line);
        } catch (const std::exception& e) {
            // Some adapters refuse a setting; the others may still find it.
            ++result.combinations_refused;
            result.port_error = e.what();
            result.skipped += segment.tries();
            if (options.refused) options.refused(segment, e);
            continue;
        }
        FrameCodec codec(scheme);
        const bool go_on = try_addresses(port, codec, segment, line, options, wait, result);
        if (result.found && options.found) options.found(port, *result.found);
        port.close();
        if (!go_on) return result;
    }
    return result;
}

SearchTurns::Turn SearchTurns::begin() {
    std::lock_guard lock(mutex_);
    stop_->store(true);
    stop_ = std::make_shared<std::atomic<bool>>(false);
    return {++current_, stop_};
}

void SearchTurns::raise() {
    std::lock_guard lock(mutex_);
    stop_->store(true);
}

bool SearchTurns::load() const {
    std::lock_guard lock(mutex_);
    return stop_->load();
}

FoundSettings read_found_settings(Transport& port, const PortScheme& scheme, int address, double try_wait_s,
                                  const ReplyWaiter& wait) {
    FrameCodec codec(scheme);
    // The device has just answered within the try's wait; a shorter one
    // would take its answer for silence and leave it to the next read.
    const double wait_s = std::max(kShortestSettingsWait, try_wait_s);
    const auto read = [&](int reg, std::string (*name)(int)) -> std::string {
        const Bytes request = create_modbus_command(address, fn::kReadHolding, reg, 1);
        // Stale bytes (a late reply to the try) would be read as this answer.
        port.discard_buffers();
        const Bytes got = ask(port, codec, request, wait_s, wait);
        const ReplyCheck reply = got.empty() ? ReplyCheck{} : check_reply(request, got);
        // Both registers answer in the same shape: a late answer to this
        // request would pass as the answer to the next one, here or on the
        // connection that follows.
        if (!reply.ok() && reply.kind != ReplyKind::Exception) {
            wait_for_quiet_line(port, to_wait(wait_s), WaitClock::now());
        }
        return reply.kind == ReplyKind::Value ? name(reply.value) : kUnknownSetting;
    };
    FoundSettings settings;
    settings.parity = read(hreg::UART_PARITY, &parity_text_from_code);
    settings.stop_bits = read(hreg::UART_STOP_BITS, &stop_bits_text_from_code);
    return settings;
}

}  // namespace ttr::device
