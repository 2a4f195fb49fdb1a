#include "device/search.h"

#include <algorithm>
#include <array>

#include "modbus/registers.h"

namespace ttr::device {

namespace {

constexpr std::array<StopBits, 2> kStopBits{StopBits::One, StopBits::Two};
constexpr std::array<Parity, 3> kParities{Parity::None, Parity::Even, Parity::Odd};
constexpr int kLastAddress = 255;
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

SearchResult search(const SearchOptions& options) {
    SearchResult result;
    const ReplyWaiter wait = options.wait ? options.wait : ReplyWaiter([](Transport& port, const Bytes& request, double timeout_s) {
        return wait_for_frame_end(port, request, timeout_s);
    });
    for (const SearchSegment& segment : search_plan(options.fast)) {
        if (options.stop && options.stop()) {
            result.stopped = true;
            return result;
        }
        const LineSettings line{segment.baudrate, segment.parity, segment.stop_bits, options.timeout_s};
        const auto transport = make_transport(options.port);
        Transport& port = *transport;
        try {
            port.open(options.port, line);
        } catch (const LinkError& e) {
            // Some adapters refuse a setting; the others may still find it.
            ++result.combinations_refused;
            result.port_error = e.what();
            result.tries += segment.last_address - segment.first_address + 1;
            continue;
        }
        for (int address = segment.first_address; address <= segment.last_address; ++address) {
            if (options.stop && options.stop()) {
                result.stopped = true;
                return result;
            }
            ++result.tries;
            if (options.progress) options.progress({result.tries, &segment, address, address == segment.first_address});
            const Bytes request = create_modbus_command(address, fn::kReadHolding, hreg::MB_ADDR, 1);
            try {
                // A late reply to the address before is not this one's.
                port.discard_buffers();
                port.write_all(request, WaitClock::now() + write_bound(request.size(), line));
                // Only this address's own answer, whole and sound, is a find.
                if (check_reply(request, wait(port, request, options.timeout_s)).kind == ReplyKind::Value) {
                    result.found = Target{options.port, address, line};
                    return result;
                }
            } catch (const LinkError& e) {
                result.port_error = e.what();
                if (!port.is_open()) throw;  // unplugged: no use going on
            }
        }
    }
    return result;
}

}  // namespace ttr::device
