// identify: what a module says of itself; its lines and JSON serve search
// and commission too.
#include <cstdio>
#include <ctime>

#include "cli/commands.h"
#include "modbus/numbers.h"

namespace ttr::cli {

namespace {

// Anything at all came back from the address.
bool answered(const device::Identity& id) {
    // Any one value is proof of an answer. So is a refused barcode, since silence can't refuse;
    // this separates "refused" from "no reply" in barcode_refusal.
    return id.parity_code || id.stop_bits_code || id.barcode.value || id.firmware_time.value ||
           id.max_response_delay_ms || id.barcode.outcome == device::Outcome::Refused;
}

template <typename T>
Json or_null(const std::optional<T>& value) {
    // The optional is tested for presence, so a stop bits code of 0 stays 0 and does not turn into
    // null.
    return value ? Json(*value) : Json(nullptr);
}

// Without a barcode the command fails, even if every other value was read; the lines and the JSON
// are output all the same.
int cmd_identify(const Context& ctx) {
    device::Session session(ctx.target());
    ctx.open(session);
    const device::Identity id = session.identify();
    for (const auto& line : identity_lines(session.target(), id)) ctx.say(line);
    if (!id.barcode.value) {
        std::string message;
        const int code = barcode_refusal(id, message);
        return ctx.finish(identity_json(session.target(), id), code, message);
    }
    return ctx.finish(identity_json(session.target(), id), kExitOk);
}

}  // namespace

// For example, 86400 seconds gives 1970-01-02T00:00:00Z, whatever the local time zone.
std::string utc_date(std::uint32_t seconds) {
    const std::tm fields = utc_fields(static_cast<std::time_t>(seconds));
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
    return text;
}

// Works for a partly read identity: each missing value becomes null and no key is left out. The
// address and speed are those used for asking, not proof of an answer.
Json identity_json(const device::Target& target, const device::Identity& id) {
    Json j;
    j["port"] = target.port;
    j["address"] = target.address;
    j["baud"] = target.line.baudrate;
    j["parity_code"] = or_null(id.parity_code);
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
    const auto text = [](const auto& value) { return value ? std::to_string(*value) : std::string("--"); };
    // The address and speed are known beforehand from the target; printing them for a silent line
    // would look like a device had been found.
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

// Returns kExitRefused for a device that answered without giving a barcode and kExitNoReply for
// silence. Call it only when the barcode is missing, as it does not check that itself.
int barcode_refusal(const device::Identity& id, std::string& message) {
    message = "не удалось прочитать штрих-код устройства (" + id.barcode.reason + "); устройство не принято";
    return answered(id) ? kExitRefused : kExitNoReply;
}

void add_identify(Commands& commands) {
    // The lambda adapts cmd_identify for a command that takes no arguments of its own.
    commands.add("identify", "адрес, настройки линии, штрих-код, время сборки ПО, задержка",
                 [](const Context& c) { return cmd_identify(c); });
}

}  // namespace ttr::cli
