/*
 * Splits a raw fuzz input into a request and a reply, runs check_reply() on the pair and judges
 * the result by rules worked out here from the bytes. contract_breach() passes the result to
 * breach_in(), which takes the pass or the refusal rules by check.ok() and, when those hold, tries
 * the decoders on the same reply. Each judge returns an empty string when satisfied, else the
 * first breach it meets, so the order of the tests decides the message. No state is kept between
 * calls.
 */
#include "reply_contract.h"

#include <algorithm>
#include <exception>

namespace ttr::fuzz {

namespace {

// Overwrites the last two bytes with the CRC of those before them, low byte first. For an 8-byte
// request the CRC covers bytes 0-5 and lands in 6 and 7. The early return also keeps `&*begin`
// from touching an empty range.
void fix_crc_of(Bytes::iterator begin, Bytes::iterator end) {
    const auto n = static_cast<std::size_t>(end - begin);
    if (n < 3) return;
    const std::uint16_t crc = calculate_crc16(&*begin, n - 2);
    *(end - 2) = static_cast<std::uint8_t>(crc & 0xFF);
    *(end - 1) = static_cast<std::uint8_t>(crc >> 8);
}

bool is_success_text(const std::string& text) {
    return text == "ответ корректен" || text == "запись подтверждена";
}

// The register count a read request asks for, 0 when none can be answered.
int read_count(const Bytes& request) {
    if (request.size() < 6) return 0;
    const int count = register_value_unsigned(request[4], request[5]);
    return count >= 1 && count <= kMaxReadCount ? count : 0;
}

// A passed check must stand on the reply alone: one whole frame answering
// the request, and every decoder reading from it the value reported.
std::string breach_of_pass(const Bytes& request, const Bytes& reply, const ReplyCheck& check) {
    if (request.size() < 2) return "passed a reply to a request without a function";
    // The tests are repeated on the reply itself, so a pass is not taken on the word of `check`.
    if (!passes_length_test(reply) || !passes_function_test(reply, request[1]) ||
        !passes_crc_test(reply)) {
        return "passed a reply that fails a reply test";
    }
    if (reply[0] != request[0]) return "passed a reply from another address";
    if (!is_success_text(check.text())) return "a passed reply without its success text";

    // A write echo is settled here and returns, since everything below reads the reply as a read
    // answer.
    if (check.kind == ReplyKind::WriteEcho) {
        if (request[1] != 6 || reply != request) return "passed a write echo unlike the request";
        if (check.value != register_value_unsigned(reply[4], reply[5])) return "wrong echoed value";
        if (!check.registers.empty()) return "registers from a write echo";
        return {};
    }

    const int count = read_count(request);
    if (request[1] == 6 || count == 0) return "a value for a request that reads nothing";
    // For 2 registers: byte count 4 and 9 bytes in all (address, function, byte count, 4 of data,
    // 2 of CRC). This also keeps the indexes of the loop below inside the reply.
    if (reply[2] != 2 * count || reply.size() != 5 + 2 * static_cast<std::size_t>(count)) {
        return "a value from a reply of the wrong size";
    }
    // Must come before the loop and front(): with count at least 1, equal sizes make both accesses
    // valid.
    if (check.registers.size() != static_cast<std::size_t>(count)) return "wrong number of registers";
    for (int i = 0; i < count; ++i) {
        if (check.registers[i] != register_value_unsigned(reply[3 + 2 * i], reply[4 + 2 * i])) {
            return "a register value not from the reply";
        }
    }
    const int value = check.value;
    if (value != check.registers.front()) return "value is not the first register";
    const int as_signed = register_value_signed(reply[3], reply[4]);
    // The temperature decoders are held to the signed reading of bytes 3 and 4, the others to the
    // unsigned one. A decoder that returns no value compares unequal too, so it counts as
    // disagreeing.
    if (parse_single_register_response(reply) != value || parse_parity_response(reply) != value ||
        parse_stop_bits_response(reply) != value || parse_channel_status_response(reply) != value ||
        parse_temperature_response(reply) != as_signed ||
        parse_protection_temperature_response(reply) != as_signed ||
        parse_voltage_response(reply) != millivolts_to_volts(value)) {
        return "a decoder disagrees with the check";
    }
    return {};
}

std::string breach_of_refusal(const Bytes& request, const Bytes& reply, const ReplyCheck& check) {
    const std::string text = check.text();
    if (text.empty() || text == "неизвестный ответ") return "a refusal without its reason";
    if (is_success_text(text)) return "a refusal with a success text";
    if (check.value != 0 || !check.registers.empty()) return "a value from a refused reply";
    // Comparing the two conditions catches both directions: an empty reply under another kind, and
    // a non-empty one called Empty.
    if (reply.empty() != (check.kind == ReplyKind::Empty)) return "empty reply misnamed";
    if (check.kind == ReplyKind::Exception) {
        // An exception reply repeats the function with bit 7 set, so 0x03 comes back as 0x83, and
        // carries its code in byte 2.
        if (request.size() < 2 || reply.size() != 5 || reply[0] != request[0] ||
            reply[1] != (request[1] | 0x80) || !passes_crc_test(reply)) {
            return "an exception that is no exception reply";
        }
        if (check.exception_code != reply[2]) return "wrong exception code";
        if (text.rfind("исключение Modbus ", 0) != 0) return "an exception without its text";
    }
    return {};
}

// Every decoder gives a value exactly when the reply has 5 bytes or more.
std::string breach_of_decoders(const Bytes& reply) {
    // Only the length counts here: a reply with a bad CRC must still yield a value from each
    // decoder.
    const bool expect = reply.size() >= 5;
    const bool all_agree = parse_parity_response(reply).has_value() == expect &&
                           parse_stop_bits_response(reply).has_value() == expect &&
                           parse_single_register_response(reply).has_value() == expect &&
                           parse_temperature_response(reply).has_value() == expect &&
                           parse_protection_temperature_response(reply).has_value() == expect &&
                           parse_voltage_response(reply).has_value() == expect &&
                           parse_channel_status_response(reply).has_value() == expect;
    return all_agree ? std::string{} : "a decoder's value does not follow the reply length";
}

}  // namespace

Exchange exchange_from(const std::uint8_t* data, std::size_t size, bool fix_crc) {
    Exchange ex;
    if (size == 0) return ex;
    const std::uint8_t steer = data[0];
    // An exclusive end: bytes 1-8 are the request. An input of 12 bytes gives 8 of request and 3
    // of reply; one of a single byte leaves both empty.
    const std::size_t request_end = std::min<std::size_t>(size, 9);
    ex.request.assign(data + 1, data + request_end);
    ex.reply.assign(data + request_end, data + size);
    if (!fix_crc) return ex;

    if (ex.request.size() == 8) fix_crc_of(ex.request.begin(), ex.request.end());
    // A first byte of 0x08 cuts a 15-byte reply into 8 and 7, room for an echo and a one-register
    // answer. A cut past the end is clamped, which leaves the second piece empty and untouched.
    const auto cut = (steer & 0x80) ? ex.reply.size()
                                    : std::min<std::size_t>(steer & 0x7F, ex.reply.size());
    const auto middle = ex.reply.begin() + static_cast<std::ptrdiff_t>(cut);
    fix_crc_of(ex.reply.begin(), middle);
    fix_crc_of(middle, ex.reply.end());
    return ex;
}

std::string breach_in(const Exchange& ex, const ReplyCheck& check) {
    std::string breach = check.ok() ? breach_of_pass(ex.request, ex.reply, check)
                                    : breach_of_refusal(ex.request, ex.reply, check);
    if (breach.empty()) breach = breach_of_decoders(ex.reply);
    return breach;
}

std::string contract_breach(const Exchange& ex) {
    try {
        // The judging runs inside the try as well, so an exception from a decoder is reported as a
        // breach like one from check_reply().
        return breach_in(ex, check_reply(ex.request, ex.reply));
    } catch (const std::exception& e) {
        return std::string("threw: ") + e.what();
    } catch (...) {
        return "threw";
    }
}

}  // namespace ttr::fuzz
