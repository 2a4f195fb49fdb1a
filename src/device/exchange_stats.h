// Request and reply statistics of exchanges, for the window's link and the
// command line's passes alike: requests, good replies, silences, refused
// replies by reason, exception replies by code, stale bytes dropped, and the
// reply time (end of the request to the reply's last byte).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "device/session.h"
#include "link/serial_link.h"
#include "modbus/modbus.h"

namespace ttr::device {

struct ExchangeFigures {
    std::uint64_t requests = 0;
    std::uint64_t good = 0;      // a value or a write's echo that passed the full check
    std::uint64_t no_reply = 0;  // nothing came
    std::map<ReplyKind, std::uint64_t> refused;   // by reason
    std::map<int, std::uint64_t> exceptions;      // by exception code
    std::uint64_t stale_bytes = 0;
    // Reply times in ms over every exchange that got bytes; none without any.
    std::uint64_t timed = 0;
    std::optional<double> min_ms, mean_ms, p95_ms, max_ms;

    std::uint64_t refused_total() const;
    std::uint64_t exceptions_total() const;
};

class ExchangeStats {
public:
    // Any thread; takes a short lock of its own (the link's observer).
    void record(const SerialLink::ExchangeRecord& exchange);
    // One of a session's exchanges (no stale bytes counted).
    void record(const Exchange& exchange);
    void reset();
    ExchangeFigures figures() const;

private:
    void add(const ReplyCheck& check, const std::optional<std::chrono::microseconds>& reply_time,
             std::size_t stale);

    // Reply times in 50 µs steps up to 1 s, and one for the rest: the 95th
    // percentile to 50 µs without keeping a week of times.
    static constexpr std::int64_t kBucketUs = 50;
    static constexpr std::size_t kBuckets = 20000;

    mutable std::mutex mutex_;  //!< guards everything below
    ExchangeFigures counts_;        // all but the reply-time figures
    std::vector<std::uint32_t> histogram_ = std::vector<std::uint32_t>(kBuckets + 1, 0);
    std::int64_t min_us_ = 0, max_us_ = 0;
    long double sum_us_ = 0;
};

}  // namespace ttr::device
