// The Prometheus text format for node_exporter's textfile collector,
// rewritten after each pass: written beside the file, then renamed over it,
// so that the collector never reads half a file.
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "cli/sink.h"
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

// What the file says of one module: its last pass and its counters since
// the watch began.
struct ModuleMetrics {
    std::string labels;  // address="1",barcode="123456"
    std::map<std::string, long long> values;  // register -> value of the last pass
    bool up = false;
    double last_pass_s = 0;
    long long passes = 0;
    long long reads = 0;
    std::map<std::string, long long> failed;  // cause -> count
    double reply_sum_s = 0;
    long long reply_count = 0;
};

class PromSink : public Sink {
public:
    explicit PromSink(std::string path) : path_(std::move(path)) {
        const auto dir = utf8_path(path_).parent_path();
        std::error_code ec;
        if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) {
            throw Failure(kExitUsage, "--prom: нет каталога " + path_utf8(dir));
        }
    }

    void pass(const Module& module, const Json& pass) override {
        ModuleMetrics& m = modules_[{module.port, module.address}];
        m.labels = "address=\"" + std::to_string(module.address) + "\",barcode=\"" +
                   (module.barcode ? std::to_string(*module.barcode) : std::string()) + "\"";
        m.values.clear();
        m.up = module_answered(pass);
        if (const auto ns = unix_nanoseconds(pass.value("time", std::string()))) m.last_pass_s = *ns / 1e9;
        ++m.passes;
        for (const auto& [name, reg] : pass.at("registers").items()) {
            ++m.reads;
            if (const auto v = reg.find("value"); v != reg.end() && v->is_number_integer()) {
                m.values[name] = v->get<long long>();
            } else {
                ++m.failed[reg.value("cause", std::string("unknown"))];
            }
            if (const auto t = reg.find("reply_time_ms"); t != reg.end() && t->is_number()) {
                m.reply_sum_s += t->get<double>() / 1000.0;
                ++m.reply_count;
            }
        }
        write();
    }

private:
    void write() const {
        std::string text;
        const auto family = [&](const char* name, const char* type, const char* help) {
            text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
        };
        family("ttr_register_value", "gauge", "Значение регистра в его единицах (градусы, милливольты, коды) за последний проход");
        for (const auto& [key, m] : modules_) {
            for (const auto& [reg, value] : m.values) {
                text += "ttr_register_value{" + m.labels + ",register=\"" + label(reg) + "\"} " +
                        std::to_string(value) + "\n";
            }
        }
        family("ttr_up", "gauge", "1, если модуль ответил хотя бы на одно чтение последнего прохода");
        for (const auto& [key, m] : modules_) text += "ttr_up{" + m.labels + "} " + (m.up ? "1" : "0") + "\n";
        family("ttr_last_pass_timestamp_seconds", "gauge", "Время последнего прохода, секунды с 1970 года");
        for (const auto& [key, m] : modules_) {
            text += "ttr_last_pass_timestamp_seconds{" + m.labels + "} " + number(m.last_pass_s) + "\n";
        }
        family("ttr_passes_total", "counter", "Проходы опроса с начала работы");
        for (const auto& [key, m] : modules_) text += "ttr_passes_total{" + m.labels + "} " + std::to_string(m.passes) + "\n";
        family("ttr_reads_total", "counter", "Чтения регистров с начала работы");
        for (const auto& [key, m] : modules_) text += "ttr_reads_total{" + m.labels + "} " + std::to_string(m.reads) + "\n";
        family("ttr_failed_reads_total", "counter", "Чтения без верного ответа, по причине");
        for (const auto& [key, m] : modules_) {
            for (const auto& [cause, count] : m.failed) {
                text += "ttr_failed_reads_total{" + m.labels + ",cause=\"" + label(cause) + "\"} " +
                        std::to_string(count) + "\n";
            }
        }
        family("ttr_reply_time_seconds", "summary", "Время ответа: от последнего байта запроса до последнего байта ответа");
        for (const auto& [key, m] : modules_) {
            text += "ttr_reply_time_seconds_sum{" + m.labels + "} " + number(m.reply_sum_s) + "\n";
            text += "ttr_reply_time_seconds_count{" + m.labels + "} " + std::to_string(m.reply_count) + "\n";
        }

        // Not ending in .prom, so the collector skips it while it is written.
        const std::string beside = path_ + ".tmp";
        {
            std::ofstream out(utf8_path(beside), std::ios::binary | std::ios::trunc);
            out << text;
            out.flush();
            if (!out) throw Failure(kExitRefused, "не удалось записать файл " + beside);
        }
        std::error_code ec;
        std::filesystem::rename(utf8_path(beside), utf8_path(path_), ec);
        if (ec) throw Failure(kExitRefused, "не удалось заменить файл " + path_ + ": " + ec.message());
    }

    std::string path_;
    std::map<std::tuple<std::string, int>, ModuleMetrics> modules_;  // by (port, address)
};

}  // namespace

std::unique_ptr<Sink> make_prom_sink(const std::string& path) { return std::make_unique<PromSink>(path); }

}  // namespace ttr::cli
