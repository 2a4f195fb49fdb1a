// The Prometheus text format for node_exporter's textfile collector,
// rewritten after each pass: written beside the file, then renamed over it,
// so that the collector never reads half a file. One metric per quantity in
// base units with the unit in its name; every module's series carry port,
// address and barcode; the counters are there from 0.
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <tuple>

#include "cli/sink.h"
#include "device/session.h"
#include "modbus/registers.h"
#include "paths/utf8_path.h"

namespace ttr::cli {

namespace {

// A label value: backslash, double quote and line break escaped.
std::string label(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

std::string number(double value) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("NaN");
}

// Each live register as its own metric: the name, its type, the factor from
// the register's unit to the base unit, the help text.
struct Quantity {
    std::string_view reg;
    const char* metric;
    const char* type;
    double scale;
    const char* help;
};
constexpr Quantity kQuantities[] = {
    {"INT_TEMP", "ttr_temperature_celsius", "gauge", 1, "Температура реле, °C"},
    {"INT_TEMP_OFF", "ttr_protection_off_temperature_celsius", "gauge", 1, "Температура отключения защиты, °C"},
    {"INT_TEMP_ON", "ttr_protection_on_temperature_celsius", "gauge", 1, "Температура включения после защиты, °C"},
    {"VCC_MV", "ttr_supply_voltage_volts", "gauge", 0.001, "Напряжение питания, В"},
    {"INPUT", "ttr_channel_on", "gauge", 1, "Силовой канал: 1 открыт, 0 закрыт"},
    {"SYS_STATUS", "ttr_system_status_mask", "gauge", 1, "Маска внутреннего состояния (SYS_STATUS), число"},
    {"FUNC_STATUS", "ttr_power_status_mask", "gauge", 1, "Маска состояния питания (FUNC_STATUS), число"},
    {"MB_LAST_ERROR", "ttr_modbus_last_error_code", "gauge", 1, "Код последней ошибки Modbus устройства"},
    {"MB_ERROR_CNT", "ttr_modbus_errors_total", "counter", 1, "Счетчик ошибок Modbus самого устройства"},
    {"NHWD_TIMEOUT_S", "ttr_watchdog_timeout_seconds", "gauge", 1, "Время сторожа связи (NHWD_TIMEOUT_S), с"},
    {"NHWD_SAFE_STATE", "ttr_watchdog_safe_state", "gauge", 1, "Безопасное состояние канала по сторожу (код)"},
    {"DO_MODE", "ttr_output_mode", "gauge", 1, "Режим выхода (DO_MODE, код)"},
    {"CMD", "ttr_command", "gauge", 1, "Регистр команды (CMD, код)"},
};

// The reply time's histogram buckets, seconds: from a 115200-baud reply to
// a gateway's slowest.
constexpr double kBuckets[] = {0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2};

// Every way a read can fail, each counter shown from 0.
std::vector<std::string> failure_causes() {
    std::vector<std::string> causes;
    for (int k = static_cast<int>(ReplyKind::Exception); k <= static_cast<int>(ReplyKind::EchoOnly); ++k) {
        causes.emplace_back(device::cause_key(static_cast<ReplyKind>(k)));
    }
    return causes;
}

// What the file says of one module: its last pass and its counters since
// the watch began.
struct ModuleMetrics {
    std::string labels;  // port="/dev/ttyUSB0",address="1",barcode="123456"
    std::map<std::string, double, std::less<>> values;  // register -> value of the last pass, in base units
    bool up = false;
    double last_pass_s = 0;
    double pass_s = 0;
    long long passes = 0;
    long long reads = 0;
    std::map<std::string, long long> failed;  // cause -> count
    double reply_sum_s = 0;
    long long reply_count = 0;
    std::vector<long long> buckets = std::vector<long long>(std::size(kBuckets), 0);
};

class PromSink : public Sink {
public:
    PromSink(std::string path, std::ostream& err) : path_(std::move(path)), err_(err), causes_(failure_causes()) {
        const auto dir = utf8_path(path_).parent_path();
        std::error_code ec;
        if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) {
            throw Failure(kExitUsage, "--prom: нет каталога " + path_utf8(dir));
        }
    }

    void pass(const Module& module, const Pass& pass) override {
        ModuleMetrics& m = modules_[{module.port, module.address}];
        if (m.passes == 0) {
            for (const auto& cause : causes_) m.failed[cause] = 0;
        }
        m.labels = "port=\"" + label(module.port) + "\",address=\"" + std::to_string(module.address) + "\",barcode=\"" +
                   (module.barcode ? std::to_string(*module.barcode) : std::string()) + "\"";
        m.values.clear();
        m.up = pass.answered();
        if (const auto ns = unix_nanoseconds(pass.time)) m.last_pass_s = *ns / 1e9;
        m.pass_s = pass.duration_ms / 1000;
        ++m.passes;
        for (const device::Reading& r : pass.readings) {
            ++m.reads;
            if (r.ok()) {
                m.values[std::string(r.reg->name)] = device::value_of(*r.reg, r.raw());
            } else {
                ++m.failed[std::string(device::cause_key(r.exchange.check.kind))];
            }
            if (r.exchange.reply_time) {
                const double s = r.exchange.reply_time->count() / 1000.0 / 1000.0;
                m.reply_sum_s += s;
                ++m.reply_count;
                for (std::size_t b = 0; b < std::size(kBuckets); ++b) m.buckets[b] += s <= kBuckets[b];
            }
        }
        write();
    }

    // The file stays, saying that no module is up: a collector that still
    // serves it shows the watch gone rather than its last values as current.
    std::string finish(Json& summary) override {
        for (auto& [key, m] : modules_) {
            m.up = false;
            m.values.clear();
        }
        if (!modules_.empty()) write();
        summary["prom"] = {{"write_failures", failures_}};
        return failures_ > 0 ? "; Prometheus: не записано " + std::to_string(failures_) : std::string();
    }

private:
    std::string text() const {
        std::string text;
        const auto family = [&](const std::string& name, const char* type, const char* help) {
            text += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
        };
        const auto each = [&](const std::string& name, const auto& value_of) {
            for (const auto& [key, m] : modules_) text += name + "{" + m.labels + "} " + value_of(m) + "\n";
        };
        for (const Quantity& q : kQuantities) {
            family(q.metric, q.type, q.help);
            for (const auto& [key, m] : modules_) {
                // A failed read has no sample rather than an old value.
                if (const auto v = m.values.find(q.reg); v != m.values.end()) {
                    text += std::string(q.metric) + "{" + m.labels + "} " + number(v->second * q.scale) + "\n";
                }
            }
        }
        family("ttr_up", "gauge", "1, если модуль ответил хотя бы на одно чтение последнего прохода; 0 по окончании опроса");
        each("ttr_up", [](const ModuleMetrics& m) { return std::string(m.up ? "1" : "0"); });
        family("ttr_last_pass_timestamp_seconds", "gauge", "Время последнего прохода модуля, секунды с 1970 года");
        each("ttr_last_pass_timestamp_seconds", [](const ModuleMetrics& m) { return number(m.last_pass_s); });
        family("ttr_pass_duration_seconds", "gauge", "Длительность последнего прохода модуля, с");
        each("ttr_pass_duration_seconds", [](const ModuleMetrics& m) { return number(m.pass_s); });
        family("ttr_passes_total", "counter", "Проходы опроса с начала работы");
        each("ttr_passes_total", [](const ModuleMetrics& m) { return std::to_string(m.passes); });
        family("ttr_reads_total", "counter", "Чтения регистров с начала работы");
        each("ttr_reads_total", [](const ModuleMetrics& m) { return std::to_string(m.reads); });
        family("ttr_failed_reads_total", "counter", "Чтения без верного ответа, по причине");
        for (const auto& [key, m] : modules_) {
            for (const auto& [cause, count] : m.failed) {
                text += "ttr_failed_reads_total{" + m.labels + ",cause=\"" + label(cause) + "\"} " +
                        std::to_string(count) + "\n";
            }
        }
        family("ttr_reply_time_seconds", "histogram", "Время ответа: от последнего байта запроса до последнего байта ответа, с");
        for (const auto& [key, m] : modules_) {
            for (std::size_t b = 0; b < std::size(kBuckets); ++b) {
                text += "ttr_reply_time_seconds_bucket{" + m.labels + ",le=\"" + number(kBuckets[b]) + "\"} " +
                        std::to_string(m.buckets[b]) + "\n";
            }
            text += "ttr_reply_time_seconds_bucket{" + m.labels + ",le=\"+Inf\"} " + std::to_string(m.reply_count) + "\n";
            text += "ttr_reply_time_seconds_sum{" + m.labels + "} " + number(m.reply_sum_s) + "\n";
            text += "ttr_reply_time_seconds_count{" + m.labels + "} " + std::to_string(m.reply_count) + "\n";
        }
        family("ttr_textfile_write_failures_total", "counter", "Неудачные записи этого файла с начала работы");
        text += "ttr_textfile_write_failures_total " + std::to_string(failures_) + "\n";
        return text;
    }

    // A file that cannot be written is said once, and again when it can be:
    // the watch and the other outputs go on meanwhile.
    void write() {
        const std::string error = try_write(text());
        if (error.empty()) {
            if (failing_) err_ << "✅ Prometheus: файл " << path_ << " снова записывается" << std::endl;
            failing_ = false;
            return;
        }
        ++failures_;
        if (!failing_) err_ << "⚠️ Prometheus: " << error << "; опрос продолжается" << std::endl;
        failing_ = true;
    }

    std::string try_write(const std::string& text) const {
        // Not ending in .prom, so the collector skips it while it is written.
        const std::string beside = path_ + ".tmp";
        {
            std::ofstream out(utf8_path(beside), std::ios::binary | std::ios::trunc);
            out << text;
            out.flush();
            if (!out) return "не удалось записать файл " + beside;
        }
        std::error_code ec;
        std::filesystem::rename(utf8_path(beside), utf8_path(path_), ec);
        if (ec) {
            std::filesystem::remove(utf8_path(beside), ec);
            return "не удалось заменить файл " + path_ + ": " + ec.message();
        }
        return {};
    }

    std::string path_;
    std::ostream& err_;
    const std::vector<std::string> causes_;
    std::map<std::tuple<std::string, int>, ModuleMetrics> modules_;  // by (port, address)
    long long failures_ = 0;
    bool failing_ = false;
};

}  // namespace

std::unique_ptr<Sink> make_prom_sink(const std::string& path, std::ostream& err) {
    return std::make_unique<PromSink>(path, err);
}

}  // namespace ttr::cli
