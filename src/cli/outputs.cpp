#include "cli/outputs.h"

#include <CLI/CLI.hpp>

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
    watch.add_option("--mqtt", args.mqtt.url, "брокер MQTT: mqtt://[USER@]HOST[:1883] или mqtts://[USER@]HOST[:8883]")
        ->type_name("URL")
        ->group("Передача");
    watch.add_option("--mqtt-topic", args.mqtt.topic, "префикс тем MQTT (ttr): PREFIX/<штрих-код>/state")
        ->type_name("ПРЕФИКС")
        ->group("Передача");
    watch.add_option("--mqtt-password-file", args.mqtt.password_file,
                     "файл с паролем MQTT (или переменная окружения TTR_MQTT_PASSWORD)")
        ->type_name("ФАЙЛ")
        ->group("Передача");
    watch.add_flag("--ha-discovery", args.mqtt.ha_discovery, "конфигурации MQTT discovery для Home Assistant")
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

Outputs::Outputs(const Context& ctx, const OutputArgs& args) {
    const device::Target target = ctx.target();
    module_.port = target.port;
    module_.address = target.address;
    if (args.format == "influx") {
        sinks_.push_back(make_influx_sink(ctx.io.out));
        owns_stdout_ = true;
    }
    if (!args.prom.empty()) sinks_.push_back(make_prom_sink(args.prom));
    if (!args.mqtt.url.empty()) {
        sinks_.push_back(make_mqtt_sink(args.mqtt, ctx.io.err));
    } else if (args.mqtt.ha_discovery) {
        throw Failure(kExitUsage, "--ha-discovery: нужен и --mqtt");
    }
}

void Outputs::identify(device::Session& session) {
    if (sinks_.empty() || module_.barcode) return;
    const device::Reading32 barcode = session.read32(ireg::BARCODE_LO, ireg::BARCODE_HI);
    if (!barcode.value) return;
    module_.barcode = barcode.value;
    module_.firmware_time = session.read32(ireg::FW_TIME_LO, ireg::FW_TIME_HI).value;
}

void Outputs::pass(device::Session& session, const Json& pass) {
    if (sinks_.empty()) return;
    // A module that was silent at the start is asked again once it answers.
    if (!module_.barcode && module_answered(pass)) identify(session);
    Json object = pass;
    if (!object.contains("address")) object["address"] = module_.address;
    if (!object.contains("barcode")) {
        object["barcode"] = module_.barcode ? Json(*module_.barcode) : Json(nullptr);
    }
    for (const auto& sink : sinks_) sink->pass(module_, object);
}

std::string Outputs::finish(Json& summary) {
    std::string text;
    for (const auto& sink : sinks_) text += sink->finish(summary);
    return text;
}

}  // namespace ttr::cli
