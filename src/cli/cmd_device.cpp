// ports, identify, read, get, set, channel.
#include <chrono>
#include <cstdio>

#include "cli/commands.h"
#include "link/port_list.h"
#include "link/serial_port.h"
#include "modbus/numbers.h"
#include "modbus/registers.h"
#include "modbus/value_check.h"

namespace ttr::cli {

namespace {

// Implements the single-purpose device commands: list ports, identify, read registers, get or set
// a parameter, and query or switch the channel. Names and values are checked first and refused
// with a Failure, before a session is opened. Each device command then opens a session on the
// context's target, makes its calls, says the readable lines and hands JSON, exit code and error
// text to ctx.finish. The JSON builders turn missing values into null, so the keys stay the same
// whether or not the device answered.
const device::Register& parameter(const std::string& name) {
    const device::Register* reg = device::find_register(name);
    if (!reg || !device::is_parameter(*reg)) {
        throw Failure(kExitUsage, "\"" + name + "\" — не параметр; есть " + parameter_names());
    }
    return *reg;
}

// Shows both halves of a write: the exchange that sent the value and the one that read it back.
// w.reg is dereferenced, so the result must carry its register.
Json write_json(const device::WriteResult& w) {
    Json j;
    j["name"] = w.reg->name;
    j["value"] = w.value;
    j["write"] = exchange_json(w.write);
    // Null means no read-back took place, which differs from a read-back that was made and failed:
    // that one appears here as an exchange.
    j["read_back"] = w.read_back ? exchange_json(*w.read_back) : Json(nullptr);
    j["kept_value"] = w.kept_value ? Json(*w.kept_value) : Json(nullptr);
    // Depends on the outcome of the whole operation, not on the write exchange alone.
    j["verified"] = w.outcome == device::Outcome::Ok;
    return j;
}

// Anything at all came back from the address.
bool answered(const device::Identity& id) {
    // A refused barcode read counts as an answer, since a device had to be there to refuse it. The
    // stored codes are optionals, so a code of 0 also counts.
    return id.parity_code || id.stop_bits_code || id.barcode.value || id.firmware_time.value ||
           id.max_response_delay_ms || id.barcode.outcome == device::Outcome::Refused;
}

template <typename T>
Json or_null(const std::optional<T>& value) {
    // Tests presence and not the value, so a stored 0 is output as 0 and only an absent value as
    // null.
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

// Needs no target or session. Each port is probed on its own, and its result goes both to a text
// line and to the JSON array.
int cmd_ports(const Context& ctx) {
    const auto listed = list_serial_ports();
    // A failed listing is a port error, while an empty list is a success with an empty array and a
    // message of its own.
    if (!listed) return ctx.finish({}, kExitPort, "не удалось получить список портов");
    Json ports = Json::array();
    for (const PortInfo& port : *listed) {
        Json p;
        p["path"] = port.path;
        p["by_id"] = port.by_id.empty() ? Json(nullptr) : Json(port.by_id);
        std::string latency;
        // The try block covers a single port, so one that is busy or forbidden gets its error text
        // and the loop goes on to the next.
        try {
            const bool set = probe_low_latency(port.path);
            // Three results are possible: true when low latency is set, false when the port opened
            // but the setting was not taken, and null with an error when the probe threw.
            p["low_latency"] = set;
            p["error"] = nullptr;
            latency = set ? "низкая задержка: да" : "низкая задержка: драйвер отказал";
        } catch (const LinkError& e) {
            p["low_latency"] = nullptr;
            p["error"] = e.what();
            latency = std::string("не открыт: ") + e.what();
        }
        ctx.say(port.path + (port.by_id.empty() ? "" : "  " + port.by_id) + "  (" + latency + ")");
        ports.push_back(p);
    }
    if (listed->empty()) ctx.say("Последовательных портов не найдено");
    return ctx.finish({{"ports", ports}}, kExitOk);
}

// Takes seconds since 1970, so 0 gives 1970-01-01T00:00:00Z. The text has 20 characters for a
// four-digit year and fits the buffer with its terminator.
std::string utc_date(std::uint32_t seconds) {
    const std::tm fields = utc_fields(static_cast<std::time_t>(seconds));
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
    return text;
}

// The port, address and speed come from the target, so they are present even when nothing
// answered; the rest comes from the device.
Json identity_json(const device::Target& target, const device::Identity& id) {
    Json j;
    j["port"] = target.port;
    j["address"] = target.address;
    j["baud"] = target.line.baudrate;
    j["parity_code"] = or_null(id.parity_code);
    // Decoded only when the code was read, since dereferencing an empty optional is undefined. The
    // raw code is output beside the text.
    j["parity"] = id.parity_code ? Json(parity_text_from_code(*id.parity_code)) : Json(nullptr);
    j["stop_bits_code"] = or_null(id.stop_bits_code);
    j["barcode"] = or_null(id.barcode.value);
    j["firmware_time"] = or_null(id.firmware_time.value);
    j["firmware_date"] = id.firmware_time.value ? Json(utc_date(*id.firmware_time.value)) : Json(nullptr);
    j["max_response_delay_ms"] = or_null(id.max_response_delay_ms);
    return j;
}

// What was learnt, "--" for the rest, as the window's device line; the
// address and speed only once something answered there.
std::vector<std::string> identity_lines(const device::Target& target, const device::Identity& id) {
    // Generic because the optionals passed to it need not hold the same number type.
    const auto text = [](const auto& value) { return value ? std::to_string(*value) : std::string("--"); };
    const bool there = answered(id);
    return {
        "Адрес: " + (there ? std::to_string(target.address) : std::string("--")),
        "Скорость: " + (there ? std::to_string(target.line.baudrate) : std::string("--")),
        "Четность: " + (id.parity_code ? parity_text_from_code(*id.parity_code) : std::string("--")),
        "Стоп-биты: " +
            (id.stop_bits_code ? long_stop_bits_text(stop_bits_text_from_code(*id.stop_bits_code)) : std::string("--")),
        "Штрих-код: " + text(id.barcode.value),
        "Время сборки ПО: " + text(id.firmware_time.value) +
            (id.firmware_time.value ? " (" + utc_date(*id.firmware_time.value) + ")" : std::string()),
        "Макс. задержка: " + (id.max_response_delay_ms ? std::to_string(*id.max_response_delay_ms) + " мс" : "--"),
    };
}

// Fills message and returns the code, so that its callers word the refusal alike. It is meant for
// an identity without a barcode: the reason is quoted as it stands.
int barcode_refusal(const device::Identity& id, std::string& message) {
    message = "не удалось прочитать штрих-код устройства (" + id.barcode.reason + "); устройство не принято";
    return answered(id) ? kExitRefused : kExitNoReply;
}

int cmd_identify(const Context& ctx) {
    device::Session session(ctx.target());
    ctx.open(session);
    const device::Identity id = session.identify();
    // The lines are said before the barcode is judged, so a device that is refused still shows
    // what could be read from it.
    for (const auto& line : identity_lines(session.target(), id)) ctx.say(line);
    if (!id.barcode.value) {
        std::string message;
        const int code = barcode_refusal(id, message);
        return ctx.finish(identity_json(session.target(), id), code, message);
    }
    return ctx.finish(identity_json(session.target(), id), kExitOk);
}

// Resolves all the names before opening the port, so one unknown name means that nothing is read.
// The order and repeats of the names are kept.
int cmd_read(const Context& ctx, const std::vector<std::string>& names) {
    std::vector<const device::Register*> regs;
    for (const auto& name : names) {
        const device::Register* reg = device::find_register(name);
        if (!reg) throw Failure(kExitUsage, device::unknown_register_message(name));
        regs.push_back(reg);
    }
    // No names means the standard set from pass_registers().
    if (regs.empty()) regs.assign(device::pass_registers().begin(), device::pass_registers().end());

    device::Session session(ctx.target());
    ctx.open(session);
    Json readings = Json::array();
    device::Outcome worst = device::Outcome::Ok;
    for (const device::Register* reg : regs) {
        const device::Reading r = session.read(*reg);
        ctx.say(reading_line(r));
        readings.push_back(reading_json(r));
        // A failed register does not end the loop; the exit code comes from the worst outcome
        // seen. With Ok, NoReply, Ok the result is not Ok, though two registers were read.
        worst = device::worse(worst, r.exchange.outcome());
    }
    const int code = exit_code(worst);
    return ctx.finish({{"registers", readings}}, code, code == kExitOk ? "" : "не все регистры прочитаны");
}

// Accepts parameters only, unlike cmd_read, which takes any known register. The value is said only
// after a good read, but the reading goes into the JSON in either case.
int cmd_get(const Context& ctx, const std::string& name) {
    const device::Register& reg = parameter(name);
    device::Session session(ctx.target());
    ctx.open(session);
    const device::Reading r = session.read(reg);
    if (r.ok()) ctx.say(std::string(reg.name) + ": " + std::to_string(r.raw()));
    const int code = exit_code(r.exchange.outcome());
    return ctx.finish(reading_json(r), code,
                      code == kExitOk ? "" : "параметр " + std::string(reg.name) + " не прочитан: " + r.exchange.check.text());
}

// The name is checked first because the limits of the value depend on the register. Both checks
// come before the session, which is why the refusal can say that nothing was written.
int cmd_set(const Context& ctx, const std::string& name, const std::string& value_text) {
    const device::Register& reg = parameter(name);
    const CheckedValue value = check_register_value(reg, value_text);
    if (!value.value) throw Failure(kExitUsage, "значение " + value.refusal + "; ничего не записано");
    device::Session session(ctx.target());
    ctx.open(session);
    const device::WriteResult w = session.write(reg, *value.value);
    // Success is claimed only for an Ok outcome of the whole write; an unconfirmed one is reported
    // through w.reason.
    if (w.outcome == device::Outcome::Ok) {
        ctx.say("✅ Параметр " + std::string(reg.name) + " = " + std::to_string(w.value) +
                ": запись подтверждена, устройство сохранило значение");
    }
    return ctx.finish(write_json(w), exit_code(w.outcome),
                      w.reason.empty() ? "" : "параметр " + std::string(reg.name) + ": " + w.reason);
}

// "status" only reads the channel and returns early; the other actions fall through to a write.
int cmd_channel(const Context& ctx, const std::string& action) {
    const device::Register& input = channel_register();
    device::Session session(ctx.target());
    ctx.open(session);
    if (action == "status") {
        const device::Reading r = session.read(input);
        if (r.ok()) ctx.say("Силовой канал: " + device::text_of(input, r.raw()));
        const int code = exit_code(r.exchange.outcome());
        Json j = reading_json(r);
        // A copy of the reading with the decoded state added; null when the read failed, so an
        // unknown state isn't shown as closed.
        j["open"] = r.ok() ? Json(channel_is_open(r.raw())) : Json(nullptr);
        return ctx.finish(j, code, code == kExitOk ? "" : "статус канала не прочитан: " + r.exchange.check.text());
    }
    // "on" writes 1 and anything else that gets here, such as "off", writes 0.
    const device::WriteResult w = session.write(input, action == "on" ? 1 : 0);
    if (w.outcome == device::Outcome::Ok) ctx.say("Силовой канал: " + device::text_of(input, w.value));
    Json j = write_json(w);
    // Taken from the value the device kept, not from the one requested: if 1 was asked for and 0
    // was kept, the state shown is that of 0.
    j["open"] = w.kept_value ? Json(channel_is_open(*w.kept_value)) : Json(nullptr);
    return ctx.finish(j, exit_code(w.outcome), w.reason.empty() ? "" : "переключение канала: " + w.reason);
}

}  // namespace ttr::cli
