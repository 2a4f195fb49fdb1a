/*
 * Turns the command line's MQTT options into a checked Broker, and builds the topic names and Home
 * Assistant discovery payloads from those options and a module. broker_of takes the URL apart
 * first, then reads the password, checks the topic prefix and the TLS files, and throws Failure at
 * the first thing it cannot use, so a caller gets a complete Broker or none. The discovery part
 * rests on the same topic functions that are exported, which keeps the topics named in the configs
 * in step with them. Nothing here keeps state between calls.
 */
#include <charconv>
#include <cmath>
#include <fstream>

#include "cli/commands.h"
#include "cli/out_mqtt.h"
#include "cli/secret.h"
#include "modbus/numbers.h"
#include "paths/utf8_path.h"

namespace ttr::cli::mqtt {

// broker_of strips the brackets from an IPv6 host, so they are put back here: "::1" with port 1883
// reads "[::1]:1883", where the last colon is plainly the port's.
std::string Broker::name() const {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

namespace {

// A TLS file named on the command line: it must be there to be read now,
// not at the first connection, where a typo would look like a broker fault.
void readable(const char* option, const std::string& path) {
    // An option that was not given is an empty path and passes.
    if (path.empty()) return;
    if (!std::ifstream(utf8_path(path), std::ios::binary)) throw Failure(kExitUsage, std::string(option) + ": не удалось прочитать файл " + path);
}

}  // namespace

// Defaults are set before the parts that may override them: the scheme picks the port, then an
// explicit port replaces it.
Broker broker_of(const MqttOptions& options) {
    const std::string usage = "--mqtt: нужен адрес вида mqtt://[USER@]HOST[:PORT] или mqtts://[USER@]HOST[:PORT]";
    Broker b;
    std::string rest;
    // rfind with position 0 tests only the start of the string, so this is a case-sensitive prefix
    // check.
    if (options.url.rfind("mqtt://", 0) == 0) {
        rest = options.url.substr(7);
    } else if (options.url.rfind("mqtts://", 0) == 0) {
        b.tls = true;
        b.port = 8883;
        rest = options.url.substr(8);
    } else {
        throw Failure(kExitUsage, usage);
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    // The last '@' ends the user part, so a user name may itself contain one: "a@b@host" gives
    // user "a@b" and host "host".
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        b.user = rest.substr(0, at);
        rest = rest.substr(at + 1);
        // A colon before the '@' means USER:PASSWORD; the message leaves the text out so that the
        // password does not reach a terminal or log.
        if (b.user.find(':') != std::string::npos) {
            throw Failure(kExitUsage, std::string("--mqtt: пароль в командной строке не принимается (его видят все в "
                                                  "списке процессов); укажите --mqtt-password-file FILE или "
                                                  "переменную ") + kPasswordVariable);
        }
        if (b.user.empty()) throw Failure(kExitUsage, usage);
    }
    std::string port_text;
    // A bracketed host may hold colons, so the port is looked for only after ']'. For "[::1]:1883"
    // close is 4, the host is the 3 characters from 1, and the port text starts at 6.
    if (!rest.empty() && rest.front() == '[') {  // [::1]:1883
        const auto close = rest.find(']');
        if (close == std::string::npos) throw Failure(kExitUsage, usage);
        b.host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') throw Failure(kExitUsage, usage);
            port_text = rest.substr(close + 2);
        }
    } else if (const auto colon = rest.find(':'); colon != std::string::npos) {
        b.host = rest.substr(0, colon);
        port_text = rest.substr(colon + 1);
    } else {
        b.host = rest;
    }
    // This must come before the next check: a non-empty host guarantees that rest is non-empty,
    // which rest.back() needs.
    if (b.host.empty() || b.host.find_first_of("/?#") != std::string::npos) throw Failure(kExitUsage, usage);
    // "host:" leaves port_text empty but still goes through the port check, instead of quietly
    // taking the scheme's default.
    if (!port_text.empty() || rest.back() == ':') {
        const auto port = parse_whole_number(port_text);
        if (!port || *port < 1 || *port > 65535) {
            throw Failure(kExitUsage, "--mqtt: порт \"" + port_text + "\" — нужно целое число от 1 до 65535");
        }
        b.port = static_cast<int>(*port);
    }
    b.password = read_secret("--mqtt-password-file", options.password_file, kPasswordVariable);
    // MQTT 3.1.1 does not allow a password in CONNECT without a user name.
    if (!b.password.empty() && b.user.empty()) {
        throw Failure(kExitUsage, "--mqtt: пароль без имени пользователя; укажите mqtt://USER@HOST");
    }
    // '+' and '#' are subscription wildcards and may not appear in a topic that is published to.
    if (options.topic.empty() || options.topic.find_first_of("+#") != std::string::npos) {
        throw Failure(kExitUsage, "--mqtt-topic: \"" + options.topic + "\" — нужен непустой префикс без + и #");
    }
    const bool tls_files = !options.cafile.empty() || !options.certfile.empty() || !options.keyfile.empty();
    if (tls_files && !b.tls) throw Failure(kExitUsage, "--mqtt-cafile, --mqtt-cert, --mqtt-key: нужен адрес mqtts://");
    // Comparing the two emptiness flags is an exclusive or: both given or both absent pass, one
    // alone does not.
    if (options.certfile.empty() != options.keyfile.empty()) {
        throw Failure(kExitUsage, "--mqtt-cert и --mqtt-key: нужны оба (сертификат клиента и его ключ)");
    }
    readable("--mqtt-cafile", options.cafile);
    readable("--mqtt-cert", options.certfile);
    readable("--mqtt-key", options.keyfile);
    refuse_readable_by_others("--mqtt-key", options.keyfile);
    b.cafile = options.cafile;
    b.certfile = options.certfile;
    b.keyfile = options.keyfile;
    // The passphrase is looked for only when there is a key to unlock.
    if (!options.keyfile.empty()) b.key_pass = read_secret("--mqtt-key-pass-file", options.key_pass_file, kKeyPassVariable);
    if (options.ha_prefix.empty() || options.ha_prefix.find_first_of("+#") != std::string::npos) {
        throw Failure(kExitUsage, "--ha-prefix: \"" + options.ha_prefix + "\" — нужен непустой префикс без + и #");
    }
    return b;
}

// Codes 1 to 5 are the refusals of MQTT 3.1.1; any other value falls through to the number itself.
std::string connack_text(int code) {
    switch (code) {
    case 1: return "брокер не принимает эту версию протокола MQTT";
    case 2: return "брокер отверг идентификатор клиента";
    case 3: return "брокер сейчас недоступен";
    case 4: return "неверное имя пользователя или пароль";
    case 5: return "нет прав на подключение (имя, пароль или сертификат не приняты)";
    }
    return "отказ с кодом " + std::to_string(code);
}

// Prefix "ttr" and barcode 123456 give "ttr/123456/state".
std::string state_topic(const std::string& prefix, std::uint32_t barcode) {
    return prefix + "/" + std::to_string(barcode) + "/state";
}

std::string availability_topic(const std::string& prefix, std::uint32_t barcode) {
    return prefix + "/" + std::to_string(barcode) + "/availability";
}

// Module topics have a decimal barcode at this level, so "bridge" cannot collide with one.
std::string bridge_topic(const std::string& prefix) { return prefix + "/bridge/availability"; }

std::vector<std::pair<std::string, std::string>> discovery_configs(const MqttOptions& options, const Module& module) {
    // The identifiers and topics are all built on the barcode, so a module without one gets no
    // configs.
    if (!module.barcode) return {};
    const std::string& prefix = options.topic;
    const std::string barcode = std::to_string(*module.barcode);
    const std::string id = "ttr_" + barcode;
    Json device{{"identifiers", Json::array({id})},
                {"name", "ТТР " + barcode},
                {"manufacturer", "ТТР"},
                {"model", "ТТР"},
                {"serial_number", barcode}};
    if (module.firmware_time) device["sw_version"] = utc_date(*module.firmware_time);
    // A failed read leaves "value" out of the register; "None" makes the
    // entity unknown instead of a template error.
    const auto field = [](const Register& reg) {
        // Gives a bare template path, such as value_json.registers.VCC_MV.value for a register of
        // that name, for the callers to wrap in an expression.
        return std::string("value_json.registers.").append(reg.name).append(".value");
    };
    const auto value = [&](const Register& reg) { return "{{ " + field(reg) + " | default(None) }}"; };
    // The supply voltage needs arithmetic, which fails on an undefined value before a default
    // could apply, so its template tests "is defined" first. A reading of 24130 mV becomes 24.13
    // V.
    const std::string supply = field(input_register(ireg::VCC_MV));
    // The key goes into both the unique_id and the config topic: renaming one makes Home Assistant
    // see a new entity, while the old retained config stays on the broker.
    struct Entity {
        const char* component;
        const char* key;
        const char* name;
        Json extra;
    };
    // The channel's payload_on and payload_off are compared with the rendered template text, hence
    // strings. total_increasing lets the error counter fall back to zero without counting as a
    // negative change.
    const Entity entities[] = {
        {"sensor", "temperature", "Температура",
         {{"device_class", "temperature"}, {"unit_of_measurement", "°C"}, {"state_class", "measurement"},
          {"value_template", value(input_register(ireg::INT_TEMP))}}},
        {"sensor", "supply_voltage", "Напряжение питания",
         {{"device_class", "voltage"}, {"unit_of_measurement", "V"}, {"state_class", "measurement"},
          {"value_template", "{{ (" + supply + " / 1000) | round(2) if " + supply + " is defined else None }}"}}},
        {"binary_sensor", "channel", "Канал",
         {{"device_class", "power"}, {"payload_on", "1"}, {"payload_off", "0"}, {"value_template", value(channel_register())}}},
        {"sensor", "modbus_errors", "Ошибки Modbus",
         {{"state_class", "total_increasing"}, {"entity_category", "diagnostic"},
          {"value_template", value(input_register(ireg::MB_ERROR_CNT))}}},
    };
    // Available only while both the watch and the module are.
    const Json availability = Json::array({Json{{"topic", bridge_topic(prefix)}},
                                           Json{{"topic", availability_topic(prefix, *module.barcode)}}});
    std::vector<std::pair<std::string, std::string>> configs;
    for (const Entity& e : entities) {
        Json config{{"name", e.name},
                    {"unique_id", id + "_" + e.key},
                    {"default_entity_id", std::string(e.component) + "." + id + "_" + e.key},
                    {"state_topic", state_topic(prefix, *module.barcode)},
                    {"availability", availability},
                    {"availability_mode", "all"},
                    {"device", device},
                    {"origin", {{"name", "ttr-cli"}, {"sw_version", TTR_VERSION}}}};
        // Zero or less leaves the key out, and the entity's last state then never expires.
        if (options.expire_after_s > 0) config["expire_after"] = options.expire_after_s;
        // Merged last, so a key in extra would replace a common one of the same name.
        for (const auto& [k, v] : e.extra.items()) config[k] = v;
        // For example, PREFIX/sensor/ttr_123456/temperature/config. The dump is compact and keeps
        // Cyrillic as UTF-8; the replace handler substitutes invalid bytes where the default one
        // would throw.
        configs.emplace_back(options.ha_prefix + "/" + e.component + "/" + id + "/" + e.key + "/config",
                             config.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    return configs;
}

}  // namespace ttr::cli::mqtt
