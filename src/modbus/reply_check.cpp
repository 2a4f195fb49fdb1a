// The full check of a reply run against its request, and the reason given
// when the run is refused.
#include <algorithm>
#include <cstdio>
#include <span>

#include "modbus/modbus.h"

namespace ttr {

namespace {

using Run = std::span<const std::uint8_t>;

constexpr std::uint8_t kWriteFunction = 6;
constexpr std::size_t kExceptionLength = 5;
// Address, function, register, value and CRC: one byte, one byte, then three pairs, the same
// layout as the write request.
constexpr std::size_t kWriteLength = 8;

// What the request allows a reply to look like.
struct Expect {
    // Taken from the request's first two bytes; a request too short to hold them leaves zeros
    // here.
    std::uint8_t address = 0;
    std::uint8_t function = 0;
    bool write = false;
    int count = 0;  // registers a read asks for; 0 when no data reply can be right

    // A read's data reply carries address, function, byte count and two CRC bytes around two bytes
    // per register, so 2 registers make 9. An exception reply is shorter and is not covered by
    // this length.
    std::size_t data_length() const {
        return write ? kWriteLength : 5 + 2 * static_cast<std::size_t>(count);
    }
};

Expect expectation(const Bytes& request) {
    Expect e;
    if (request.size() > 0) e.address = request[0];
    if (request.size() > 1) e.function = request[1];
    e.write = e.function == kWriteFunction;
    if (!e.write && request.size() >= 6) {
        const int count = register_value_unsigned(request[4], request[5]);
        // A count outside 1 to kMaxReadCount stays 0, which makes check_frame refuse data replies
        // while an exception can still match.
        if (count >= 1 && count <= kMaxReadCount) e.count = count;
    }
    return e;
}

// The CRC travels low byte first, so trailing bytes 34 12 (hex) read as 0x1234. The run must hold
// at least two bytes; check_frame makes sure of five.
bool crc_ok(Run run) {
    const std::size_t n = run.size();
    const unsigned received = run[n - 2] + 256U * run[n - 1];
    return received == calculate_crc16(run.data(), n - 2);
}

ReplyCheck result_of(ReplyKind kind) {
    ReplyCheck r;
    r.kind = kind;
    return r;
}

// `run` taken as exactly one reply.
ReplyCheck check_frame(const Bytes& request, const Expect& e, Run run) {
    if (run.empty()) return result_of(ReplyKind::Empty);
    // An exception is the shortest reply, and this bound also keeps the reads of run[1], run[2]
    // and the CRC inside the run.
    if (run.size() < 5) return result_of(ReplyKind::TooShort);
    if (run[0] != e.address) return result_of(ReplyKind::WrongAddress);

    // An exception repeats the function with its top bit set, 3 becoming 0x83. It has to be
    // recognised before the function comparison below, which would refuse it.
    if (run[1] == (e.function | 0x80)) {
        if (run.size() != kExceptionLength) return result_of(ReplyKind::WrongLength);
        if (!crc_ok(run)) return result_of(ReplyKind::BadCrc);
        ReplyCheck r = result_of(ReplyKind::Exception);
        r.exception_code = run[2];
        return r;
    }
    if (run[1] != e.function) return result_of(ReplyKind::WrongFunction);
    // Checked ahead of the length, so a reply announcing another number of registers is reported
    // as that and not as incomplete or too long.
    if (!e.write && (e.count == 0 || run[2] != 2 * e.count)) {
        return result_of(ReplyKind::WrongByteCount);
    }

    const std::size_t length = e.data_length();
    if (run.size() < length) return result_of(ReplyKind::Incomplete);
    if (run.size() > length) return result_of(ReplyKind::WrongLength);
    // The length must be settled first, because crc_ok takes the last two bytes of the run as the
    // checksum.
    if (!crc_ok(run)) return result_of(ReplyKind::BadCrc);

    if (e.write) {
        // A write is confirmed only by the request coming back byte for byte, CRC included.
        if (!std::equal(run.begin(), run.end(), request.begin(), request.end())) {
            return result_of(ReplyKind::EchoMismatch);
        }
        ReplyCheck r = result_of(ReplyKind::WriteEcho);
        r.value = register_value_unsigned(run[4], run[5]);
        return r;
    }
    ReplyCheck r = result_of(ReplyKind::Value);
    // Data starts at byte 3, one pair per register: the first is in bytes 3 and 4, the second in 5
    // and 6.
    for (int i = 0; i < e.count; ++i) {
        r.registers.push_back(register_value_unsigned(run[3 + 2 * i], run[4 + 2 * i]));
    }
    // The byte count check has already refused a count of 0, so there is a first register.
    r.value = r.registers.front();
    return r;
}

// A proper answer to the request: a value, the write's echo or an exception.
bool is_answer(const ReplyCheck& r) { return r.ok() || r.kind == ReplyKind::Exception; }

bool answers(const Bytes& request, const Expect& e, Run run) {
    return is_answer(check_frame(request, e, run));
}

// Why a run that is not one proper reply was refused: names a proper reply
// found inside it and what surrounds it, else the fault of the run as a whole.
ReplyKind explain_run(const Bytes& request, const Expect& e, Run run, ReplyKind whole) {
    const std::size_t n = run.size();

    // The adapter's local echo of the request ahead of whatever the device sent.
    const bool echoed = !request.empty() && n >= request.size() &&
                        std::equal(request.begin(), request.end(), run.begin());
    const Run rest = echoed ? run.subspan(request.size()) : Run{};
    // For a write the echo is itself the proper reply, so only a read can end here.
    if (echoed && rest.empty() && !e.write) return ReplyKind::EchoOnly;
    // This goes before the scan, which would report a read's echo merely as extra bytes in front
    // and a write's echo plus answer as two replies.
    if (!rest.empty() && answers(request, e, rest)) return ReplyKind::EchoBeforeReply;

    const std::size_t lengths[] = {kExceptionLength, e.data_length()};
    // Tries both possible reply lengths at each offset; the first match decides. With a 7-byte
    // reply in a 10-byte run at offset 1, two bytes remain after it, giving ExtraAround.
    for (std::size_t at = 0; at + kExceptionLength <= n; ++at) {
        for (std::size_t length : lengths) {
            if (at + length > n || !answers(request, e, run.subspan(at, length))) continue;
            const std::size_t after = n - at - length;
            // Bytes always follow a match at offset 0, since check_reply has already returned a
            // run that is one proper reply. They count as a second reply only if all of them
            // together form one.
            if (at == 0) {
                return answers(request, e, run.subspan(length)) ? ReplyKind::TwoReplies
                                                                 : ReplyKind::ExtraAfter;
            }
            return after == 0 ? ReplyKind::ExtraBefore : ReplyKind::ExtraAround;
        }
    }
    // No proper reply anywhere: what follows an echo is the device's fault.
    if (!rest.empty()) return check_frame(request, e, rest).kind;
    return whole;
}

}  // namespace

std::string ReplyCheck::text() const {
    char code[8];
    // The mask limits the code to two hex digits, so it fits the buffer.
    std::snprintf(code, sizeof code, "%02X", exception_code & 0xFF);
    switch (kind) {
    case ReplyKind::Value: return "ответ корректен";
    case ReplyKind::WriteEcho: return "запись подтверждена";
    case ReplyKind::Exception:
        return std::string("исключение Modbus ") + code + " (" + exception_name(exception_code) + ")";
    case ReplyKind::Empty: return "нет ответа";
    case ReplyKind::TooShort: return "ответ слишком короткий";
    case ReplyKind::Incomplete: return "ответ неполный";
    case ReplyKind::WrongAddress: return "ответ с чужого адреса";
    case ReplyKind::WrongFunction: return "неверный код функции в ответе";
    case ReplyKind::WrongByteCount: return "неверное число байтов в ответе";
    case ReplyKind::WrongLength: return "неверная длина ответа";
    case ReplyKind::BadCrc: return "неверная контрольная сумма ответа";
    case ReplyKind::EchoMismatch: return "эхо записи не совпадает с запросом";
    case ReplyKind::ExtraBefore: return "лишние байты перед ответом";
    case ReplyKind::ExtraAfter: return "лишние байты после ответа";
    case ReplyKind::ExtraAround: return "лишние байты до и после ответа";
    case ReplyKind::EchoBeforeReply: return "эхо запроса перед ответом";
    case ReplyKind::TwoReplies: return "два ответа подряд";
    case ReplyKind::EchoOnly: return "только эхо запроса";
    }
    return "неизвестный ответ";
}

std::optional<std::size_t> expected_reply_length(const Bytes& request) {
    // The register count sits in bytes 4 and 5, so a shorter request gives no length.
    if (request.size() < 6) return std::nullopt;
    const Expect e = expectation(request);
    if (!e.write && e.count == 0) return std::nullopt;
    return e.data_length();
}

ReplyCheck check_reply(const Bytes& request, const Bytes& reply) {
    const Expect e = expectation(request);
    ReplyCheck whole = check_frame(request, e, reply);
    // An empty run has nothing to search, so it keeps its own reason.
    if (is_answer(whole) || whole.kind == ReplyKind::Empty) return whole;
    return result_of(explain_run(request, e, reply, whole.kind));
}

}  // namespace ttr
