#include "link/serial_link.h"

#include <algorithm>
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
    unanswered_.clear();
    gateway_answers_silence_ = true;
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
    if (codec_.mbap()) {
        settle_late(stale_head_, record.late_answers);
        stale_head_.clear();
        await_unanswered(record.late_answers);
    }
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
        // Late answers to earlier requests go as stale bytes, not as this reply.
        const ReplyBound bound{kMaxMbapFrame, [&wire](const Bytes& reply) { return mbap_stale_length(wire, reply); }};
        got = gather_reply(port(), written + to_wait(wait_s), frame_end ? FrameComplete(own_answer) : FrameComplete{},
                           bound);
    } else {
        got = gather_reply(port(), frame, written + to_wait(wait_s), frame_end);
    }
    Bytes wire_reply = std::move(got.reply);
    if (codec_.mbap()) settle_late(got.late, record.late_answers);
    drop(got.late, 0, logged);
    record.stale_dropped += got.late.size();
    record.discarded = got.discarded;
    const Clock::time_point last_byte = got.last_byte;
    if (reply_prefix && (!wire_reply.empty() || got.discarded > 0)) {
        log(*reply_prefix + hex_excerpt(wire_reply, got.discarded));
    }
    Bytes reply = codec_.unwrap(wire, wire_reply);
    record.check = check_reply(frame, reply);
    if (codec_.mbap() && !broadcast && reply.empty()) {
        // Its answer may still come, late, during a later exchange.
        constexpr std::size_t kKeptUnanswered = 8;
        unanswered_.emplace_back(wire, frame);
        if (unanswered_.size() > kKeptUnanswered) unanswered_.pop_front();
    }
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
    // One log line for all of it, showing no more than one frame's worth.
    Bytes shown;
    std::size_t dropped = 0;
    const auto keep = [&](const Bytes& bytes) {
        dropped += bytes.size();
        const std::size_t take = std::min(kMaxMbapFrame - std::min(kMaxMbapFrame, shown.size()), bytes.size());
        shown.insert(shown.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    };
    std::size_t unkept = 0;
    keep(read_waiting(port(), kMaxMbapFrame, unkept));
    dropped += unkept;
    if (dropped > 0) last_heard_ = Clock::now();
    const bool same_address = !frame.empty() && frame[0] == quiet_address_;
    if (quiet_needed_ > Clock::duration::zero() && (same_address || !quiet_same_address_only_)) {
        last_heard_ = wait_for_quiet_line(port(), quiet_needed_, last_heard_, keep);
    }
    quiet_needed_ = {};
    drop(shown, dropped - shown.size(), logged);
    stale_head_ = std::move(shown);
    if (dropped > 0) last_activity_ = last_heard_;
    return dropped;
}

void SerialLink::settle_late(const Bytes& stale, std::vector<LateAnswer>& into) {
    for (const Bytes& frame : mbap_frames(stale)) {
        const auto it = std::find_if(unanswered_.begin(), unanswered_.end(), [&](const auto& asked) {
            return mbap_transaction(asked.first) == mbap_transaction(frame);
        });
        if (it == unanswered_.end()) continue;
        if (auto rtu = mbap_unwrap(it->first, frame)) into.push_back({it->second, std::move(*rtu)});
        unanswered_.erase(it);
    }
}

void SerialLink::await_unanswered(std::vector<LateAnswer>& into) {
    constexpr std::size_t kMostUnanswered = 2;
    while (gateway_answers_silence_ && unanswered_.size() >= kMostUnanswered) {
        const Bytes oldest = unanswered_.front().first;
        const auto answered_oldest = [&oldest](const Bytes& reply) {
            const auto frames = mbap_frames(reply);
            return std::any_of(frames.begin(), frames.end(),
                               [&](const Bytes& f) { return mbap_transaction(f) == mbap_transaction(oldest); });
        };
        Gathered got = gather_reply(port(), Clock::now() + to_wait(kGatewayAnswerWait), answered_oldest,
                                    ReplyBound{kMaxMbapFrame, {}});
        const std::size_t before = unanswered_.size();
        settle_late(got.reply, into);
        if (unanswered_.size() == before) {
            gateway_answers_silence_ = false;
            unanswered_.clear();
        }
        if (!got.reply.empty()) last_activity_ = got.last_byte;
    }
}

void SerialLink::drop(const Bytes& stale, std::size_t more, bool logged) {
    if (logged && (!stale.empty() || more > 0)) log("🗑️ Отброшены устаревшие байты: " + hex_excerpt(stale, more));
}

}  // namespace ttr
