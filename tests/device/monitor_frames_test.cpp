// The listening decoder on streams of known transactions: each stream as one
// chunk, cut at every place, and byte by byte, must give the same list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/monitor_frames.h"
#include "device/monitor_text.h"
#include "modbus/registers.h"

namespace {

using namespace ttr;
using namespace ttr::device::monitor;

// The last argument goes by the function: for the reads (3 and 4) it is how many registers are
// wanted, for write 6 it is the value to store. request(7, 6, hreg::CMD, 1) therefore writes 1,
// and since a write is confirmed by its own echo, the cases send the same bytes again as the
// reply.
Bytes request(int address, int function, int reg, int count) {
    return create_modbus_command(address, function, reg, count);
}
// Builds a frame of 3 + 2n + 2 bytes: address, function and byte count, then n registers, then the
// checksum. One value makes 7 bytes, a length the unframed counts below rest on. The byte count is
// a single byte, so at most 127 values fit before it wraps.
Bytes read_reply(int address, int function, std::vector<int> values) {
    Bytes b{static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(function),
            static_cast<std::uint8_t>(2 * values.size())};
    for (int v : values) {
        // Registers travel high byte first: 12345 is 0x3039 and goes out as 30 39. A negative
        // reading has to be passed as its 16-bit pattern, such as 0xFFF6 for -10.
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    append_crc(b);
    return b;
}
Bytes exception_reply(int address, int function, int code) {
    // An exception answers with the request's function plus the top bit, so function 4 comes back
    // as 0x84. The frame has no byte count and is 5 bytes long with its checksum.
    Bytes b{static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(function | 0x80),
            static_cast<std::uint8_t>(code)};
    append_crc(b);
    return b;
}
// The left operand is taken by value, so joining pieces leaves shared frames such as read7 and
// reply7 as they were for the cases that follow.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes bad_crc(Bytes b) {
    // Turning over every bit of the last byte is sure to change it, so the stored checksum cannot
    // match. The address, function and data stay intact, which leaves the checksum as the sole
    // fault.
    b.back() ^= 0xFF;
    return b;
}

// One delivery to the decoder. Empty bytes mean that nothing arrived and just the clock moved on;
// run() turns such a piece into an idle() call, so the helpers that cut streams up must neither
// lose one nor make one by accident.
struct Piece {
    Bytes bytes;
    // One stamp for the whole chunk, in microseconds. Stamps rise along a stream.
    Micros at;
};
// What one transaction must come out as. Reply times are left out on purpose: cutting a stream
// shifts its stamps by a few microseconds, and the same list has to hold for each way of cutting.
struct Expect {
    Outcome outcome;
    int address;
    ReplyKind kind;
    std::vector<int> values = {};
};
struct Case {
    std::string name;
    std::vector<Piece> stream;
    std::vector<Expect> expected;
    // Bytes that ended up in no frame. Compared for the stream as written, not for the cut ones.
    std::uint64_t unframed = 0;
};

constexpr Micros ms = 1000;

// The names are more than labels: the one-chunk test picks the cases to leave out by words in
// them, so renaming a case can change what is tested.
std::vector<Case> cases() {
    const Bytes read7 = request(7, 4, ireg::INT_TEMP, 1);
    const Bytes reply7 = read_reply(7, 4, {41});
    const Bytes write7 = request(7, 6, hreg::CMD, 1);
    const Bytes garbage{0xFF, 0x00, 0xA5};
    // The last number of a case adds up from its pieces: 3 for the garbage, 7 for a whole reply
    // with a bad checksum, 3 for a reply cut after three bytes, 8 for a 7-byte reply with one byte
    // pushed into it. A reply with the wrong byte count adds nothing, because its checksum holds
    // and it is still a frame, though not the one asked for.
    return {
        {"clean read", {{read7, 0}, {reply7, 10 * ms}}, {{Outcome::Answered, 7, ReplyKind::Value, {41}}}},
        {"write and echo", {{write7, 0}, {write7, 9 * ms}}, {{Outcome::Answered, 7, ReplyKind::WriteEcho, {1}}}},
        {"several registers",
         {{request(3, 3, hreg::NHWD_TIMEOUT_S, 4), 0}, {read_reply(3, 3, {10, 0, 1, 1}), 12 * ms}},
         {{Outcome::Answered, 3, ReplyKind::Value, {10, 0, 1, 1}}}},
        {"exception", {{request(7, 4, 100, 1), 0}, {exception_reply(7, 4, 2), 5 * ms}},
         {{Outcome::Exception, 7, ReplyKind::Exception}}},
        {"no reply before the next request",
         {{request(9, 4, ireg::INT_TEMP, 1), 0}, {read7, 200 * ms}, {reply7, 210 * ms}},
         {{Outcome::NoReply, 9, ReplyKind::Empty}, {Outcome::Answered, 7, ReplyKind::Value, {41}}}},
        {"no reply within the time-out", {{request(9, 4, ireg::INT_TEMP, 1), 0}, {{}, 600 * ms}},
         {{Outcome::NoReply, 9, ReplyKind::Empty}}},
        {"garbage before", {{garbage + read7, 0}, {reply7, 10 * ms}},
         {{Outcome::Answered, 7, ReplyKind::Value, {41}}}, 3},
        {"garbage between request and reply", {{read7 + garbage, 0}, {reply7, 10 * ms}},
         {{Outcome::Answered, 7, ReplyKind::Value, {41}}}, 3},
        {"garbage between transactions",
         {{read7, 0}, {reply7 + garbage, 10 * ms}, {write7, 50 * ms}, {write7, 60 * ms}},
         {{Outcome::Answered, 7, ReplyKind::Value, {41}}, {Outcome::Answered, 7, ReplyKind::WriteEcho, {1}}}, 3},
        {"damaged reply, then the next transaction",
         {{read7, 0}, {bad_crc(reply7), 10 * ms}, {read7, 100 * ms}, {reply7, 110 * ms}},
         {{Outcome::Damaged, 7, ReplyKind::BadCrc}, {Outcome::Answered, 7, ReplyKind::Value, {41}}}, 7},
        {"reply cut short, then silence", {{read7, 0}, {Bytes(reply7.begin(), reply7.begin() + 3), 10 * ms}, {{}, 700 * ms}},
         {{Outcome::Damaged, 7, ReplyKind::TooShort}}, 3},
        {"garbage inside the reply",
         {{read7, 0}, {Bytes(reply7.begin(), reply7.begin() + 4) + Bytes{0x55} + Bytes(reply7.begin() + 4, reply7.end()), 10 * ms},
          {read7, 100 * ms}, {reply7, 110 * ms}},
         {{Outcome::Damaged, 7, ReplyKind::WrongLength}, {Outcome::Answered, 7, ReplyKind::Value, {41}}}, 8},
        {"wrong byte count", {{read7, 0}, {read_reply(7, 4, {41, 42}), 10 * ms}},
         {{Outcome::Damaged, 7, ReplyKind::WrongByteCount}}},
        {"reply without a request", {{reply7, 0}}, {{Outcome::Unrequested, 7, ReplyKind::Empty, {41}}}},
        {"broadcast write", {{request(0, 6, hreg::CMD, 0), 0}}, {{Outcome::Broadcast, 0, ReplyKind::Empty}}},
        {"two masters taking turns",
         {{read7, 0},
          {reply7, 8 * ms},
          {request(3, 3, hreg::DO_MODE, 2), 20 * ms},
          {read_reply(3, 3, {1, 0}), 30 * ms},
          {write7, 40 * ms},
          {write7, 48 * ms},
          {request(3, 4, ireg::VCC_MV, 1), 60 * ms},
          {exception_reply(3, 4, 4), 70 * ms}},
         {{Outcome::Answered, 7, ReplyKind::Value, {41}},
          {Outcome::Answered, 3, ReplyKind::Value, {1, 0}},
          {Outcome::Answered, 7, ReplyKind::WriteEcho, {1}},
          {Outcome::Exception, 3, ReplyKind::Exception}}},
        {"a second master's request while the first waits",
         {{read7, 0}, {request(3, 4, ireg::VCC_MV, 1), 3 * ms}, {read_reply(3, 4, {12000}), 10 * ms}},
         {{Outcome::NoReply, 7, ReplyKind::Empty}, {Outcome::Answered, 3, ReplyKind::Value, {12000}}}},
    };
}

// Plays a stream into a fresh decoder with default settings and collects what it reports, in
// order. Nothing carries over between runs, so the differently cut versions of a case can be
// compared.
std::vector<Transaction> run(const std::vector<Piece>& stream, std::uint64_t* unframed = nullptr) {
    std::vector<Transaction> out;
    Decoder decoder({}, [&](Transaction&& t) { out.push_back(std::move(t)); });
    for (const auto& p : stream) {
        if (p.bytes.empty()) {
            decoder.idle(p.at);
        } else {
            decoder.feed(p.bytes, p.at);
        }
    }
    // Has to come after the last piece and before the count is read: until the stream is closed
    // the decoder may still hold bytes or a request whose fate is open.
    decoder.finish();
    if (unframed) *unframed = decoder.unframed_bytes();
    return out;
}

void expect_transactions(const std::vector<Transaction>& got, const Case& c, const std::string& how) {
    // A wrong count stops here, before the loop could index past the expected list. ASSERT leaves
    // just this helper, so the caller goes on with its next cut or case.
    ASSERT_EQ(got.size(), c.expected.size()) << c.name << " " << how;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto& e = c.expected[i];
        // Compared by key so that a failure prints a readable word in place of an enum's number.
        EXPECT_EQ(outcome_key(got[i].outcome), outcome_key(e.outcome)) << c.name << " " << how << " #" << i;
        EXPECT_EQ(got[i].address(), e.address) << c.name << " " << how << " #" << i;
        EXPECT_EQ(got[i].check.kind, e.kind) << c.name << " " << how << " #" << i << ": " << got[i].check.text();
        EXPECT_EQ(got[i].values(), e.values) << c.name << " " << how << " #" << i;
    }
}

// The same bytes with the chunk holding byte `cut` split before it (times kept).
std::vector<Piece> split_at(const std::vector<Piece>& stream, std::size_t cut) {
    std::vector<Piece> out;
    std::size_t offset = 0;
    for (const auto& p : stream) {
        // Both comparisons are strict, so neither half can be empty and be taken for silence. With
        // an 8-byte request and a 7-byte reply, cut 10 splits the reply into 2 and 5 bytes, while
        // cut 8 falls between the chunks and leaves the stream unchanged.
        if (cut > offset && cut < offset + p.bytes.size()) {
            const auto mid = p.bytes.begin() + static_cast<std::ptrdiff_t>(cut - offset);
            out.push_back({Bytes(p.bytes.begin(), mid), p.at});
            // The second half comes one microsecond later, which keeps the stamps rising and is
            // far too short to count as a pause.
            out.push_back({Bytes(mid, p.bytes.end()), p.at + 1});
        } else {
            out.push_back(p);
        }
        offset += p.bytes.size();
    }
    return out;
}

std::vector<Piece> byte_by_byte(const std::vector<Piece>& stream) {
    std::vector<Piece> out;
    for (const auto& p : stream) {
        // A silent piece has no bytes for the loop below to walk, so without this line the waiting
        // time would vanish from the stream.
        if (p.bytes.empty()) out.push_back(p);
        // Bytes of a chunk follow one another by a microsecond: an 8-byte request at 0 takes the
        // stamps 0 to 7, well before the next piece some milliseconds later.
        for (std::size_t i = 0; i < p.bytes.size(); ++i) out.push_back({Bytes{p.bytes[i]}, p.at + static_cast<Micros>(i)});
    }
    return out;
}

std::size_t total_bytes(const std::vector<Piece>& stream) {
    std::size_t n = 0;
    for (const auto& p : stream) n += p.bytes.size();
    return n;
}

TEST(MonitorDecoder, StreamsGiveTheirTransactionsHoweverChunked) {
    for (const Case& c : cases()) {
        std::uint64_t unframed = 0;
        expect_transactions(run(c.stream, &unframed), c, "as written");
        EXPECT_EQ(unframed, c.unframed) << c.name;
        expect_transactions(run(byte_by_byte(c.stream)), c, "byte by byte");
        // Cuts run from 1 to the total less one, as a cut at either end would split nothing. The
        // clean read has 8 + 7 = 15 bytes and so gets cuts 1 to 14.
        for (std::size_t cut = 1; cut < total_bytes(c.stream); ++cut) {
            expect_transactions(run(split_at(c.stream, cut)), c, "cut at " + std::to_string(cut));
        }
    }
}

TEST(MonitorDecoder, WholeStreamInOneChunkGivesTheSameTransactionsWithoutReplyTimes) {
    // A USB adapter may hand a request and its reply over in one transfer.
    for (const Case& c : cases()) {
        // The choice goes by words in the case's name. A new case that depends on a pause needs
        // one of these words in its name, or it will be played here with its pauses gone.
        if (c.name.find("time-out") != std::string::npos || c.name.find("silence") != std::string::npos ||
            c.name.find("no reply before") != std::string::npos) {
            continue;  // these need the time between the pieces
        }
        Bytes all;
        for (const auto& p : c.stream) all = all + p.bytes;
        const auto got = run({{all, 0}});
        expect_transactions(got, c, "in one chunk");
        // Request and reply share one stamp here, so their difference would be 0. The decoder must
        // leave the time unset, since a 0 would pass for a measured reply and pull the statistics
        // down.
        for (const auto& t : got) EXPECT_FALSE(t.reply_time) << c.name;
    }
}

TEST(MonitorDecoder, ReplyTimeRunsFromTheEndOfTheRequestToTheEndOfTheReply) {
    const Bytes read = request(7, 4, ireg::INT_TEMP, 1);
    const Bytes reply = read_reply(7, 4, {41});
    // Both frames come in two chunks so that the four possible ends differ: the request is
    // complete at 2 ms and the reply at 14 ms, which gives 12. Counting from the request's first
    // chunk would give 14, and stopping at the reply's first chunk would give 7.
    const auto got = run({{Bytes(read.begin(), read.begin() + 4), 0},
                          {Bytes(read.begin() + 4, read.end()), 2 * ms},
                          {Bytes(reply.begin(), reply.begin() + 2), 9 * ms},
                          {Bytes(reply.begin() + 2, reply.end()), 14 * ms}});
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].reply_time);
    EXPECT_EQ(*got[0].reply_time, 12 * ms);
}

TEST(MonitorDecoder, SilenceEndsAFrameUnderWay) {
    // Four bytes of a request, a long pause, then a whole request: the four
    // are noise, not the start of a frame that the next bytes complete.
    const Bytes read = request(7, 4, ireg::INT_TEMP, 1);
    // There is no silent piece between the two, so the decoder has to notice the pause from the
    // stamps of the chunks alone, 0 and then 150 ms.
    const auto got = run({{Bytes(read.begin(), read.begin() + 4), 0}, {read, 150 * ms}, {read_reply(7, 4, {41}), 160 * ms}});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].outcome, Outcome::Answered);
}

TEST(MonitorDecoder, NoiseFloodIsDroppedWithoutHoldingBytes) {
    std::vector<Transaction> out;
    Decoder decoder({}, [&](Transaction&& t) { out.push_back(std::move(t)); });
    Bytes noise(100000);
    // A fixed start value makes the noise the same on each run, so a failure can be repeated. The
    // unsigned type matters: the multiplication is meant to wrap.
    std::uint32_t x = 12345;
    for (auto& b : noise) {
        x = x * 1103515245 + 12345;
        // Taken from the upper half, because the low bits of such a generator repeat after short
        // cycles.
        b = static_cast<std::uint8_t>(x >> 16);
    }
    decoder.feed(noise, 0);
    // Checked straight after the feed, before time passes or finish() is called: the decoder must
    // shed hopeless bytes as it goes, not when the line falls quiet.
    EXPECT_LT(decoder.buffered(), 300u);
    decoder.feed(request(7, 4, ireg::INT_TEMP, 1), 200 * ms);
    decoder.feed(read_reply(7, 4, {41}), 210 * ms);
    decoder.finish();
    // Noise can pass for a frame by chance, so the number of transactions is left open and just
    // the last one, the real exchange, is judged.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().outcome, Outcome::Answered);
    EXPECT_EQ(out.back().values(), std::vector<int>{41});
}

Transaction one(const std::vector<Piece>& stream) {
    auto got = run(stream);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. The
    // line below then hands back a blank transaction for an empty list, where front() would be
    // undefined.
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? Transaction{} : got.front();
}

TEST(MonitorText, LinesNameRegistersAndShowValuesAsTheWindowDoes) {
    struct Row {
        std::vector<Piece> stream;
        std::vector<std::string> parts;
    };
    // Some values show the conversion at work: 0xFFF6 is read as signed and gives -10, 12000 mV
    // becomes 12.0 В, and 0x10 has just bit 4 set, hence bit[04]. A read reply does not carry its
    // register's number, so the one without a request can merely count its values from 0.
    const std::vector<Row> rows = {
        {{{request(7, 4, ireg::INT_TEMP, 1), 0}, {read_reply(7, 4, {41}), 12 * ms}},
         {"T → 7 чтение INT_TEMP ← INT_TEMP = 41 °C (12.0 мс)"}},
        {{{request(7, 4, ireg::INT_TEMP, 1), 0}, {read_reply(7, 4, {0xFFF6}), 1 * ms}}, {"INT_TEMP = -10 °C"}},
        {{{request(7, 4, ireg::VCC_MV, 2), 0}, {read_reply(7, 4, {12000, 0x10}), 1 * ms}},
         {"чтение 2 рег. с VCC_MV", "VCC_MV = 12.0 В, FUNC_STATUS = bit[04]"}},
        {{{request(7, 3, hreg::INPUT, 1), 0}, {read_reply(7, 3, {1}), 1 * ms}}, {"INPUT = ОТКРЫТ"}},
        {{{request(7, 6, hreg::CMD, 1), 0}, {request(7, 6, hreg::CMD, 1), 1 * ms}},
         {"→ 7 запись CMD = 1 ← запись подтверждена"}},
        {{{request(7, 3, 200, 1), 0}, {read_reply(7, 3, {1234}), 1 * ms}}, {"чтение регистр 200", "регистр 200 = 1234"}},
        {{{request(7, 4, 100, 1), 0}, {exception_reply(7, 4, 2), 1 * ms}},
         {"❌ исключение Modbus 02 (недопустимый адрес данных)"}},
        {{{request(9, 4, 8, 1), 0}, {{}, 600 * ms}}, {"→ 9 чтение INT_TEMP ⏳ нет ответа"}},
        {{{request(7, 4, 8, 1), 0}, {bad_crc(read_reply(7, 4, {41})), 1 * ms}, {{}, 600 * ms}},
         {"❌ поврежденный ответ: неверная контрольная сумма ответа"}},
        {{{read_reply(7, 4, {41}), 0}}, {"← 7 ❓ ответ без запроса, функция 4: регистр 0 = 41"}},
    };
    for (const auto& row : rows) {
        const std::string text = line(one(row.stream), "T", false);
        for (const auto& part : row.parts) EXPECT_NE(text.find(part), std::string::npos) << text << "\nwants: " << part;
    }
    const auto t = one({{request(7, 4, 8, 1), 0}, {read_reply(7, 4, {41}), 1 * ms}});
    // With the last argument true the raw bytes are added. 07 04 0008 0001 is address, function,
    // register 8 and count 1; the text sought stops before the checksum.
    EXPECT_NE(line(t, "T", true).find("[запрос 070400080001"), std::string::npos) << line(t, "T", true);
}

TEST(MonitorText, CsvRowsKeepTheDialect) {
    const auto t = one({{request(7, 4, ireg::VCC_MV, 1), 0}, {read_reply(7, 4, {12345}), 2500}});
    EXPECT_EQ(csv_header(false),
              "Время,Адрес,Функция,Регистр,Имя,Количество,Запись,Итог,Значения,Текст,Время ответа (мс),Причина");
    // The two empty fields belong there: nothing was written, and an answered exchange has no
    // cause, which is why the row ends in a comma. 12345 mV is rounded to 12.35, and 2500
    // microseconds become 2.5 ms.
    EXPECT_EQ(csv_row(t, "2026-01-01T00:00:00.000+00:00", false),
              "2026-01-01T00:00:00.000+00:00,7,4,11,VCC_MV,1,,answered,12.35,VCC_MV = 12.35 В,2.5,");
    // A text with the separator in it is quoted.
    const auto two = one({{request(7, 4, ireg::INT_TEMP, 2), 0}, {read_reply(7, 4, {41, 80}), 1 * ms}});
    // Several values are joined by a space and need no quotes, while the text joins its parts with
    // a comma and does.
    EXPECT_NE(csv_row(two, "T", false).find(",41 80,\"INT_TEMP = 41 °C, INT_TEMP_OFF = 80 °C\","), std::string::npos)
        << csv_row(two, "T", false);
    const std::string hex = "," + to_hex(request(7, 4, ireg::INT_TEMP, 2)) + "," + to_hex(read_reply(7, 4, {41, 80}));
    EXPECT_NE(csv_row(two, "T", true).find(hex), std::string::npos) << csv_row(two, "T", true);
}

TEST(MonitorTally, CountsByModuleAndCauseWithReplyTimeQuantiles) {
    Tally tally;
    std::vector<Piece> stream;
    Micros at = 0;
    for (int i = 1; i <= 20; ++i) {  // reply times 1 ms .. 20 ms
        stream.push_back({request(7, 4, 8, 1), at});
        stream.push_back({read_reply(7, 4, {i}), at + i * ms});
        at += 100 * ms;
    }
    // Module 9 gets no reply: module 7 is asked 300 ms later, which settles the earlier request as
    // unanswered. Module 7 then has 20 answers and one exception, 21 requests in all.
    stream.push_back({request(9, 4, 8, 1), at});
    stream.push_back({request(7, 4, 8, 1), at + 300 * ms});
    stream.push_back({exception_reply(7, 4, 2), at + 301 * ms});
    for (const auto& t : run(stream)) tally.add(t);
    const auto& m7 = tally.modules().at(7);
    EXPECT_EQ(m7.requests, 21u);
    EXPECT_EQ(m7.answered, 20u);
    EXPECT_EQ(m7.failures.at("exception_2").second, 1u);
    EXPECT_DOUBLE_EQ(*m7.reply_time_ms(0), 1.0);
    // A quantile is one of the measured times. For 1 to 20 ms the median is 10.0, not the 10.5
    // halfway between the middle two.
    EXPECT_DOUBLE_EQ(*m7.reply_time_ms(0.5), 10.0);
    EXPECT_DOUBLE_EQ(*m7.reply_time_ms(0.95), 19.0);
    EXPECT_DOUBLE_EQ(*m7.reply_time_ms(1), 20.0);
    EXPECT_EQ(tally.modules().at(9).failures.at("no_reply").second, 1u);
    // The tally is fed transactions, which say nothing of stray bytes, so the caller passes that
    // count in. Two modules and the line for these bytes make three lines.
    const auto lines = tally.lines(3);
    ASSERT_EQ(lines.size(), 3u);
    // rfind from position 0 matches at the very start or not at all, so this tests how the line
    // begins.
    EXPECT_EQ(lines[0].rfind("Модуль 7: запросов 21, ответов 20, сбоев 1 (исключение Modbus 02", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("мин 1.0, медиана 10.0, 95% 19.0, макс 20.0 мс"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "Модуль 9: запросов 1, ответов 0, сбоев 1 (нет ответа: 1)");
    EXPECT_EQ(lines[2], "Байтов вне кадров: 3");
}

}  // namespace
