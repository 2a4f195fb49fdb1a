/*
 * Turns raw bytes into a timed stream of pieces, decodes it twice, in the given chunks and byte by
 * byte, and returns a broken rule as text, or an empty string. Each transaction is judged as the
 * decoder hands it over and reduced to a line of text; the two lists of lines must then be equal,
 * as chunking must not change what is decoded.
 */
#include "monitor_contract.h"

namespace ttr::fuzz {

namespace {

using namespace device::monitor;

constexpr Micros kPauses[4] = {0, 1000, 150'000, 600'000};

// What two runs must agree on: everything but the reply time, which follows
// how the bytes were cut into chunks.
std::string summary(const Transaction& t) {
    std::string s = std::to_string(static_cast<int>(t.outcome)) + "/" + std::to_string(static_cast<int>(t.check.kind));
    s += "/" + (t.request ? to_hex(t.request->bytes) : std::string("-"));
    s += "/" + (t.reply ? to_hex(t.reply->bytes) : std::string("-"));
    return s;
}

// Presence is tested before the optionals are read. For answers and exceptions the reply check is
// run again on the bytes, so the verdict does not rest on the check stored in the transaction.
std::string judge(const Transaction& t) {
    switch (t.outcome) {
    case Outcome::Answered:
        if (!t.request || !t.reply) return "an answer without its request or reply";
        if (!check_reply(t.request->bytes, t.reply->bytes).ok()) return "an answer that fails the reply check";
        if (t.values().empty()) return "an answer without values";
        break;
    case Outcome::Exception:
        if (!t.request || !t.reply) return "an exception without its request or reply";
        if (check_reply(t.request->bytes, t.reply->bytes).kind != ReplyKind::Exception) return "an exception that is none";
        break;
    case Outcome::Damaged:
        if (!t.request || !t.reply || t.reply->bytes.empty()) return "a damaged reply without its request or bytes";
        if (t.check.ok() || t.check.kind == ReplyKind::Exception) return "a damaged reply that passes";
        if (t.reply->bytes.size() > kMaxKeptDamaged) return "a damaged reply kept beyond its bound";
        break;
    case Outcome::NoReply:
        if (!t.request || t.reply) return "no reply, but a reply or no request";
        break;
    case Outcome::Unrequested:
        if (t.request || !t.reply) return "an unrequested reply with a request";
        break;
    case Outcome::Broadcast:
        if (!t.request || t.request->bytes[0] != 0) return "a broadcast not to address 0";
        break;
    }
    if (t.request && (t.request->bytes.size() != 8 || !passes_crc_test(t.request->bytes))) return "a request that is no frame";
    if (t.reply_time && *t.reply_time < 0) return "a negative reply time";
    return {};
}

}  // namespace

// A piece is a header byte and its data: the top two bits pick the pause before it, 0x20 asks for
// a CRC, the low five bits give the length. 0xA3 means 150'000 later, CRC added, 3 bytes. Pauses
// add up, so times never go back.
std::vector<Piece> stream_from(const std::uint8_t* data, std::size_t size) {
    std::vector<Piece> out;
    Micros at = 0;
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t header = data[i++];
        // Cut to what is left, so a header that ends the input gives an empty piece.
        const std::size_t length = std::min<std::size_t>(header & 0x1F, size - i);
        at += kPauses[header >> 6];
        Piece p;
        p.at = at;
        p.bytes.assign(data + i, data + i + length);
        i += length;
        if ((header & 0x20) && !p.bytes.empty()) append_crc(p.bytes);
        out.push_back(std::move(p));
    }
    return out;
}

// An empty piece becomes a call of idle(). Byte by byte, every byte carries its piece's time, so
// both ways show the decoder the same times. after_piece runs once a piece, before finish().
void replay(Decoder& decoder, const std::vector<Piece>& stream, bool bytewise, const std::function<void()>& after_piece) {
    for (const auto& p : stream) {
        if (p.bytes.empty()) {
            decoder.idle(p.at);
        } else if (bytewise) {
            for (std::uint8_t b : p.bytes) decoder.feed(&b, 1, p.at);
        } else {
            decoder.feed(p.bytes, p.at);
        }
        if (after_piece) after_piece();
    }
    decoder.finish();
}

std::string monitor_breach(const std::vector<Piece>& stream) {
    std::vector<std::string> as_given, by_byte;
    std::string breach;
    std::uint64_t fed = 0;
    const auto run = [&](std::vector<std::string>& into, bool bytewise) -> std::uint64_t {
        // A new decoder for each run, so nothing carries over; `breach` is shared and keeps the
        // first one found.
        Decoder decoder({}, [&](Transaction&& t) {
            if (breach.empty()) breach = judge(t);
            into.push_back(summary(t));
        });
        replay(decoder, stream, bytewise, [&] {
            if (decoder.buffered() > 300 && breach.empty()) breach = "the buffer holds more than any frame";
        });
        return decoder.unframed_bytes();
    };
    for (const auto& p : stream) fed += p.bytes.size();
    const std::uint64_t unframed = run(as_given, false);
    run(by_byte, true);
    if (!breach.empty()) return breach;
    if (unframed > fed) return "more bytes unframed than came";
    if (as_given != by_byte) return "a byte at a time gives other transactions";
    return {};
}

}  // namespace ttr::fuzz
