// InfluxDB line protocol, a line per module and pass, on stdout (for
// Telegraf's execd input or a file to import) and for --influx's posts:
//   ttr,address=1,barcode=123456,port=/dev/ttyUSB0 INT_TEMP=25i,VCC_MV=12000i,up=1i,failed_reads=0i,pass_duration_ms=41.2 1714554000123000000
// A failed read is left out of it (a gap in its series); the status fields
// are always there.
#include <charconv>
#include <chrono>
#include <ostream>

#include "cli/sink.h"
#include "device/catalog.h"

namespace ttr::cli {

namespace {

// Tag keys, tag values and field keys: commas, equals signs and spaces are
// escaped; a line cannot hold a line break, so none passes. A backslash is
// kept as it is (InfluxDB 1.x stores a doubled one doubled), but a trailing
// one would escape the separator after it, and no spelling of it passes
// every InfluxDB: it is written "%5C".
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n' || c == '\r') continue;
        if (c == ',' || c == '=' || c == ' ') out += '\\';
        out += c;
    }
    std::size_t trailing = 0;
    while (trailing < out.size() && out[out.size() - 1 - trailing] == '\\') ++trailing;
    if (trailing % 2 == 1) {
        out.pop_back();
        out += "%5C";
    }
    return out;
}

bool number_at(std::string_view text, std::size_t pos, std::size_t len, int& value) {
    if (pos + len > text.size()) return false;
    const char* first = text.data() + pos;
    const auto [end, ec] = std::from_chars(first, first + len, value);
    return ec == std::errc() && end == first + len;
}

}  // namespace

// "2024-05-01T12:00:00.123+03:00" (or "...Z") as nanoseconds since 1970.
std::optional<long long> unix_nanoseconds(std::string_view iso) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    if (!number_at(iso, 0, 4, y) || !number_at(iso, 5, 2, mo) || !number_at(iso, 8, 2, d) ||
        !number_at(iso, 11, 2, h) || !number_at(iso, 14, 2, mi) || !number_at(iso, 17, 2, s) ||
        !number_at(iso, 20, 3, ms) || iso.size() < 24) {
        return std::nullopt;
    }
    long long offset_s = 0;
    if (iso[23] == '+' || iso[23] == '-') {
        int oh = 0, om = 0;
        if (!number_at(iso, 24, 2, oh) || !number_at(iso, 27, 2, om)) return std::nullopt;
        offset_s = (iso[23] == '-' ? -1 : 1) * (oh * 3600LL + om * 60LL);
    } else if (iso[23] != 'Z') {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!date.ok()) return std::nullopt;
    const long long seconds = sys_days{date}.time_since_epoch().count() * 86400LL + h * 3600LL + mi * 60LL + s - offset_s;
    return seconds * 1'000'000'000LL + ms * 1'000'000LL;
}

std::string influx_line(const Module& module, const Pass& pass) {
    std::string fields;
    long long failed = 0;
    for (const device::Reading& r : pass.readings) {
        if (!r.ok()) {
            ++failed;
            continue;
        }
        fields += escaped(r.reg->name) + "=" + std::to_string(device::value_of(*r.reg, r.raw())) + "i,";
    }
    fields += std::string("up=") + (pass.answered() ? "1i" : "0i") + ",failed_reads=" + std::to_string(failed) + "i";
    {
        // Always with a decimal point: a float field from the first line on.
        char text[32];
        const auto [end, ec] = std::to_chars(text, text + sizeof text, pass.duration_ms, std::chars_format::fixed, 3);
        if (ec == std::errc()) fields += ",pass_duration_ms=" + std::string(text, end);
    }
    // Tags in key order, as InfluxDB sorts them itself.
    std::string line = "ttr,address=" + std::to_string(module.address);
    if (module.barcode) line += ",barcode=" + std::to_string(*module.barcode);
    if (!module.port.empty()) line += ",port=" + escaped(module.port);
    line += ' ' + fields;
    if (const auto ns = unix_nanoseconds(pass.time)) line += ' ' + std::to_string(*ns);
    return line;
}

namespace {

class InfluxSink : public Sink {
public:
    explicit InfluxSink(std::ostream& out) : out_(out) {}

    void pass(const Module& module, const Pass& pass) override {
        out_ << influx_line(module, pass) << std::endl;  // Telegraf reads line by line
    }

private:
    std::ostream& out_;
};

class JsonSink : public Sink {
public:
    JsonSink(std::ostream& out, bool several) : out_(out), several_(several) {}

    void pass(const Module& module, const Pass& pass) override {
        out_ << pass_json(pass, several_ ? &module : nullptr).dump(-1, ' ', false, Json::error_handler_t::replace)
             << std::endl;
    }
    // One module's lines name none: they are the module's of --address.
    bool needs_barcode() const override { return several_; }

private:
    std::ostream& out_;
    bool several_;
};

}  // namespace

std::unique_ptr<Sink> make_influx_sink(std::ostream& out) { return std::make_unique<InfluxSink>(out); }

std::unique_ptr<Sink> make_json_sink(std::ostream& out, bool several) {
    return std::make_unique<JsonSink>(out, several);
}

}  // namespace ttr::cli
