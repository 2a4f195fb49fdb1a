/*
 * Turns register reads and writes into request frames, sends them over a serial link and grades
 * the replies. Reads and writes alike go through transact(), which settles the wait, runs the
 * observers and reports a lost port. The link is either owned or borrowed, and an empty own_link_
 * marks the borrowed case, which changes how retargeting and port loss are handled. A session on
 * its own link has to be opened before its first exchange. Bad replies come back as outcomes,
 * while port failures leave as exceptions.
 */
#include "device/session.h"

#include "modbus/registers.h"

namespace ttr::device {

// Relies on Outcome being declared from best to worst: Refused against NoReply gives NoReply.
// Reordering the enumerators would change the result.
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
    // Exception 0x02 or a differing echo ends here as Refused; silence, a bad CRC or a wrong
    // address falls through to NoReply.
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

// link_ points at the heap object that own_link_ holds, so it stays valid when the session is
// moved. own_link_ is declared before link_ and must stay so, because link_ is initialised from
// it.
Session::Session(Target target, TransportFactory transports)
    : target_(std::move(target)), own_link_(std::make_unique<SerialLink>()), link_(own_link_.get()) {
    link_->set_transport_factory(std::move(transports));
    link_->set_reply_wait(SerialLink::ReplyWait::FrameEnd);
}

// own_link_ stays empty, so the link must outlive this session.
Session::Session(SerialLink& link, Target target, Call defaults)
    : target_(std::move(target)), defaults_(defaults), link_(&link) {}

void Session::open() {
    link_->set_request_gap(target_.gap);
    link_->open(target_.port, target_.line);
}

void Session::retarget(const Target& target) {
    target_ = target;
    // On a borrowed link only the line settings reach the link here. The new address counts from
    // the next request, while the new port and gap are merely stored.
    if (!own_link_) {
        link_->reopen(target_.line);
        return;
    }
    // The port is held for exclusive use: let it go before taking it again.
    link_->close();
    // open() takes port, line and gap from target_, which is why target_ is replaced before this
    // point.
    open();
}

void Session::close() { link_->close(); }

Exchange Session::transact(const Bytes& request, const Call& call) {
    Exchange e;
    e.request = request;
    SerialLink::ExchangeRecord record;
    // The call's own wait wins, then the session's default, then the target's time-out: with no
    // wait in the call, a default of 0.3 and a time-out of 0.5, the exchange gets 0.3 s.
    const double wait_s = call.wait_s.value_or(defaults_.wait_s.value_or(target_.line.timeout_s));
    if (const char* reply_prefix = call.reply_prefix ? call.reply_prefix : defaults_.reply_prefix) {
        const std::string prefix = reply_prefix;
        e.reply = link_->exchange_recorded(request, wait_s, &prefix, &record);
    } else {
        e.reply = link_->exchange_recorded(request, wait_s, nullptr, &record);
    }
    e.check = record.check;
    e.reply_time = record.reply_time;
    e.late = record.late_answers;
    // Observers run before the check for a lost port, so they also see the exchange during which
    // it went away. One that throws keeps the later ones from being called.
    for (const auto& observer : observers_) observer(record);
    // An unplugged adapter reads as silence; it is the port that was lost.
    // The window's link keeps its own ways: a lost port shows as silence
    // there, and its monitor notices.
    if (own_link_ && !e.check.ok() && !link_->is_open()) {
        throw LinkError(describe_cause(PortCause::Unplugged), PortCause::Unplugged);
    }
    return e;
}

// The reading keeps a pointer to reg, so the register must outlive it.
Reading Session::read(const Register& reg, const Call& call) {
    return {&reg, read_one(reg.read_function(), reg.number, call)};
}

Exchange Session::read_one(int function, int reg, const Call& call) {
    return transact(create_modbus_command(target_.address, function, reg, 1), call);
}

Exchange Session::write_single(int reg, int value, const Call& call) {
    return transact(create_modbus_command(target_.address, fn::kWriteSingle, reg, value), call);
}

Reading32 Session::read32(int lo_register, int hi_register, const Call& call) {
    Reading32 result;
    const auto fail = [&](const Exchange& e) {
        result.outcome = e.outcome();
        result.reason = reason_of(e);
        return result;
    };
    const Exchange lo = read_one(fn::kReadInput, lo_register, call);  // the low half first, as the window reads it
    if (lo.reply.empty()) {
        result.silent = true;
        return fail(lo);
    }
    const Exchange hi = read_one(fn::kReadInput, hi_register, call);
    if (hi.reply.empty()) {
        result.silent = true;
        return fail(hi);
    }
    // Both halves brought bytes, so their checks are judged only now, the low one first. If the
    // low half is damaged and the high one silent, the silence is what gets reported.
    if (!lo.check.ok()) return fail(lo);
    if (!hi.check.ok()) return fail(hi);
    // A high half of 2 and a low half of 5 give 2 * 65536 + 5 = 131077.
    result.value = join_halves(static_cast<std::uint32_t>(hi.check.value), static_cast<std::uint32_t>(lo.check.value));
    return result;
}

Identity Session::identify(IdentifyObserver* observer) {
    IdentifyObserver quiet;
    IdentifyObserver& tell = observer ? *observer : quiet;
    Identity id;
    // The body runs inside the try together with the observer's call(), read() and read32(), so an
    // exception from those also reaches failed(). One from starting() goes straight out.
    const auto step = [&](IdentifyStep s, const auto& body) {
        tell.starting(s);
        try {
            body(tell.call(s));
        } catch (const std::exception& e) {
            // When failed() returns true, the step's field keeps its initial state and the next
            // step runs. The default observer returns false, so the original exception is
            // rethrown.
            if (!tell.failed(s, e)) throw;
        }
    };
    const auto one = [&](IdentifyStep s, int function, int reg, std::optional<int>& into) {
        step(s, [&](const Call& call) {
            const Exchange e = read_one(function, reg, call);
            // A bad reply is no exception: the field stays empty, the observer still gets the
            // exchange, and identification goes on.
            if (e.check.ok()) into = e.check.value;
            tell.read(s, e);
        });
    };
    const auto wide = [&](IdentifyStep s, int lo, int hi, Reading32& into) {
        step(s, [&](const Call& call) {
            into = read32(lo, hi, call);
            tell.read32(s, into);
        });
    };
    one(IdentifyStep::Parity, fn::kReadHolding, hreg::UART_PARITY, id.parity_code);
    one(IdentifyStep::StopBits, fn::kReadHolding, hreg::UART_STOP_BITS, id.stop_bits_code);
    wide(IdentifyStep::Barcode, ireg::BARCODE_LO, ireg::BARCODE_HI, id.barcode);
    wide(IdentifyStep::FirmwareTime, ireg::FW_TIME_LO, ireg::FW_TIME_HI, id.firmware_time);
    one(IdentifyStep::MaxDelay, fn::kReadInput, ireg::MAX_RESP_DELAY_MS, id.max_response_delay_ms);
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
    // The write was echoed but could not be confirmed, so kept_value stays empty while read_back
    // holds the failed exchange.
    if (!back.ok()) {
        result.outcome = back.exchange.outcome();
        result.reason = "контрольное чтение: " + reason_of(back.exchange);
        return result;
    }
    result.kept_value = back.raw();
    // Only the low 16 bits are compared, as a register holds no more: a value of -1 matches a
    // read-back of 65535. On a mismatch kept_value still tells what the device holds.
    if (back.raw() != (value & 0xFFFF)) {
        result.outcome = Outcome::Refused;
        result.reason = "устройство не сохранило значение: прочитано " + std::to_string(back.raw());
    }
    return result;
}

}  // namespace ttr::device
