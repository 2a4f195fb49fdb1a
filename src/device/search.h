// The one search engine: finding the device on a port by trying line
// settings and addresses until one answers. The window's "АВТОПОИСК" and
// `ttr-cli search` both run it, each in its own regime: the window waits the
// whole time-out of each try and logs and posts through the callbacks; the
// command line ends each try at the frame's end. The plan, the stop request,
// the search's identity and the settings read after a find live here once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/session.h"
#include "link/transport.h"
#include "link/waits.h"

namespace ttr::device {

inline constexpr int kLastAddress = 255;
// A serial port's full sweep: 5 baud rates, 2 stop-bit settings, 3 parities, 255 addresses.
inline constexpr int kSearchTries = 5 * 2 * 3 * kLastAddress;

// One combination of line settings and the addresses tried on it.
struct SearchSegment {
    int baudrate;
    StopBits stop_bits;
    Parity parity;
    int first_address;
    int last_address;
    int tries() const { return last_address - first_address + 1; }
};

// On a serial port, the window's sweep (baud rate outermost, then stop bits,
// parity, addresses 1-255) or, fast: 9600 8N1 first, then the other rates
// with no parity and one stop bit, then the rest; addresses 1-10 of every
// combination before 11-255 of any. Both cover all 7650 tries once.
std::vector<SearchSegment> search_plan(bool fast);
// The plan for `port`: a gateway (is_gateway_port) has line settings of its
// own on its serial side, so only addresses 1-255 are tried, at `standing`
// (the settings as they stand); any other port gets search_plan(fast).
std::vector<SearchSegment> search_plan(const std::string& port, bool fast, const LineSettings& standing);
int plan_tries(const std::vector<SearchSegment>& plan);

// Collects the reply to `request` (the frame as it went on the wire) on
// `port` within `timeout_s`: the regime of the search. Tests replace it so
// that a sweep goes at the simulator's pace.
using ReplyWaiter = std::function<Bytes(Transport& port, const Bytes& request, double timeout_s)>;
// The command line's regime: the link's frame-end wait (link/waits.h); for a
// Modbus TCP gateway the reply ends where its MBAP header says.
using ttr::wait_for_frame_end;
ReplyWaiter frame_end_wait(const PortScheme& scheme);
// The window's regime: each try spends its whole wait in `sleep`, then takes
// every byte that came.
using Sleeper = std::function<void(Transport& port, double seconds)>;
ReplyWaiter fixed_wait(Sleeper sleep);

struct SearchProgress {
    int tries = 0;    // made so far, including this one
    int skipped = 0;  // the tries of combinations the port would not open with
    const SearchSegment* segment = nullptr;
    int address = 0;
    bool segment_start = false;  // the first try on a newly opened combination
};

struct SearchOptions {
    std::string port;
    double timeout_s = 0.1;
    bool fast = false;
    LineSettings standing;  // a gateway's line settings (its time-out is timeout_s)
    ReplyWaiter wait;       // wait_for_frame_end when empty
    // A failing try on a port that has gone away ends the search (LinkError
    // out of search()); false: every failing try is silence and the sweep goes on.
    bool end_when_lost = true;
    std::function<bool()> stop;                           // asked before each combination and each try
    std::function<void(const SearchSegment&)> combination;  // before its port is opened
    std::function<void(const SearchSegment&, const std::exception&)> refused;  // the port would not open
    std::function<void(const SearchProgress&)> progress;  // before each try
    // The find, with the port still open at its settings (the settings read
    // goes here); the port is closed after it.
    std::function<void(Transport& port, const Target& found)> found;
    TransportFactory transports;  // make_transport() when empty
};

struct SearchResult {
    std::optional<Target> found;  // its time-out is the search's
    int tries = 0;                // made
    int skipped = 0;              // of combinations the port would not open with
    bool stopped = false;
    int combinations_refused = 0;  // the port would not open with them
    std::string port_error;        // the last refusal's text
};

SearchResult search(const SearchOptions& options);

// The searches one owner starts one after another (the window's "АВТОПОИСК").
// Each search has a number and a stop request of its own: raising stops the
// search under way, a new search never lowers an earlier one's request, and
// what an ended search reports can be told from the next one's by its number.
class SearchTurns {
public:
    struct Turn {
        std::uint64_t number = 0;
        std::shared_ptr<const std::atomic<bool>> stop;
        bool stopped() const { return stop && stop->load(); }
    };

    // A new search becomes current; the earlier one's request is raised.
    Turn begin();
    void raise();
    // true raises; a search is lowered only by begin().
    SearchTurns& operator=(bool raised) {
        if (raised) raise();
        return *this;
    }
    bool load() const;  // the current search's request
    operator bool() const { return load(); }
    bool is_current(std::uint64_t number) const { return number == current_.load(); }

private:
    mutable std::mutex mutex_;  //!< guards stop_ (which flag, not its value)
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<std::uint64_t> current_{0};
};

// The device's own parity and stop-bit texts after a find ("Нет", "1" ...;
// "Неизвестно (7)" for a value without a name; "Неизвестно" when a reply is
// missing or is not the answer to its request). Each read waits through
// `wait` as long as the try that found the device, and at least
// kShortestSettingsWait; after a read without an answer the line must go
// quiet before anything follows. Throws LinkError when the port fails.
struct FoundSettings {
    std::string parity;
    std::string stop_bits;
};
inline constexpr double kShortestSettingsWait = 0.1;
inline constexpr const char* kUnknownSetting = "Неизвестно";
// `scheme`: the port's framing (port_scheme() of its name).
FoundSettings read_found_settings(Transport& port, const PortScheme& scheme, int address, double try_wait_s,
                                  const ReplyWaiter& wait);

}  // namespace ttr::device
