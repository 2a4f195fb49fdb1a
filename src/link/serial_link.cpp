#include "link/serial_link.h"

#include <thread>

namespace ttr {

namespace {

using Clock = std::chrono::steady_clock;

// Whether the device answered this request: a value, the echo of a write or
// an exception reply. Anything else may be the first part of a late answer.
bool answered(const ReplyCheck& check, const Bytes& reply) {
    return !reply.empty() && (check.ok() || check.kind == ReplyKind::Exception);
}

// 3.5 character times at the line's speed; above 19200 baud a fixed
// 1.75 ms, as the RTU framing rules fix it.
Clock::duration interframe_silence(const LineSettings& settings) {
    if (settings.baudrate <= 0 || settings.baudrate > 19200) return std::chrono::microseconds(1750);
    return std::chrono::microseconds(3'500'000LL * bits_per_character(settings) / settings.baudrate);
}

}  // namespace

SerialLink::SerialLink(LogFn log) : log_(std::move(log)) {}

void SerialLink::open(const std::string& path, const LineSettings& settings) {
    std::lock_guard lock(mutex_);
    // The new port first: if it fails, the link keeps what it had.
    auto port = make_transport_ ? make_transport_(path) : make_transport(path);
    port->open(path, settings);
    port_.swap(port);
    path_ = path;
    codec_ = FrameCodec(port_scheme(path));
    quiet_needed_ = {};
    // `port` now holds the earlier one; it closes on leaving.
}

void SerialLink::reopen(const LineSettings& settings) {
    std::lock_guard lock(mutex_);
    // The port is held for exclusive use: let it go before taking it again.
    port().close();
    port_->open(path_, settings);
    quiet_needed_ = {};
}

std::string SerialLink::path() {
    std::lock_guard lock(mutex_);
    return path_;
}

LineSettings SerialLink::settings() {
    std::lock_guard lock(mutex_);
    return port_ ? port_->settings() : LineSettings{};
}

void SerialLink::close() {
    std::lock_guard lock(mutex_);
    if (port_) port_->close();
}

bool SerialLink::is_open() {
    std::lock_guard lock(mutex_);
    return port_ && (port_->is_open() || port_->dropped_by_peer());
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

Bytes SerialLink::exchange_recorded(const Bytes& frame, double wait_s, const std::string* reply_prefix,
                                    ExchangeRecord* record) {
    return run(frame, wait_s, reply_prefix != nullptr, reply_prefix, record);
}

Bytes SerialLink::write_and_wait(const Bytes& frame, double wait_s) {
    return run(frame, wait_s, false, nullptr);
}

Bytes SerialLink::run(const Bytes& frame, double wait_s, bool logged, const std::string* reply_prefix,
                      ExchangeRecord* copy) {
    std::lock_guard lock(mutex_);
    reconnect_if_dropped();
    if (request_gap_.count() > 0 && last_activity_ != Clock::time_point{}) {
        std::this_thread::sleep_until(last_activity_ + request_gap_);
    }
    const bool frame_end = reply_wait_ == ReplyWait::FrameEnd;
    // A Modbus TCP gateway keeps the RTU silences on its serial side itself.
    if (frame_end && !codec_.mbap()) keep_interframe_silence();
    ExchangeRecord record;
    record.stale_dropped = drop_stale(logged, frame);
    const Bytes wire = codec_.wrap(frame);
    // A line that takes the bytes no faster than this has stalled: the
    // exchange fails and the port reads as lost.
    const auto deadline = Clock::now() + write_bound(wire.size(), port().settings());
    port().write_all(wire, deadline);
    const auto written = Clock::now();
    if (logged) log(kSentLinePrefix + to_hex(wire));
    // The reply time counts from the request's last byte on the line; the
    // wait itself counts from the write, as it always has.
    const auto sent = port().drain(deadline) ? Clock::now() : written;
    last_activity_ = sent;
    const bool broadcast = !frame.empty() && frame[0] == 0 && (frame_end || !codec_.scheme().waits_out_broadcasts);
    Gathered got;
    if (broadcast) {
        // Nothing answers a broadcast.
    } else if (codec_.mbap()) {
        const auto own_answer = [&wire](const Bytes& reply) { return FrameCodec::complete(wire, reply); };
        got = gather_reply(port(), written + to_wait(wait_s), frame_end ? FrameComplete(own_answer) : FrameComplete{});
    } else {
        got = gather_reply(port(), frame, written + to_wait(wait_s), frame_end);
    }
    Bytes wire_reply = std::move(got.reply);
    // Late answers to earlier requests go as stale bytes, not as this reply.
    if (const std::size_t late = codec_.stale_length(wire, wire_reply); late > 0) {
        const auto end = wire_reply.begin() + static_cast<std::ptrdiff_t>(late);
        drop(Bytes(wire_reply.begin(), end), logged);
        record.stale_dropped += late;
        wire_reply.erase(wire_reply.begin(), end);
    }
    const Clock::time_point last_byte = got.last_byte;
    if (reply_prefix && !wire_reply.empty()) log(*reply_prefix + to_hex(wire_reply));
    Bytes reply = codec_.unwrap(wire, wire_reply);
    record.check = check_reply(frame, reply);
    if (broadcast || answered(record.check, reply)) {
        quiet_needed_ = {};
    } else {
        quiet_needed_ = to_wait(wait_s);
        last_heard_ = Clock::now();
        quiet_address_ = frame.empty() ? -1 : frame[0];
    }
    if (!wire_reply.empty()) {
        last_activity_ = last_byte;
        record.reply_time = std::chrono::duration_cast<std::chrono::microseconds>(last_byte - sent);
    }
    record.request = frame;
    record.reply = reply;
    record.sent = wire;
    record.received = wire_reply;
    if (copy) *copy = record;
    notify(std::move(record));
    return reply;
}

void SerialLink::reconnect_if_dropped() {
    if (!port_ || !port_->dropped_by_peer()) return;
    const LineSettings settings = port_->settings();
    // Once: a gateway that refuses now is gone, and the exchange fails.
    port_->open(path_, settings);
    quiet_needed_ = {};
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

Transport& SerialLink::port() {
    // A link never opened fails like a closed one: at its first step.
    if (!port_) throw LinkError(describe_cause(PortCause::NotOpen), PortCause::NotOpen);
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
std::size_t SerialLink::drop_stale(bool logged, const Bytes& frame) {
    const Bytes stale = collect();
    std::size_t dropped = stale.size();
    drop(stale, logged);
    if (!stale.empty()) last_heard_ = Clock::now();
    const bool same_address = !frame.empty() && frame[0] == quiet_address_;
    if (quiet_needed_ > Clock::duration::zero() && (same_address || !quiet_same_address_only_)) {
        last_heard_ = wait_for_quiet_line(port(), quiet_needed_, last_heard_, [&](const Bytes& late) {
            dropped += late.size();
            drop(late, logged);
        });
    }
    quiet_needed_ = {};
    if (dropped > 0) last_activity_ = last_heard_;
    return dropped;
}

void SerialLink::drop(const Bytes& stale, bool logged) {
    if (logged && !stale.empty()) log("🗑️ Отброшены устаревшие байты: " + to_hex(stale));
}

Bytes SerialLink::collect() { return read_waiting(port()); }

}  // namespace ttr
