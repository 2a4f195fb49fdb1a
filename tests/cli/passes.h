// Passes for the sinks as the device layer gives them: a read with its value
// and reply time, or its failure's cause.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "cli/sink.h"
#include "device/catalog.h"

namespace ttr::testing {

inline device::Reading answered_read(const char* name, int raw, std::optional<double> reply_ms = {}) {
    device::Reading r;
    r.reg = device::find_register(name);
    r.exchange.check.kind = ReplyKind::Value;
    r.exchange.check.value = raw;
    if (reply_ms) r.exchange.reply_time = std::chrono::microseconds(static_cast<long long>(*reply_ms * 1000));
    return r;
}

inline device::Reading failed_read(const char* name, ReplyKind cause = ReplyKind::Empty) {
    device::Reading r;
    r.reg = device::find_register(name);
    r.exchange.check.kind = cause;
    return r;
}

inline cli::Pass pass_of(std::string time, double duration_ms, std::vector<device::Reading> readings) {
    return cli::Pass{std::move(time), 1, duration_ms, std::move(readings)};
}

}  // namespace ttr::testing
