#include "link/serial_link.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace ttr {

namespace {

// The wait is always spent in full: the protocol's only timing is these
// fixed waits, and a reply that comes early changes nothing.
void wait_full(double wait_s) {
    if (wait_s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait_s));
}

}  // namespace

SerialLink::SerialLink(LogFn log) : log_(std::move(log)) {}

void SerialLink::open(const std::string& path, const LineSettings& settings) {
    std::lock_guard lock(mutex_);
    // The new port first: if it fails, the link keeps what it had.
    auto port = std::make_unique<SerialPort>();
    port->open(path, settings);
    port_.swap(port);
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

Bytes SerialLink::exchange(const Bytes& frame, double wait_s, const std::string& reply_prefix) {
    std::lock_guard lock(mutex_);
    drop_stale(true);
    port().write_all(frame);
    log("📤 Отправлена команда: " + to_hex(frame));
    wait_full(wait_s);
    Bytes reply = collect();
    if (!reply.empty()) log(reply_prefix + to_hex(reply));
    return reply;
}

Bytes SerialLink::exchange_quiet(const Bytes& frame, double wait_s) {
    std::lock_guard lock(mutex_);
    drop_stale(false);
    port().write_all(frame);
    wait_full(wait_s);
    return collect();
}

Bytes SerialLink::write_and_wait(const Bytes& frame, double wait_s) {
    std::lock_guard lock(mutex_);
    drop_stale(false);
    port().write_all(frame);
    wait_full(wait_s);
    return collect();
}

SerialPort& SerialLink::port() {
    // A link never opened fails like a closed one: at its first step.
    if (!port_) throw LinkError(std::strerror(EBADF));
    return *port_;
}

void SerialLink::log(const std::string& message) {
    if (log_) log_(message);
}

// Bytes still waiting from before this request (a reply that came after its
// wait, echoes nobody read) would head this reply and be decoded as its
// value; trusted masters drain the input before each request, and so do we.
Bytes SerialLink::drop_stale(bool logged) {
    Bytes stale = collect();
    if (logged && !stale.empty()) log("🗑️ Отброшены устаревшие байты: " + to_hex(stale));
    return stale;
}

Bytes SerialLink::collect() {
    const std::size_t n = port().bytes_waiting();
    if (n == 0) return {};
    return port().read_exact(n);
}

}  // namespace ttr
