#include "device/session.h"

#include "modbus/registers.h"

namespace ttr::device {

Outcome worse(Outcome a, Outcome b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

Outcome Exchange::outcome() const {
    if (check.ok()) return Outcome::Ok;
    // The device heard the request and said no, or answered something else
    // than what was written: it is there, so this is no matter of time-outs.
    // Exceptions 0x0A and 0x0B come from a gateway, not the device: the
    // path to the unit is unavailable, or the unit behind it did not answer.
    constexpr int kGatewayPathUnavailable = 0x0A;
    constexpr int kGatewayTargetSilent = 0x0B;
    if (check.kind == ReplyKind::Exception &&
        (check.exception_code == kGatewayPathUnavailable || check.exception_code == kGatewayTargetSilent)) {
        return Outcome::NoReply;
    }
    if (check.kind == ReplyKind::Exception || check.kind == ReplyKind::EchoMismatch) return Outcome::Refused;
    return Outcome::NoReply;
}

std::string_view cause_key(ReplyKind kind) {
    switch (kind) {
    case ReplyKind::Value: return "value";
    case ReplyKind::WriteEcho: return "write_echo";
    case ReplyKind::Exception: return "exception";
    case ReplyKind::Empty: return "no_reply";
    case ReplyKind::TooShort: return "too_short";
    case ReplyKind::Incomplete: return "incomplete";
    case ReplyKind::WrongAddress: return "wrong_address";
    case ReplyKind::WrongFunction: return "wrong_function";
    case ReplyKind::WrongByteCount: return "wrong_byte_count";
    case ReplyKind::WrongLength: return "wrong_length";
    case ReplyKind::BadCrc: return "bad_crc";
    case ReplyKind::EchoMismatch: return "echo_mismatch";
    case ReplyKind::ExtraBefore: return "extra_before";
    case ReplyKind::ExtraAfter: return "extra_after";
    case ReplyKind::ExtraAround: return "extra_around";
    case ReplyKind::EchoBeforeReply: return "echo_before_reply";
    case ReplyKind::TwoReplies: return "two_replies";
    case ReplyKind::EchoOnly: return "echo_only";
    }
    return "unknown";
}

std::string reason_of(const Exchange& exchange) { return exchange.check.text(); }

Session::Session(Target target, TransportFactory transports) : target_(std::move(target)) {
    link_.set_transport_factory(std::move(transports));
    link_.set_reply_wait(SerialLink::ReplyWait::FrameEnd);
    link_.set_observer([this](const SerialLink::ExchangeRecord& record) {
        last_ = record;
        for (const auto& observer : observers_) observer(record);
    });
}

void Session::open() {
    link_.set_request_gap(target_.gap);
    link_.open(target_.port, target_.line);
}

void Session::retarget(const Target& target) {
    // The port is held for exclusive use: let it go before taking it again.
    link_.close();
    target_ = target;
    open();
}

void Session::close() { link_.close(); }

Exchange Session::transact(const Bytes& request) {
    last_.reset();
    Exchange e;
    e.request = request;
    e.reply = link_.exchange_quiet(request, target_.line.timeout_s);
    e.check = check_reply(request, e.reply);
    if (last_) {
        e.reply_time = last_->reply_time;
        e.late = last_->late_answers;
    }
    // An unplugged adapter reads as silence; it is the port that was lost.
    if (!e.check.ok() && !link_.is_open()) throw LinkError(describe_cause(PortCause::Unplugged), PortCause::Unplugged);
    return e;
}

Reading Session::read(const Register& reg) {
    return {&reg, transact(create_modbus_command(target_.address, reg.read_function(), reg.number, 1))};
}

Reading32 Session::read32(int lo_register, int hi_register) {
    Reading32 result;
    std::uint32_t halves[2] = {0, 0};
    const int registers[2] = {lo_register, hi_register};  // the low half first, as the window reads it
    for (int i = 0; i < 2; ++i) {
        const Exchange e = transact(create_modbus_command(target_.address, fn::kReadInput, registers[i], 1));
        if (!e.check.ok()) {
            result.outcome = e.outcome();
            result.reason = reason_of(e);
            return result;
        }
        halves[i] = static_cast<std::uint32_t>(e.check.value);
    }
    result.value = halves[1] * 65536U + halves[0];
    return result;
}

Identity Session::identify() {
    Identity id;
    const auto holding = [&](int reg) -> std::optional<int> {
        const Exchange e = transact(create_modbus_command(target_.address, fn::kReadHolding, reg, 1));
        return e.check.ok() ? std::optional<int>(e.check.value) : std::nullopt;
    };
    id.parity_code = holding(hreg::UART_PARITY);
    id.stop_bits_code = holding(hreg::UART_STOP_BITS);
    id.barcode = read32(ireg::BARCODE_LO, ireg::BARCODE_HI);
    id.firmware_time = read32(ireg::FW_TIME_LO, ireg::FW_TIME_HI);
    const Exchange delay = transact(create_modbus_command(target_.address, fn::kReadInput, ireg::MAX_RESP_DELAY_MS, 1));
    if (delay.check.ok()) id.max_response_delay_ms = delay.check.value;
    return id;
}

WriteResult Session::write(const Register& reg, int value) {
    WriteResult result;
    result.reg = &reg;
    result.value = value;
    result.write = transact(create_modbus_command(target_.address, fn::kWriteSingle, reg.number, value));
    if (!result.write.check.ok()) {
        result.outcome = result.write.outcome();
        result.reason = reason_of(result.write);
        return result;
    }
    const Reading back = read(reg);
    result.read_back = back.exchange;
    if (!back.ok()) {
        result.outcome = back.exchange.outcome();
        result.reason = "контрольное чтение: " + reason_of(back.exchange);
        return result;
    }
    result.kept_value = back.raw();
    if (back.raw() != (value & 0xFFFF)) {
        result.outcome = Outcome::Refused;
        result.reason = "устройство не сохранило значение: прочитано " + std::to_string(back.raw());
    }
    return result;
}

}  // namespace ttr::device
