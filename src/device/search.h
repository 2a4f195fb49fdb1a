// Finding the device on a port over every baud rate, stop-bit setting,
// parity and address (7650 tries), in the window's order or with the
// likeliest settings first.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/session.h"
#include "link/transport.h"
#include "link/waits.h"

namespace ttr::device {

inline constexpr int kSearchTries = 5 * 2 * 3 * 255;

// One combination of line settings and the addresses tried on it.
struct SearchSegment {
    int baudrate;
    StopBits stop_bits;
    Parity parity;
    int first_address;
    int last_address;
};

// The window's sweep (baud rate outermost, then stop bits, parity, addresses
// 1-255) or, fast: 9600 8N1 first, then the other rates with no parity and
// one stop bit, then the rest; addresses 1-10 of every combination before
// 11-255 of any. Both cover all 7650 tries once.
std::vector<SearchSegment> search_plan(bool fast);

// Collects the reply to `request` on `port` within `timeout_s`. The search
// replaces it in tests so that a sweep goes at the simulator's pace.
using ReplyWaiter = std::function<Bytes(Transport& port, const Bytes& request, double timeout_s)>;
// The link's frame-end wait (link/waits.h).
using ttr::wait_for_frame_end;

struct SearchProgress {
    int tries = 0;  // made so far, including this one
    const SearchSegment* segment = nullptr;
    int address = 0;
    bool segment_start = false;  // the first try on a newly opened combination
};

struct SearchOptions {
    std::string port;
    double timeout_s = 0.1;
    bool fast = false;
    ReplyWaiter wait;                                     // wait_for_frame_end when empty
    std::function<void(const SearchProgress&)> progress;  // before each try
    std::function<bool()> stop;                           // asked before each try
};

struct SearchResult {
    std::optional<Target> found;  // its time-out is the search's
    int tries = 0;
    bool stopped = false;
    int combinations_refused = 0;    // the port would not open with them
    std::string port_error;          // the last refusal's text
};

SearchResult search(const SearchOptions& options);

}  // namespace ttr::device
