/*
 * Turns watch's output options into a list of sinks and hands them the passes. The constructor
 * checks the options and fills the list; pass() and finish() then walk it in the order it was
 * built. One Module record per bus address lives as long as the Outputs object, so a barcode
 * learnt once serves the later passes. Learning it uses the caller's session, which is why pass()
 * feeds the sinks that need no barcode before it lets identify() read.
 */
#include "cli/outputs.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>

#include "modbus/registers.h"

namespace ttr::cli {

void add_output_options(CLI::App& watch, OutputArgs& args) {
    // Every option of the outputs takes a value and stands in the help's "Передача" group.
    const auto option = [&watch](const char* name, std::string& value, const std::string& description,
                                 const char* type) {
        return watch.add_option(name, value, description)->type_name(type)->group("Передача");
    };
    // Other words are refused while the command line is parsed, so the constructor compares with
    // "influx" alone and treats the rest as text.
    option("--format", args.format, "вывод на stdout: text (по умолчанию) или influx (InfluxDB line protocol)", "ФОРМАТ")
        ->check(CLI::IsMember({"text", "influx"}));
    option("--prom", args.prom, "файл метрик Prometheus (textfile), переписывается после каждого прохода", "ФАЙЛ");
    option("--influx", args.influx.url,
           "писать в InfluxDB: http://HOST:8086/write?db=БАЗА (1.x) или "
           "http://HOST:8086/api/v2/write?org=ОРГ&bucket=БАКЕТ (2.x)",
           "URL");
    option("--influx-token-file", args.influx.token_file,
           std::string("файл с токеном InfluxDB 2.x или ИМЯ:ПАРОЛЬ для 1.x (или переменная окружения ") +
               influx::kTokenVariable + ")",
           "ФАЙЛ");
    option("--mqtt", args.mqtt.url, "брокер MQTT: mqtt://[USER@]HOST[:1883] или mqtts://[USER@]HOST[:8883]", "URL");
    option("--mqtt-topic", args.mqtt.topic, "префикс тем MQTT (ttr): PREFIX/<штрих-код>/state", "ПРЕФИКС");
    option("--mqtt-password-file", args.mqtt.password_file,
           std::string("файл с паролем MQTT (или переменная окружения ") + mqtt::kPasswordVariable + ")", "ФАЙЛ");
    option("--mqtt-cafile", args.mqtt.cafile,
           "сертификат центра, подписавшего сертификат брокера (PEM; без него — системное хранилище)", "ФАЙЛ");
    option("--mqtt-cert", args.mqtt.certfile, "сертификат клиента для брокера (PEM), вместе с --mqtt-key", "ФАЙЛ");
    option("--mqtt-key", args.mqtt.keyfile, "закрытый ключ сертификата клиента (PEM)", "ФАЙЛ");
    option("--mqtt-key-pass-file", args.mqtt.key_pass_file,
           std::string("файл с паролем ключа клиента (или переменная окружения ") + mqtt::kKeyPassVariable + ")",
           "ФАЙЛ");
    watch.add_flag("--ha-discovery", args.mqtt.ha_discovery, "конфигурации MQTT discovery для Home Assistant")
        ->group("Передача");
    option("--ha-prefix", args.mqtt.ha_prefix, "префикс discovery Home Assistant (homeassistant)", "ПРЕФИКС");
}

void refuse_missing_output(const std::string& option, const std::string& without) {
    throw Failure(kExitUsage, option + ": эта сборка ttr-cli без " + without +
                                  "; передавайте значения через --format influx или --prom, либо запустите ttr-cli для Linux");
}

// One good reading is enough; a pass with no readings counts as silent. Outputs::pass() relies on
// this before it spends reads on the barcode.
bool Pass::answered() const {
    return std::any_of(readings.begin(), readings.end(), [](const device::Reading& r) { return r.ok(); });
}

Json pass_json(const Pass& pass, const Module* module) {
    Json registers = Json::object();
    for (const device::Reading& r : pass.readings) {
        Json v = reading_result_json(r);
        v["reply_time_ms"] = reply_time_json(r.exchange);
        // Keyed by the register's name, so two readings under one name would leave only the later
        // one.
        registers[std::string(r.reg->name)] = v;
    }
    Json j{{"time", pass.time}, {"pass", pass.number}, {"duration_ms", pass.duration_ms}, {"registers", registers}};
    if (module) {
        j["address"] = module->address;
        j["barcode"] = module->barcode ? Json(*module->barcode) : Json(nullptr);
    }
    return j;
}

Outputs::Outputs(const Context& ctx, const OutputArgs& args, double longest_pass_s, bool several)
    : name_modules_(several) {
    port_ = ctx.target().port;
    // One sink at most takes stdout, since two formats mixed there could not be parsed. With both
    // --format influx and the JSON option given, the InfluxDB lines win.
    if (args.format == "influx") {
        sinks_.push_back(make_influx_sink(ctx.io.out));
        owns_stdout_ = true;
    } else if (ctx.options.json) {
        sinks_.push_back(make_json_sink(ctx.io.out, several));
        owns_stdout_ = true;
    }
    if (!args.prom.empty()) sinks_.push_back(make_prom_sink(args.prom, ctx.io.err));
    if (!args.influx.url.empty()) {
        sinks_.push_back(make_influx_http_sink(args.influx, ctx.io.err));
    } else if (!args.influx.token_file.empty()) {
        // A token file without a URL would otherwise be ignored silently; the same holds for
        // --ha-discovery without --mqtt below.
        throw Failure(kExitUsage, "--influx-token-file: нужен и --influx");
    }
    if (!args.mqtt.url.empty()) {
        // A copy, because args is const and the expiry is derived here. With a longest pass of
        // 10.5 s it is ceil(31.5) + 30 = 62 s.
        MqttOptions mqtt = args.mqtt;
        // Three passes missed, and half a minute for the broker's own delays.
        mqtt.expire_after_s = static_cast<int>(std::ceil(3 * longest_pass_s)) + 30;
        sinks_.push_back(make_mqtt_sink(mqtt, ctx.io.err));
    } else if (args.mqtt.ha_discovery) {
        throw Failure(kExitUsage, "--ha-discovery: нужен и --mqtt");
    }
    // Starts from `several` and can only turn on: a single sink that needs the barcode is enough
    // for identify() to read it.
    for (const auto& sink : sinks_) name_modules_ = name_modules_ || sink->needs_barcode();
}

// Finds the record of the session's address or creates it with the barcode still empty. References
// into a std::map survive later insertions, so pass() may keep its own while identify() calls this
// again.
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
    // A known barcode marks the module as done, so calling this repeatedly costs no further bus
    // reads.
    if (!name_modules_ || m.barcode) return;
    const device::Reading32 barcode = session.read32(ireg::BARCODE_LO, ireg::BARCODE_HI);
    // Nothing is stored on a failed read, so the next call tries again. The firmware time is asked
    // for only after the barcode has arrived.
    if (!barcode.value) return;
    m.barcode = barcode.value;
    m.firmware_time = session.read32(ireg::FW_TIME_LO, ireg::FW_TIME_HI).value;
}

void Outputs::pass(device::Session& session, const Pass& pass) {
    Module& m = module(session);
    // What needs no barcode first: a port lost while it is asked for takes
    // nothing of this pass from them.
    for (const auto& sink : sinks_) {
        if (!sink->needs_barcode()) sink->pass(m, pass);
    }
    // A silent module is not asked for more, which would only add waiting to the pass. Whether a
    // barcode is wanted at all is decided in identify().
    if (!m.barcode && pass.answered()) identify(session);
    // `m` refers to the stored record, so a barcode learnt just above is already in this pass.
    // When that read failed, these sinks are still called, with the barcode empty.
    for (const auto& sink : sinks_) {
        if (sink->needs_barcode()) sink->pass(m, pass);
    }
}

std::optional<std::uint32_t> Outputs::barcode(int address) const {
    // Looks up without module(), so asking about an address creates no record. An address not seen
    // yet and a barcode not learnt yet both give an empty result.
    const auto at = modules_.find(address);
    return at == modules_.end() ? std::nullopt : at->second.barcode;
}

std::string Outputs::finish(Json& summary) {
    std::string text;
    // The texts are joined with nothing between them, so each sink has to bring its own line ends.
    for (const auto& sink : sinks_) text += sink->finish(summary);
    return text;
}

}  // namespace ttr::cli
