/*
 * Rebuilds the requests and replies on a Modbus RTU line from the bytes heard and their arrival
 * times. The bytes collect in a buffer, where decide looks for a frame at head_; accept pairs a
 * found frame with the pending request, and drop_byte moves on by one byte when none fits. At most
 * one request is pending. A matching reply, another request, the reply timeout or finish ends it,
 * and the sink then gets one Transaction. feed needs its chunks in order of time, and idle must be
 * called while nothing arrives, so that silence is noticed.
 */
#include "device/monitor_frames.h"

#include <algorithm>

#include "modbus/registers.h"

namespace ttr::device::monitor {

namespace {

// Address, function, two 16-bit words and the CRC: 1 + 1 + 4 + 2 bytes, the same for a read and a
// single write.
constexpr std::size_t kRequestLength = 8;
constexpr std::size_t kExceptionLength = 5;
constexpr std::uint8_t kExceptionBit = 0x80;

bool is_read(int function) { return function == fn::kReadHolding || function == fn::kReadInput; }
bool is_request_function(int function) { return is_read(function) || function == fn::kWriteSingle; }

// The CRC travels low byte first: the closing bytes 0x34 0x12 mean 0x1234. The length must be at
// least 2.
bool crc_ok(const std::uint8_t* frame, std::size_t length) {
    const unsigned received = frame[length - 2] + 256U * frame[length - 1];
    return received == calculate_crc16(frame, length - 2);
}

// Beyond the CRC, what a frame of its shape must hold: a read asks for 1 to
// 125 registers, an exception carries a code of the standard's. In noise a
// good CRC turns up by chance once in 2^16 tries; these checks make such a
// false frame rarer still.
bool plausible(const std::uint8_t* b, bool request, bool exception) {
    if (request && is_read(b[1])) {
        const int count = register_value_unsigned(b[4], b[5]);
        return count >= 1 && count <= kMaxReadCount;
    }
    if (exception) return b[2] >= 1 && b[2] <= 0x0B;
    return true;
}

// Gives 0 when the two bytes are not both there, so short frames need no check by the caller.
int word(const Bytes& b, std::size_t at) { return b.size() > at + 1 ? register_value_unsigned(b[at], b[at + 1]) : 0; }

}  // namespace

int Transaction::address() const {
    const Frame* f = request ? &*request : reply ? &*reply : nullptr;
    return f && !f->bytes.empty() ? f->bytes[0] : 0;
}

// The mask removes the exception mark: 0x83 counts as function 3.
int Transaction::function() const {
    const Frame* f = request ? &*request : reply ? &*reply : nullptr;
    return f && f->bytes.size() > 1 ? f->bytes[1] & ~kExceptionBit : 0;
}

// A read's reply does not name its register, so without the request there is only -1.
int Transaction::first_register() const { return request ? word(request->bytes, 2) : -1; }

int Transaction::count() const {
    if (!request) return 0;
    return is_read(function()) ? word(request->bytes, 4) : 1;
}

std::optional<int> Transaction::written() const {
    if (!request || function() != fn::kWriteSingle) return std::nullopt;
    return word(request->bytes, 4);
}

std::vector<int> Transaction::values() const {
    if (check.kind == ReplyKind::Value) return check.registers;
    if (check.kind == ReplyKind::WriteEcho) return {check.value};
    // A reply nobody asked for still shows what it carries.
    if (outcome == Outcome::Unrequested && reply && is_read(function()) && reply->bytes.size() >= 5) {
        std::vector<int> out;
        const std::size_t n = reply->bytes[2] / 2;
        for (std::size_t i = 0; i < n; ++i) out.push_back(word(reply->bytes, 3 + 2 * i));
        return out;
    }
    return {};
}

Decoder::Decoder(Options options, Sink sink) : options_(options), sink_(std::move(sink)) {}

void Decoder::feed(const std::uint8_t* data, std::size_t size, Micros at) {
    if (size == 0) return;
    // A gap this long ends any incomplete frame: what is buffered gets decided now, before the new
    // bytes could be joined to it.
    if (any_ && at - last_arrival_ >= options_.silence) process(true);
    // Comes after the flush, which may still have completed the reply, and before the new bytes,
    // which are too late for a request that has timed out.
    time_out(at);
    ++chunk_;
    buffer_.insert(buffer_.end(), data, data + size);
    // Each byte has its own time and chunk number; the three vectors must stay equally long, as
    // head_ indexes them all.
    times_.insert(times_.end(), size, at);
    chunks_.insert(chunks_.end(), size, chunk_);
    last_arrival_ = at;
    any_ = true;
    process(false);
    compact();
}

// Without these calls, an unanswered last request would be reported only with the next bytes or at
// finish.
void Decoder::idle(Micros now) {
    if (any_ && now - last_arrival_ >= options_.silence) process(true);
    time_out(now);
    compact();
}

// The flush comes first, since the remaining bytes may still hold the reply to the pending
// request.
void Decoder::finish() {
    process(true);
    if (pending_) close_pending();
    compact();
}

void Decoder::time_out(Micros now) {
    // Counted from the request's last byte, so damaged bytes in between do not prolong the wait.
    if (pending_ && now - pending_->request.last >= options_.reply_timeout) close_pending();
}

// Each round consumes at least one byte or returns to wait. With flush set, decide never waits, so
// the buffer is used up.
void Decoder::process(bool flush) {
    while (head_ < buffer_.size()) {
        bool wait = false;
        const auto found = decide(flush, wait);
        if (wait) return;
        if (found) {
            accept(*found);
        } else {
            drop_byte();
        }
    }
}

// Candidates in the order they are preferred; the first whose length is in
// and whose CRC and shape hold is the frame. A candidate that still lacks
// bytes makes the decision wait, unless the stream is flushed.
std::optional<Decoder::Found> Decoder::decide(bool flush, bool& wait) const {
    const std::uint8_t* b = buffer_.data() + head_;
    const std::size_t have = buffer_.size() - head_;
    wait = false;
    if (have < 2) {
        wait = !flush;
        return std::nullopt;
    }
    const int address = b[0];
    const int function = b[1];

    // One function code yields two candidates at most, a request and one form of reply.
    Found candidates[4];
    std::size_t n = 0;
    const auto add = [&](Shape shape, std::size_t length) { candidates[n++] = {shape, length}; };
    const bool read_reply_possible = is_read(function) && address != 0;

    // The reply the pending request waits for comes first.
    bool expected_added = false;
    if (pending_ && pending_->request.bytes[0] == address && read_reply_possible &&
        pending_->request.bytes[1] == function) {
        const int count = word(pending_->request.bytes, 4);
        if (count >= 1 && count <= kMaxReadCount) {
            if (have < 3) {
                if (!flush) wait = true;
                return std::nullopt;
            }
            if (b[2] == 2 * count) {
                // A read of 2 registers expects byte count 4 and 9 bytes in all: address,
                // function, count, 4 of data and 2 of CRC.
                add(Shape::Reply, 5 + 2 * static_cast<std::size_t>(count));
                expected_added = true;
            }
        }
    }
    // Stands behind the expected reply: a reply with one register has 7 bytes and would otherwise
    // be held back until an eighth came.
    if (is_request_function(function)) add(Shape::Request, kRequestLength);
    if (read_reply_possible && !expected_added) {
        if (have < 3) {
            // Only a request could be decided without the byte count.
            if (!flush) wait = true;
            else if (n == 0) return std::nullopt;
        } else if (b[2] >= 2 && b[2] % 2 == 0 && b[2] <= 2 * kMaxReadCount) {
            // In a request this byte is the high half of the register number. Below register 512
            // it is 0 or 1, so such a request gets no reply candidate.
            add(Shape::Reply, 5 + static_cast<std::size_t>(b[2]));
        }
    }
    if ((function & kExceptionBit) && address != 0 && is_request_function(function & ~kExceptionBit)) {
        add(Shape::Exception, kExceptionLength);
    }
    if (wait) return std::nullopt;

    for (std::size_t i = 0; i < n; ++i) {
        const Found& c = candidates[i];
        if (have < c.length) {
            if (flush) continue;
            wait = true;
            return std::nullopt;
        }
        if (crc_ok(b, c.length) && plausible(b, c.shape == Shape::Request, c.shape == Shape::Exception)) return c;
    }
    return std::nullopt;
}

Frame Decoder::frame_at(std::size_t offset, std::size_t length) const {
    Frame f;
    f.bytes.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(offset),
                   buffer_.begin() + static_cast<std::ptrdiff_t>(offset + length));
    f.first = times_[offset];
    f.last = times_[offset + length - 1];
    f.last_chunk = chunks_[offset + length - 1];
    return f;
}

void Decoder::drop_byte() {
    ++unframed_;
    // Without a pending request the byte is only counted. With one, damaged_last moves on even
    // when no more bytes are kept.
    if (pending_) {
        Pending& p = *pending_;
        if (p.damaged.empty()) p.damaged_first = times_[head_];
        p.damaged_last = times_[head_];
        if (p.damaged.size() < kMaxKeptDamaged) p.damaged.push_back(buffer_[head_]);
    }
    ++head_;
}

void Decoder::accept(const Found& found) {
    Frame frame = frame_at(head_, found.length);
    head_ += found.length;

    const auto answer = [&](Frame&& reply) {
        Transaction t;
        t.request = std::move(pending_->request);
        // Damaged bytes collected before this reply are discarded with the request; only
        // close_pending reports them.
        pending_.reset();
        t.check = check_reply(t.request->bytes, reply.bytes);
        if (t.check.ok()) {
            t.outcome = Outcome::Answered;
        } else if (t.check.kind == ReplyKind::Exception) {
            t.outcome = Outcome::Exception;
        } else {
            t.outcome = Outcome::Damaged;
        }
        // The bytes of one chunk share one arrival time, so a request and reply from the same
        // chunk would seem to take 0; the time stays unset instead.
        if (reply.last_chunk != t.request->last_chunk) t.reply_time = reply.last - t.request->last;
        t.reply = std::move(reply);
        emit(std::move(t));
    };

    if (found.shape == Shape::Request) {
        // A write's echo is the request once more.
        if (pending_ && pending_->request.bytes == frame.bytes && frame.bytes[1] == fn::kWriteSingle) {
            answer(std::move(frame));
            return;
        }
        if (pending_) close_pending();
        // Nobody answers a broadcast, so it is reported at once; left pending, it would end as a
        // missing reply.
        if (frame.bytes[0] == 0) {
            Transaction t;
            t.outcome = Outcome::Broadcast;
            t.request = std::move(frame);
            emit(std::move(t));
            return;
        }
        pending_ = Pending{std::move(frame), {}, 0, 0};
        return;
    }
    const int function = frame.bytes[1] & ~kExceptionBit;
    if (pending_ && pending_->request.bytes[0] == frame.bytes[0] && pending_->request.bytes[1] == function) {
        answer(std::move(frame));
        return;
    }
    Transaction t;
    t.outcome = Outcome::Unrequested;
    if (found.shape == Shape::Exception) {
        t.check.kind = ReplyKind::Exception;
        t.check.exception_code = frame.bytes[2];
    }
    t.reply = std::move(frame);
    emit(std::move(t));
}

// pending_ must be set; each caller checks that. It is emptied before the sink is called.
void Decoder::close_pending() {
    Pending p = std::move(*pending_);
    pending_.reset();
    Transaction t;
    t.request = std::move(p.request);
    if (p.damaged.empty()) {
        t.outcome = Outcome::NoReply;
        t.check.kind = ReplyKind::Empty;
    } else {
        t.outcome = Outcome::Damaged;
        t.check = check_reply(t.request->bytes, p.damaged);
        // Nothing that passed the framing can pass the check; kept apart all the same.
        if (t.check.ok() || t.check.kind == ReplyKind::Exception) {
            t.check = ReplyCheck{};
            t.check.kind = ReplyKind::ExtraAround;
        }
        Frame reply;
        reply.bytes = std::move(p.damaged);
        reply.first = p.damaged_first;
        reply.last = p.damaged_last;
        t.reply = std::move(reply);
    }
    emit(std::move(t));
}

void Decoder::emit(Transaction&& t) {
    if (sink_) sink_(std::move(t));
}

void Decoder::compact() {
    if (head_ == 0) return;
    if (head_ == buffer_.size()) {
        buffer_.clear();
        times_.clear();
        chunks_.clear();
        head_ = 0;
        return;
    }
    // Erasing moves the remaining bytes to the front, so it waits until 4096 are used up. All
    // three vectors lose the same number.
    if (head_ < 4096) return;
    const auto cut = static_cast<std::ptrdiff_t>(head_);
    buffer_.erase(buffer_.begin(), buffer_.begin() + cut);
    times_.erase(times_.begin(), times_.begin() + cut);
    chunks_.erase(chunks_.begin(), chunks_.begin() + cut);
    head_ = 0;
}

}  // namespace ttr::device::monitor
