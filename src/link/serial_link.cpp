#include "link/serial_link.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace ttr {

namespace {

using Clock = std::chrono::steady_clock;

// Whether the device answered this request: a value, the echo of a write or
// an exception reply. Anything else may be the first part of a late answer.
bool answered(const ReplyCheck& check, const Bytes& reply) {
    return !reply.empty() && (check.ok() || check.kind == ReplyKind::Exception);
}

// The whole reply is in: as many bytes as the request's answer has, or an
// exception (function with its top bit, 5 bytes).
bool frame_complete(const Bytes& frame, const Bytes& reply, std::optional<std::size_t> expected) {
    constexpr std::size_t kExceptionLength = 5;
    if (frame.size() > 1 && reply.size() >= kExceptionLength && reply[1] == (frame[1] | 0x80)) return true;
    return expected && reply.size() >= *expected;
}

// 3.5 character times at the line's speed; above 19200 baud a fixed
// 1.75 ms, as the RTU framing rules fix it.
Clock::duration interframe_silence(const LineSettings& settings) {
    if (settings.baudrate <= 0 || settings.baudrate > 19200) return std::chrono::microseconds(1750);
    const int bits = 1 + 8 + (settings.parity == Parity::None ? 0 : 1) +
                     (settings.stop_bits == StopBits::Two ? 2 : 1);
    return std::chrono::microseconds(3'500'000LL * bits / settings.baudrate);
}

Clock::duration to_duration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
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

void SerialLink::set_observer(ExchangeObserver observer) {
    auto fresh = observer ? std::make_shared<const ExchangeObserver>(std::move(observer)) : nullptr;
    std::lock_guard lock(observer_mutex_);
    observer_ = std::move(fresh);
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
    if (reply_wait_ == ReplyWait::FrameEnd) keep_interframe_silence();
    ExchangeRecord record;
    record.stale_dropped = drop_stale(logged);
    port().write_all(frame);
    const auto written = Clock::now();
    if (logged) log("📤 Отправлена команда: " + to_hex(frame));
    // The reply time counts from the request's last byte on the line; the
    // wait itself counts from the write, as it always has.
    const auto sent = port().drain() ? Clock::now() : written;
    last_activity_ = sent;
    Clock::time_point last_byte{};
    Bytes reply = gather(frame, written + to_duration(wait_s), &last_byte);
    if (reply_prefix && !reply.empty()) log(*reply_prefix + to_hex(reply));
    record.check = check_reply(frame, reply);
    if (answered(record.check, reply)) {
        quiet_needed_ = {};
    } else {
        quiet_needed_ = to_duration(wait_s);
        last_heard_ = Clock::now();
    }
    if (!reply.empty()) {
        last_activity_ = last_byte;
        record.reply_time = std::chrono::duration_cast<std::chrono::microseconds>(last_byte - sent);
    }
    record.request = frame;
    record.reply = reply;
    notify(std::move(record));
    return reply;
}

Bytes SerialLink::gather(const Bytes& frame, Clock::time_point until, Clock::time_point* last_byte) {
    const bool frame_end = reply_wait_ == ReplyWait::FrameEnd;
    const auto expected = expected_reply_length(frame);
    Bytes reply;
    const auto take = [&](const Bytes& got) {
        if (got.empty()) return;
        *last_byte = Clock::now();
        reply.insert(reply.end(), got.begin(), got.end());
    };
    while (!(frame_end && frame_complete(frame, reply, expected))) {
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero()) break;
        bool readable = false;
        try {
            readable = port().wait_readable(std::chrono::ceil<std::chrono::milliseconds>(left));
        } catch (const LinkError&) {
            readable = false;
        }
        if (readable) {
            const Bytes got = collect();
            if (!got.empty()) {
                take(got);
                continue;
            }
        }
        // Readable with nothing to read, or an error: the line has hung up.
        // The wait is spent as it always was, and what the port says at the
        // end below tells the caller.
        if (!port().is_open()) {
            if (!frame_end) std::this_thread::sleep_until(until);
            break;
        }
        if (readable) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // never spin
    }
    take(collect());
    return reply;
}

void SerialLink::keep_interframe_silence() {
    const auto quiet_from = last_activity_ + interframe_silence(port().settings());
    if (Clock::now() < quiet_from) std::this_thread::sleep_until(quiet_from);
}

void SerialLink::notify(ExchangeRecord&& record) {
    std::shared_ptr<const ExchangeObserver> observer;
    {
        std::lock_guard lock(observer_mutex_);
        observer = observer_;
    }
    if (observer) (*observer)(record);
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
std::size_t SerialLink::drop_stale(bool logged) {
    const Bytes stale = collect();
    std::size_t dropped = stale.size();
    drop(stale, logged);
    if (!stale.empty()) last_heard_ = Clock::now();
    const auto give_up = Clock::now() + quiet_needed_ + kQuietWaitExtra;
    while (quiet_needed_ > Clock::duration::zero()) {
        const auto now = Clock::now();
        const auto left = last_heard_ + quiet_needed_ - now;
        if (left <= Clock::duration::zero()) break;
        if (now >= give_up) {
            // Never quiet: send anyway, after what is waiting now.
            const Bytes noise = collect();
            dropped += noise.size();
            drop(noise, logged);
            break;
        }
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::min(left, give_up - now));
        if (!port().wait_readable(ms)) continue;
        const Bytes late = collect();
        if (late.empty()) continue;
        dropped += late.size();
        drop(late, logged);
        last_heard_ = Clock::now();
    }
    quiet_needed_ = {};
    if (dropped > 0) last_activity_ = last_heard_;
    return dropped;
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
