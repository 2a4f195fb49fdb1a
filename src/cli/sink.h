// The outputs of watch (its JSON lines, InfluxDB line protocol, Prometheus
// textfile, MQTT): sinks fed each pass as the device layer read it. They
// never talk to the bus themselves, so one process owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One pass of one module: each live register's read with its value or the
// cause of its failure and its reply time.
struct Pass {
    std::string time;  // local, "2024-05-01T12:00:00.123+03:00"
    int number = 0;    // of the watch's passes
    double duration_ms = 0;
    std::vector<device::Reading> readings;
    // At least one valid reply: the module is there.
    bool answered() const;
};

// watch's JSON object of a pass: "time", "pass", "duration_ms" and
// "registers" (each with "raw", "value" and "text", or "error" and "cause",
// and "reply_time_ms"); with `module`, its "address" and "barcode" (null
// while unknown) after them.
Json pass_json(const Pass& pass, const Module* module = nullptr);

class Sink {
public:
    virtual ~Sink() = default;
    // One pass of one module. Throws Failure only when the output can never
    // go on (a broker that refused the client); what may mend itself (a
    // full disk, a broker away) is said and counted.
    virtual void pass(const Module& module, const Pass& pass) = 0;
    // The output names the module by its barcode, which watch then learns.
    virtual bool needs_barcode() const { return true; }
    // After the last pass: adds its own keys to the summary object and
    // returns its part of the human summary ("" for none).
    virtual std::string finish(Json& /*summary*/) { return {}; }
};

// "2024-05-01T12:00:00.123+03:00" (watch's pass time) as nanoseconds since
// 1970; empty when it does not read as one.
std::optional<long long> unix_nanoseconds(std::string_view iso);

// A pass in InfluxDB line protocol: measurement ttr, tags address, barcode
// and port, a field per register that answered, and the status fields up,
// failed_reads and pass_duration_ms.
std::string influx_line(const Module& module, const Pass& pass);
// stdout in JSON, an object per pass (pass_json), tagged with the module
// when `several` modules share the lines.
std::unique_ptr<Sink> make_json_sink(std::ostream& out, bool several);
// stdout in InfluxDB line protocol, a line per pass.
std::unique_ptr<Sink> make_influx_sink(std::ostream& out);

namespace influx {
// The token's variable when no --influx-token-file is given.
inline constexpr const char* kTokenVariable = "TTR_INFLUX_TOKEN";
}  // namespace influx

struct InfluxOptions {
    // http[s]://HOST:8086/write?db=DB (1.x) or /api/v2/write?org=ORG&bucket=BUCKET (2.x)
    std::string url;
    std::string token_file;
    std::size_t queue_bound = 10'000;  // lines kept while the database is away
};
// Posts the lines, batched, from a thread of its own. Refuses (Failure,
// usage) a URL it cannot use, or a build without libcurl. A database that
// refuses the token (or does not exist) ends the watch: the next pass throws
// Failure (kExitService).
std::unique_ptr<Sink> make_influx_http_sink(const InfluxOptions& options, std::ostream& err);
// The Prometheus text format, rewritten atomically after each pass; a file
// that cannot be written is said on `err` once per change, never fatal.
std::unique_ptr<Sink> make_prom_sink(const std::string& path, std::ostream& err);

namespace mqtt {
// The password's variable when no --mqtt-password-file is given.
inline constexpr const char* kPasswordVariable = "TTR_MQTT_PASSWORD";
// The client key's pass phrase when no --mqtt-key-pass-file is given.
inline constexpr const char* kKeyPassVariable = "TTR_MQTT_KEY_PASS";
}  // namespace mqtt

struct MqttOptions {
    std::string url;               // mqtt://[USER@]HOST[:PORT] or mqtts://
    std::string topic = "ttr";     // PREFIX of PREFIX/<barcode>/state
    std::string password_file;
    bool ha_discovery = false;
    std::string ha_prefix = "homeassistant";
    // TLS: the CA that signed the broker's certificate (else the system's
    // store), the client's own certificate and key, the key's pass phrase.
    std::string cafile, certfile, keyfile, key_pass_file;
    // Home Assistant's expire_after: a value older than this is unavailable
    // (0: none). Set by watch from its interval.
    int expire_after_s = 0;
    std::size_t queue_bound = 10'000;  // passes kept while the broker is away
};
// Refuses (Failure, usage) a URL or TLS files it cannot use, or a build
// without MQTT. A broker that refuses the client ends the watch later: the
// next pass throws Failure (kExitService) with the broker's reason.
std::unique_ptr<Sink> make_mqtt_sink(const MqttOptions& options, std::ostream& err);

// A build without the library behind an output (the Windows one) refuses
// `option` (Failure, usage), saying what it lacks (`without`) and what it
// offers instead.
[[noreturn]] void refuse_missing_output(const std::string& option, const std::string& without);

}  // namespace ttr::cli
