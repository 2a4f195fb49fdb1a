// The plant outputs of watch (InfluxDB line protocol, Prometheus textfile,
// MQTT): sinks fed the pass objects that `watch --json` prints. They never
// talk to the bus themselves, so one process owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/context.h"

namespace ttr::cli {

// The module a pass is of. The barcode is learnt once the module answers;
// until then it is empty.
struct Module {
    std::string port;
    int address = 1;
    std::optional<std::uint32_t> barcode;
    std::optional<std::uint32_t> firmware_time;
};

class Sink {
public:
    virtual ~Sink() = default;
    // One pass of one module: watch's JSON object with "address" and
    // "barcode" (null while unknown) added. Throws Failure when the output
    // cannot go on (a file that cannot be written).
    virtual void pass(const Module& module, const Json& pass) = 0;
    // After the last pass: adds its own keys to the summary object and
    // returns its part of the human summary ("" for none).
    virtual std::string finish(Json& /*summary*/) { return {}; }
};

// True when a pass had at least one valid reply: the module is there.
bool module_answered(const Json& pass);

// "2024-05-01T12:00:00.123+03:00" (watch's pass time) as nanoseconds since
// 1970; empty when it does not read as one.
std::optional<long long> unix_nanoseconds(std::string_view iso);

// stdout in InfluxDB line protocol, a line per pass.
std::unique_ptr<Sink> make_influx_sink(std::ostream& out);
// The Prometheus text format, rewritten atomically after each pass.
std::unique_ptr<Sink> make_prom_sink(const std::string& path);

struct MqttOptions {
    std::string url;               // mqtt://[USER@]HOST[:PORT] or mqtts://
    std::string topic = "ttr";     // PREFIX of PREFIX/<barcode>/state
    std::string password_file;
    bool ha_discovery = false;
};
// Refuses (Failure, usage) a URL it cannot use, or a build without MQTT.
std::unique_ptr<Sink> make_mqtt_sink(const MqttOptions& options, std::ostream& err);

}  // namespace ttr::cli
