// Listening to a bus that another master drives: the bytes of both
// directions as a second adapter hands them over, cut into Modbus RTU frames
// and paired into transactions. Never sends; knows nothing of ports.
//
// A USB adapter delivers the line in chunks (its latency timer), so the
// 3.5-character silences between frames cannot be relied on. A frame is
// found instead by what RTU allows for the functions the module knows: a
// request of function 3, 4 or 6 is 8 bytes with a good CRC, a read's reply
// 5 + 2 x count bytes, a write's reply its echo, an exception 5 bytes.
// Bytes that begin no such frame are dropped one at a time until one does
// (the CRC resynchronises); a silence that the chunks' times do show ends
// whatever frame is under way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "modbus/modbus.h"

namespace ttr::device::monitor {

// Microseconds on a timeline of the caller's (a steady clock).
using Micros = std::int64_t;

struct Frame {
    Bytes bytes;
    Micros first = 0;  // arrival of the chunk that held its first byte
    Micros last = 0;   // arrival of the chunk that held its last byte
    std::uint64_t last_chunk = 0;  // which chunk that was, counted from 1
};

enum class Outcome {
    Answered,     // a value, or the write's echo
    Exception,    // the module refused with an exception code
    NoReply,      // nothing came within the reply time-out or before the next request
    Damaged,      // what came is no proper reply (check.kind says which check failed)
    Unrequested,  // a reply that no request waits for
    Broadcast,    // a write to address 0, which no module answers
};

struct Transaction {
    Outcome outcome = Outcome::NoReply;
    std::optional<Frame> request;  // none for Unrequested
    // The answer, the exception, the damaged bytes, or the unrequested reply.
    std::optional<Frame> reply;
    // The reply checked against the request; kind Empty for no reply.
    ReplyCheck check;
    // From the end of the request to the end of the reply, when they came
    // in different chunks (in one chunk, the adapter's timing hides it).
    std::optional<Micros> reply_time;

    // Of the request, or of the reply when there is none.
    int address() const;
    int function() const;  // without the exception bit
    // First register of the request; -1 without one.
    int first_register() const;
    // Registers a read asks for (1 for a write); 0 without a request.
    int count() const;
    // The value a write request carries.
    std::optional<int> written() const;
    // The values of the reply (a read's registers, or the echo's value).
    std::vector<int> values() const;
};

struct Options {
    // A request with no reply is given up this long after its end.
    Micros reply_timeout = 500'000;
    // A gap between chunks this long is a silence on the line: no frame
    // spans it. Well above an adapter's latency timer (16 ms on FTDI chips).
    Micros silence = 100'000;
};

// Bytes longer than this that follow a request without framing are kept only
// in part (counted all the same).
inline constexpr std::size_t kMaxKeptDamaged = 512;

class Decoder {
public:
    using Sink = std::function<void(Transaction&&)>;

    Decoder(Options options, Sink sink);

    // The bytes of one chunk, in the order they came, with its arrival time.
    // Times never go back.
    void feed(const std::uint8_t* data, std::size_t size, Micros at);
    void feed(const Bytes& bytes, Micros at) { feed(bytes.data(), bytes.size(), at); }
    // Nothing came until `now`: a silence ends what is in the buffer, and a
    // request waiting longer than the reply time-out is given up.
    void idle(Micros now);
    // The end of the stream: what is buffered is framed as far as it goes,
    // the rest is unframed, and a request still waiting gets its verdict.
    void finish();

    // Bytes that began no frame (damaged replies and noise alike).
    std::uint64_t unframed_bytes() const { return unframed_; }
    // Bytes still waiting to be framed.
    std::size_t buffered() const { return buffer_.size() - head_; }

private:
    enum class Shape { Request, Reply, Exception };
    struct Found {
        Shape shape;
        std::size_t length;
    };
    struct Pending {
        Frame request;
        Bytes damaged;  // unframed bytes after it
        Micros damaged_first = 0, damaged_last = 0;
    };

    // Frames at the head of the buffer while they can be decided; `flush`:
    // no more bytes belong to what is there.
    void process(bool flush);
    // What frame begins at the head: a frame, none (nullopt, drop a byte),
    // or wait for more bytes (`wait` set).
    std::optional<Found> decide(bool flush, bool& wait) const;
    void accept(const Found& found);
    void drop_byte();
    Frame frame_at(std::size_t offset, std::size_t length) const;
    void close_pending();
    void time_out(Micros now);
    void emit(Transaction&& t);
    void compact();

    Options options_;
    Sink sink_;
    Bytes buffer_;
    std::vector<Micros> times_;
    std::vector<std::uint64_t> chunks_;
    std::size_t head_ = 0;
    std::uint64_t chunk_ = 0;
    Micros last_arrival_ = 0;
    bool any_ = false;
    std::optional<Pending> pending_;
    std::uint64_t unframed_ = 0;
};

}  // namespace ttr::device::monitor
