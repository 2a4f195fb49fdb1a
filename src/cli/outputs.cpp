#include "cli/outputs.h"

#include <CLI/CLI.hpp>

#include <cmath>

#include "modbus/registers.h"

namespace ttr::cli {

void add_output_options(CLI::App& watch, OutputArgs& args) {
    watch.add_option("--format", args.format, "вывод на stdout: text (по умолчанию) или influx (InfluxDB line protocol)")
        ->type_name("ФОРМАТ")
        ->check(CLI::IsMember({"text", "influx"}))
        ->group("Передача");
    watch.add_option("--prom", args.prom, "файл метрик Prometheus (textfile), переписывается после каждого прохода")
        ->type_name("ФАЙЛ")
        ->group("Передача");
    watch.add_option("--influx", args.influx.url,
                     "писать в InfluxDB: http://HOST:8086/write?db=БАЗА (1.x) или "
                     "http://HOST:8086/api/v2/write?org=ОРГ&bucket=БАКЕТ (2.x)")
        ->type_name("URL")
        ->group("Передача");
    watch.add_option("--influx-token-file", args.influx.token_file,
                     std::string("файл с токеном InfluxDB 2.x или ИМЯ:ПАРОЛЬ для 1.x (или переменная окружения ") +
                         influx::kTokenVariable + ")")
        ->type_name("ФАЙЛ")
        ->group("Передача");
    watch.add_option("--mqtt", args.mqtt.url, "брокер MQTT: mqtt://[USER@]HOST[:1883] или mqtts://[USER@]HOST[:8883]")
        ->type_name("URL")
        ->group("Передача");
    watch.add_option("--mqtt-topic", args.mqtt.topic, "префикс тем MQTT (ttr): PREFIX/<штрих-код>/state")
        ->type_name("ПРЕФИКС")
        ->group("Передача");
    watch.add_option("--mqtt-password-file", args.mqtt.password_file,
                     std::string("файл с паролем MQTT (или переменная окружения ") + mqtt::kPasswordVariable + ")")
        ->type_name("ФАЙЛ")
        ->group("Передача");
    watch.add_option("--mqtt-cafile", args.mqtt.cafile,
                     "сертификат центра, подписавшего сертификат брокера (PEM; без него — системное хранилище)")
        ->type_name("ФАЙЛ")
        ->group("Передача");
    watch.add_option("--mqtt-cert", args.mqtt.certfile, "сертификат клиента для брокера (PEM), вместе с --mqtt-key")
        ->type_name("ФАЙЛ")
        ->group("Передача");
    watch.add_option("--mqtt-key", args.mqtt.keyfile, "закрытый ключ сертификата клиента (PEM)")
        ->type_name("ФАЙЛ")
        ->group("Передача");
    watch.add_option("--mqtt-key-pass-file", args.mqtt.key_pass_file,
                     std::string("файл с паролем ключа клиента (или переменная окружения ") + mqtt::kKeyPassVariable + ")")
        ->type_name("ФАЙЛ")
        ->group("Передача");
    watch.add_flag("--ha-discovery", args.mqtt.ha_discovery, "конфигурации MQTT discovery для Home Assistant")
        ->group("Передача");
    watch.add_option("--ha-prefix", args.mqtt.ha_prefix, "префикс discovery Home Assistant (homeassistant)")
        ->type_name("ПРЕФИКС")
        ->group("Передача");
}

bool module_answered(const Json& pass) {
    const auto registers = pass.find("registers");
    if (registers == pass.end()) return false;
    for (const auto& [name, reg] : registers->items()) {
        if (reg.contains("value")) return true;
    }
    return false;
}

Outputs::Outputs(const Context& ctx, const OutputArgs& args, double longest_pass_s) {
    port_ = ctx.target().port;
    if (args.format == "influx") {
        sinks_.push_back(make_influx_sink(ctx.io.out));
        owns_stdout_ = true;
    }
    if (!args.prom.empty()) sinks_.push_back(make_prom_sink(args.prom, ctx.io.err));
    if (!args.influx.url.empty()) {
        sinks_.push_back(make_influx_http_sink(args.influx, ctx.io.err));
    } else if (!args.influx.token_file.empty()) {
        throw Failure(kExitUsage, "--influx-token-file: нужен и --influx");
    }
    if (!args.mqtt.url.empty()) {
        MqttOptions mqtt = args.mqtt;
        // Three passes missed, and half a minute for the broker's own delays.
        mqtt.expire_after_s = static_cast<int>(std::ceil(3 * longest_pass_s)) + 30;
        sinks_.push_back(make_mqtt_sink(mqtt, ctx.io.err));
    } else if (args.mqtt.ha_discovery) {
        throw Failure(kExitUsage, "--ha-discovery: нужен и --mqtt");
    }
}

Module& Outputs::module(const device::Session& session) {
    const int address = session.target().address;
    const auto [at, added] = modules_.try_emplace(address);
    if (added) {
        at->second.port = port_;
        at->second.address = address;
    }
    return at->second;
}

void Outputs::identify(device::Session& session) {
    Module& m = module(session);
    if ((sinks_.empty() && !name_modules_) || m.barcode) return;
    const device::Reading32 barcode = session.read32(ireg::BARCODE_LO, ireg::BARCODE_HI);
    if (!barcode.value) return;
    m.barcode = barcode.value;
    m.firmware_time = session.read32(ireg::FW_TIME_LO, ireg::FW_TIME_HI).value;
}

Json Outputs::tagged(device::Session& session, const Json& pass) {
    if (sinks_.empty() && !name_modules_) return pass;
    Module& m = module(session);
    Json object = pass;
    if (!object.contains("address")) object["address"] = m.address;
    if (!object.contains("barcode")) {
        if (!m.barcode && module_answered(pass)) identify(session);
        object["barcode"] = m.barcode ? Json(*m.barcode) : Json(nullptr);
    }
    return object;
}

void Outputs::pass(device::Session& session, const Json& pass) {
    if (sinks_.empty()) return;
    const Json object = tagged(session, pass);
    const Module& m = module(session);
    for (const auto& sink : sinks_) sink->pass(m, object);
}

std::optional<std::uint32_t> Outputs::barcode(int address) const {
    const auto at = modules_.find(address);
    return at == modules_.end() ? std::nullopt : at->second.barcode;
}

std::string Outputs::finish(Json& summary) {
    std::string text;
    for (const auto& sink : sinks_) text += sink->finish(summary);
    return text;
}

}  // namespace ttr::cli
