#include "link/serial_link.h"

#include <cerrno>
#include <thread>

namespace ttr {

namespace {

// The wait is always spent in full: the protocol's only timing is these
// fixed waits, and a reply that comes early changes nothing.
void wait_full(double wait_s) {
    if (wait_s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait_s));
}

// Whether the device answered this request: a value, the echo of a write or
// an exception reply. Anything else may be the first part of a late answer.
bool answered(const Bytes& frame, const Bytes& reply) {
    if (reply.empty()) return false;
    const ReplyCheck check = check_reply(frame, reply);
    return check.ok() || check.kind == ReplyKind::Exception;
}

}  // namespace

SerialLink::SerialLink(LogFn log) : log_(std::move(log)) {}

void SerialLink::open(const std::string& path, const LineSettings& settings) {
    std::lock_guard lock(mutex_);
    // The new port first: if it fails, the link keeps what it had.
    auto port = std::make_unique<SerialPort>();
    port->open(path, settings);
    port_.swap(port);
    quiet_needed_ = {};
    // `port` now holds the earlier one; it closes on leaving.
}

void SerialLink::close() {
    std::lock_guard lock(mutex_);
    if (port_) port_->close();
}

bool SerialLink::is_open() {
    std::lock_guard lock(mutex_);
    return port_ && port_->is_open();
}

bool SerialLink::has_port() {
    std::lock_guard lock(mutex_);
    return port_ != nullptr;
}

std::size_t SerialLink::bytes_waiting() {
    std::lock_guard lock(mutex_);
    return port_ && port_->is_open() ? port_->bytes_waiting() : 0;
}

Bytes SerialLink::exchange(const Bytes& frame, double wait_s, const std::string& reply_prefix) {
    return run(frame, wait_s, true, &reply_prefix);
}

Bytes SerialLink::exchange_quiet(const Bytes& frame, double wait_s) {
    return run(frame, wait_s, false, nullptr);
}

Bytes SerialLink::write_and_wait(const Bytes& frame, double wait_s) {
    return run(frame, wait_s, false, nullptr);
}

Bytes SerialLink::run(const Bytes& frame, double wait_s, bool logged, const std::string* reply_prefix) {
    std::lock_guard lock(mutex_);
    drop_stale(logged);
    port().write_all(frame);
    if (logged) log("📤 Отправлена команда: " + to_hex(frame));
    wait_full(wait_s);
    Bytes reply = collect();
    if (reply_prefix && !reply.empty()) log(*reply_prefix + to_hex(reply));
    if (answered(frame, reply)) {
        quiet_needed_ = {};
    } else {
        quiet_needed_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait_s));
        last_heard_ = Clock::now();
    }
    return reply;
}

SerialPort& SerialLink::port() {
    // A link never opened fails like a closed one: at its first step.
    if (!port_) throw LinkError(describe_os_error(EBADF));
    return *port_;
}

void SerialLink::log(const std::string& message) {
    if (log_) log_(message);
}

// Bytes still waiting from before this request (a reply that came after its
// wait, echoes nobody read) would head this reply and be decoded as its
// value; trusted masters drain the input before each request, and so do we.
// After a failed exchange the late answer may still be on its way: wait for
// a quiet line first, dropping whatever arrives meanwhile.
void SerialLink::drop_stale(bool logged) {
    const Bytes stale = collect();
    drop(stale, logged);
    if (!stale.empty()) last_heard_ = Clock::now();
    while (quiet_needed_ > Clock::duration::zero()) {
        const auto left = last_heard_ + quiet_needed_ - Clock::now();
        if (left <= Clock::duration::zero()) break;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left);
        if (!port().wait_readable(ms)) continue;
        const Bytes late = collect();
        if (late.empty()) continue;
        drop(late, logged);
        last_heard_ = Clock::now();
    }
    quiet_needed_ = {};
}

void SerialLink::drop(const Bytes& stale, bool logged) {
    if (logged && !stale.empty()) log("🗑️ Отброшены устаревшие байты: " + to_hex(stale));
}

Bytes SerialLink::collect() {
    const std::size_t n = port().bytes_waiting();
    if (n == 0) return {};
    return port().read_exact(n);
}

}  // namespace ttr
