/*
 * Moves a device to a new address or new line settings and follows it there. The wanted values
 * become a list of register writes, and after each confirmed write the session is retargeted,
 * because the next one must go out at the settings the device has by then. The barcode read before
 * and after the writes decides whether the same device answers. The LineChange is filled in along
 * the way, so it still tells how far the change came when a write is refused or the port is lost.
 */
#include "device/line_change.h"

#include <algorithm>

#include "device/census.h"
#include "link/serial_port.h"
#include "modbus/numbers.h"
#include "modbus/registers.h"

namespace ttr::device {

namespace {

// after_step holds the reverse of this mapping; the two must change together.
int parity_code(Parity parity) { return parity == Parity::Even ? 1 : parity == Parity::Odd ? 2 : 0; }

// One register of the change: which, its value, and where the device is once
// it has taken it.
struct Step {
    int reg;
    int value;
};

// Makes one step for each value that is set, also when it equals the current setting. follow
// writes the steps in this order and apply works out their result from the same list.
std::vector<Step> steps_of(const NewLine& line) {
    std::vector<Step> steps;
    if (line.address) steps.push_back({hreg::MB_ADDR, *line.address});
    if (line.baudrate) steps.push_back({hreg::UART_BAUD, baud_code(*line.baudrate)});
    if (line.parity) steps.push_back({hreg::UART_PARITY, parity_code(*line.parity)});
    if (line.stop_bits) steps.push_back({hreg::UART_STOP_BITS, *line.stop_bits == StopBits::Two ? 2 : 1});
    return steps;
}

// Changes one field of a copy. The baud rate register counts in hundreds: the value 96 gives 9600
// baud. The default branch stands for the stop bits, the one other register steps_of produces.
Target after_step(Target target, const Step& step) {
    switch (step.reg) {
    case hreg::MB_ADDR: target.address = step.value; break;
    case hreg::UART_BAUD: target.line.baudrate = step.value * 100; break;
    case hreg::UART_PARITY:
        target.line.parity = step.value == 1 ? Parity::Even : step.value == 2 ? Parity::Odd : Parity::None;
        break;
    default: target.line.stop_bits = step.value == 2 ? StopBits::Two : StopBits::One; break;
    }
    return target;
}


}  // namespace

// Parity and stop bits need no check, as their types hold only valid choices. change_line_settings
// does not call this, so the caller has to do it first.
std::optional<std::string> refuse_new_line(const NewLine& line) {
    if (line.address && (*line.address < 1 || *line.address > 255)) {
        return "адрес " + std::to_string(*line.address) + " вне диапазона 1-255";
    }
    if (line.baudrate &&
        std::find(kDeviceBaudrates.begin(), kDeviceBaudrates.end(), *line.baudrate) == kDeviceBaudrates.end()) {
        return "скорость " + std::to_string(*line.baudrate) + " не из списка " + joined(kDeviceBaudrates, ", ");
    }
    return std::nullopt;
}

// Narrower than refuse_new_line: address 250 passes there and is refused here.
std::optional<std::string> refuse_unfindable_address(int address) {
    if (address >= kCensusFirstAddress && address <= kCensusLastAddress) return std::nullopt;
    return "адрес " + std::to_string(address) + " вне диапазона " + std::to_string(kCensusFirstAddress) + "-" +
           std::to_string(kCensusLastAddress) + ": перепись шины (census) там модуль не найдёт";
}

AddressCheck check_address_free(Session& session, int address) {
    AddressCheck check;
    check.address = address;
    // Read before the probe address is set; Restore puts it back on each return and also when a
    // read throws.
    const int own = session.target().address;
    const Register& probe = holding_register(hreg::MB_ADDR);
    struct Restore {
        Session& session;
        int address;
        ~Restore() { session.set_address(address); }
    } restore{session, own};
    session.set_address(address);
    for (int i = 0; i < 2; ++i) {
        check.tries.push_back(session.read(probe).exchange);
        const Exchange& e = check.tries.back();
        // This holds for the second try too: damaged bytes followed by silence leave the address
        // free.
        if (e.reply.empty()) return check;  // silence: nobody there
        // An exception reply also proves that a module is there, even though it carries no value.
        if (e.check.ok() || e.check.kind == ReplyKind::Exception) {
            check.taken = true;
            check.message = "адрес " + std::to_string(address) + " занят: там отвечает другой модуль";
            return check;
        }
        // Damaged: noise, or several modules at once; asked once more.
    }
    // Reached only when both tries brought damaged bytes.
    check.taken = true;
    check.message = "адрес " + std::to_string(address) + " занят: ответ оттуда искажён (" +
                    reason_of(check.tries.back()) + "), возможно, там несколько модулей";
    return check;
}

// Sends nothing: it computes the target that follow reaches once every write is confirmed.
Target apply(const Target& target, const NewLine& line) {
    Target result = target;
    for (const Step& step : steps_of(line)) result = after_step(result, step);
    return result;
}

namespace {

// The writes and the device followed to its new settings, once its barcode
// is known.
void follow(Session& session, const NewLine& line, const LineChangeOptions& options, LineChange& change) {
    for (const Step& step : steps_of(line)) {
        const Register& reg = holding_register(step.reg);
        LineWrite done{&reg, step.value, session.write_single(step.reg, step.value)};
        const bool confirmed = done.exchange.check.ok();
        // Stored before the result is judged, because moved() searches this list for a confirmed
        // write, and the handling of a later LinkError depends on that.
        change.writes.push_back(done);
        if (options.written) options.written(done);
        if (!confirmed) {
            change.outcome = done.exchange.outcome();
            change.message = "Запись " + std::string(reg.name) + " не подтверждена (" + reason_of(done.exchange) +
                             ")";
            // The failed write is in the list itself, so only a second entry means that an earlier
            // one was confirmed.
            if (change.writes.size() > 1) change.message += "; записанное до неё устройство уже приняло";
            return;
        }
        // The echo went out at the old settings; the device answers at the
        // new ones from now on.
        change.after = after_step(session.target(), step);
        // change.after is set first: if the port fails while it is being retargeted, the caller
        // still learns where the device went.
        session.retarget(change.after);
    }

    change.barcode_after = session.read32(ireg::BARCODE_LO, ireg::BARCODE_HI);
    // The value before is known to be present here, so a missing answer cannot compare equal. The
    // outcome keeps its initial Ok.
    if (change.barcode_after.value == change.barcode_before.value) {
        change.message = "Устройство отвечает с новыми настройками, штрих-код тот же";
        return;
    }
    if (change.barcode_after.value) {
        change.outcome = Outcome::Refused;
        change.message = "С новыми настройками отвечает другое устройство: штрих-код " +
                         std::to_string(*change.barcode_after.value) + " вместо " +
                         std::to_string(*change.barcode_before.value);
        return;
    }
    change.outcome = change.barcode_after.outcome;
    change.message = "Устройство не отвечает с новыми настройками (" + change.barcode_after.reason + ")";
    // The session stays at the old target from here on, whatever this read brings, while
    // change.after keeps the new one.
    session.retarget(change.before);
    change.barcode_at_old = session.read32(ireg::BARCODE_LO, ireg::BARCODE_HI);
    if (change.barcode_at_old->value == change.barcode_before.value) {
        change.outcome = Outcome::Refused;
        change.message += "; со старыми настройками оно отвечает: изменение не принято";
    } else {
        change.message += "; со старыми настройками тоже не отвечает";
    }
}

}  // namespace

LineChange change_line_settings(Session& session, const NewLine& line, const LineChangeOptions& options) {
    LineChange change;
    change.before = session.target();
    change.after = change.before;
    // Asked only for a different address; at its present one the device itself would answer and be
    // taken for another module.
    if (line.address && *line.address != change.before.address) {
        change.address_check = check_address_free(session, *line.address);
        if (change.address_check->taken) {
            change.outcome = Outcome::Refused;
            change.message = change.address_check->message + "; ничего не записано";
            return change;
        }
        if (options.address_free) options.address_free(*change.address_check);
    }
    if (options.known_barcode) {
        change.barcode_before.value = options.known_barcode;
    } else {
        change.barcode_before = session.read32(ireg::BARCODE_LO, ireg::BARCODE_HI);
    }
    // Two empty optionals compare equal, so going on without a barcode would make silence at the
    // new settings look like the same device.
    if (!change.barcode_before.value) {
        change.outcome = change.barcode_before.outcome;
        change.message = "Штрих-код устройства не прочитан (" + change.barcode_before.reason +
                         "); ничего не записано";
        return change;
    }
    // The address check and the first barcode read stand outside this block: nothing is written by
    // then, and their LinkError goes straight to the caller.
    try {
        follow(session, line, options, change);
    } catch (const LinkError& e) {
        // Nothing written yet: nothing moved, the port's failure is all.
        if (!change.moved()) throw;
        // The device has taken what it confirmed (a driver that refuses the
        // new speed, an adapter pulled): the caller still needs where it went.
        change.outcome = Outcome::PortError;
        change.message = std::string("порт потерян после записи, которую устройство подтвердило: ") + e.what();
    }
    return change;
}

}  // namespace ttr::device
