/*
 * Sorts each recorded exchange into one outcome counter and adds its reply time, if it has one, to
 * the extremes, a sum and a histogram of fixed size. Both record overloads end in add, and figures
 * works the times out in milliseconds on a copy of the counters. One mutex covers recording,
 * resetting and reading, so a reader sees whole exchanges only.
 */
#include "device/exchange_stats.h"

#include <algorithm>
#include <cmath>

namespace ttr::device {

std::uint64_t ExchangeFigures::refused_total() const {
    std::uint64_t n = 0;
    for (const auto& [kind, count] : refused) n += count;
    return n;
}

std::uint64_t ExchangeFigures::exceptions_total() const {
    std::uint64_t n = 0;
    for (const auto& [code, count] : exceptions) n += count;
    return n;
}

void ExchangeStats::record(const SerialLink::ExchangeRecord& exchange) {
    add(exchange.check, exchange.reply_time, exchange.stale_dropped);
}

void ExchangeStats::record(const Exchange& exchange) { add(exchange.check, exchange.reply_time, 0); }

void ExchangeStats::add(const ReplyCheck& check, const std::optional<std::chrono::microseconds>& reply_time,
                        std::size_t stale) {
    std::lock_guard lock(mutex_);
    ++counts_.requests;
    counts_.stale_bytes += stale;
    if (check.ok()) {
        ++counts_.good;
    } else if (check.kind == ReplyKind::Exception) {
        ++counts_.exceptions[check.exception_code];
    } else if (check.kind == ReplyKind::Empty) {
        ++counts_.no_reply;
    } else {
        ++counts_.refused[check.kind];
    }
    if (!reply_time) return;
    const std::int64_t us = std::max<std::int64_t>(0, reply_time->count());
    // timed still holds the count before this reply, so 0 marks the first one, which replaces the
    // initial extremes.
    if (counts_.timed == 0 || us < min_us_) min_us_ = us;
    if (counts_.timed == 0 || us > max_us_) max_us_ = us;
    ++counts_.timed;
    sum_us_ += us;
    // 120 µs falls in step 2 (100 to 149 µs); from 1 s on, all times share the extra last step.
    ++histogram_[std::min<std::size_t>(static_cast<std::size_t>(us / kBucketUs), kBuckets)];
}

void ExchangeStats::reset() {
    std::lock_guard lock(mutex_);
    counts_ = {};
    std::fill(histogram_.begin(), histogram_.end(), 0);
    min_us_ = max_us_ = 0;
    sum_us_ = 0;
}

ExchangeFigures ExchangeStats::figures() const {
    std::lock_guard lock(mutex_);
    ExchangeFigures f = counts_;
    if (f.timed == 0) return f;
    f.min_ms = min_us_ / 1000.0;
    f.max_ms = max_us_ / 1000.0;
    f.mean_ms = static_cast<double>(sum_us_ / f.timed) / 1000.0;
    // The smallest time that 95 % of the replies do not exceed: the middle
    // of its step, kept within the extremes.
    const auto rank = static_cast<std::uint64_t>(std::ceil(0.95 * static_cast<double>(f.timed)));
    // Adds up the steps until the count reaches the rank: for 10 replies ceil(9.5) = 10, the
    // slowest reply's step.
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < histogram_.size(); ++i) {
        seen += histogram_[i];
        if (seen >= rank) {
            // The last step holds everything beyond the others: its middle means nothing.
            const double middle_us =
                i == kBuckets ? static_cast<double>(max_us_) : (static_cast<double>(i) + 0.5) * kBucketUs;
            // A single reply of 120 µs has the step middle 125; the clamp brings it back to 120.
            f.p95_ms = std::clamp(middle_us, static_cast<double>(min_us_), static_cast<double>(max_us_)) / 1000.0;
            break;
        }
    }
    return f;
}

}  // namespace ttr::device
