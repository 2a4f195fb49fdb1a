// watch: the thirteen live values pass after pass, until Ctrl-C.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/outputs.h"
#include "cli/platform.h"
#include "cli/watch_modules.h"
#include "cli/watch_reconnect.h"
#include "device/exchange_stats.h"
#include "device/pass.h"
#include "device/values_csv.h"
#include "link/serial_port.h"
#include "modbus/numbers.h"
#include "paths/utf8_path.h"

namespace ttr::cli {

namespace {

using Clock = std::chrono::steady_clock;

// What the passes saw, for the summary at the end: the device layer's
// exchange statistics of the pass reads, and the last text of each cause.
struct Tally {
    int passes = 0;
    device::ExchangeStats stats;
    std::map<std::string, std::string> cause_texts;  // cause key -> the last reason's text

    void add(const device::Reading& r) {
        stats.record(r.exchange);
        if (!r.ok()) cause_texts[std::string(device::cause_key(r.exchange.check.kind))] = r.exchange.check.text();
    }
    // cause key -> (text, count), in the order of the keys.
    std::map<std::string, std::pair<std::string, int>> failed(const device::ExchangeFigures& f) const {
        std::map<std::string, std::pair<std::string, int>> out;
        const auto put = [&](ReplyKind kind, std::uint64_t count) {
            if (count == 0) return;
            const std::string key(device::cause_key(kind));
            auto& entry = out[key];
            const auto text = cause_texts.find(key);
            if (text != cause_texts.end()) entry.first = text->second;
            entry.second += static_cast<int>(count);
        };
        put(ReplyKind::Empty, f.no_reply);
        put(ReplyKind::Exception, f.exceptions_total());
        for (const auto& [kind, count] : f.refused) put(kind, count);
        return out;
    }
    static int failed_total(const device::ExchangeFigures& f) { return static_cast<int>(f.requests - f.good); }

    std::string text() const {
        const device::ExchangeFigures f = stats.figures();
        const auto failed = this->failed(f);
        std::string s = "Проходов: " + std::to_string(passes) + "; чтений: " + std::to_string(f.requests) +
                        "; с ошибкой: " + std::to_string(failed_total(f));
        if (!failed.empty()) {
            s += " (";
            bool first = true;
            for (const auto& [key, entry] : failed) {
                s += (first ? "" : ", ") + entry.first + ": " + std::to_string(entry.second);
                first = false;
            }
            s += ")";
        }
        if (f.timed > 0) {
            s += "; время ответа: мин " + milliseconds_text(*f.min_ms) + " мс, среднее " +
                 milliseconds_text(*f.mean_ms) + " мс, макс " + milliseconds_text(*f.max_ms) + " мс";
        }
        return s;
    }

    Json json() const {
        const device::ExchangeFigures f = stats.figures();
        Json causes = Json::object();
        for (const auto& [key, entry] : failed(f)) causes[key] = entry.second;
        Json j;
        j["passes"] = passes;
        j["reads"] = f.requests;
        j["failed_reads"] = failed_total(f);
        j["failed_by_cause"] = causes;
        j["reply_time_ms"] =
            f.timed > 0 ? Json{{"min", *f.min_ms}, {"mean", *f.mean_ms}, {"max", *f.max_ms}} : Json(nullptr);
        return {{"summary", j}};
    }
};

// The table the window's trend saves (device/values_csv.h), appended to:
// the byte-order mark and the header once, for a file that is new or empty.
class CsvLog {
public:
    CsvLog(const std::string& path, std::ostream& err) : path_(path), err_(err) {
        if (path.empty()) return;
        std::error_code ec;
        const auto file = utf8_path(path);
        const bool fresh = !std::filesystem::exists(file, ec) || std::filesystem::file_size(file, ec) == 0 || ec;
        file_.open(file, std::ios::app | std::ios::binary);
        if (!file_) throw Failure(kExitUsage, "не удалось открыть файл " + path + " для записи");
        if (fresh) {
            file_ << device::csv::kByteOrderMark << device::csv::header(',') << device::csv::kLineEnd;
            file_.flush();
        }
    }
    // One row, flushed: a crash loses at most the row under way. A row that
    // cannot be written (a full disk) is said once, and again when rows go
    // in once more; the watch and its other outputs go on meanwhile.
    void row(std::int64_t ms_since_epoch, int address, const std::vector<device::Reading>& readings) {
        if (!file_.is_open()) return;
        const auto columns = device::csv::columns();
        std::vector<std::optional<int>> raws(columns.size());
        for (const auto& r : readings) {
            const auto at = std::find(columns.begin(), columns.end(), r.reg);
            if (r.ok() && at != columns.end()) raws[static_cast<std::size_t>(at - columns.begin())] = r.raw();
        }
        file_ << device::csv::row(ms_since_epoch, address, raws, ',') << device::csv::kLineEnd;
        file_.flush();
        if (file_) {
            if (failing_) err_ << "✅ CSV: строки снова записываются в файл " << path_ << std::endl;
            failing_ = false;
            return;
        }
        file_.clear();
        ++failures_;
        if (!failing_) err_ << "⚠️ CSV: не удалось записать строку в файл " << path_ << "; опрос продолжается" << std::endl;
        failing_ = true;
    }
    // Rows lost, for the summary.
    long long failures() const { return failures_; }

private:
    std::string path_;
    std::ostream& err_;
    std::ofstream file_;
    long long failures_ = 0;
    bool failing_ = false;
};

}  // namespace

int cmd_watch(const Context& ctx, const WatchArgs& args) {
    const auto interval = parse_interval(args.interval);
    if (!interval || *interval < 0) {
        throw Failure(kExitUsage, "--interval: \"" + args.interval + "\" — нужно число секунд, не меньше 0");
    }
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*interval));
    const device::Target target = ctx.target();
    device::Session session(target);
    CsvLog csv(args.csv, ctx.io.err);
    const device::PassRegime regime = device::watch_pass();
    device::PassObserver reads;  // each read as the session makes it
    // A module answers each of its reads within the time-out; its passes
    // come every max(interval, the whole bus's pass).
    const double bus_pass_s = static_cast<double>(std::max<std::size_t>(args.addresses.size(), 1) *
                                                  device::pass_reads(1, regime).size()) *
                              (target.line.timeout_s + std::chrono::duration<double>(target.gap).count());
    // Several modules on the bus take turns within each pass, each with its
    // line, its CSV row and its part of the summary.
    WatchedModules modules(session, args.addresses);
    Outputs outputs(ctx, args.outputs, std::max(*interval, bus_pass_s), modules.several());
    ctx.open(session);
    for (std::size_t m = 0; m < modules.size(); ++m) outputs.identify(modules.select(m));
    // After a replug the first module is the one known again: the others
    // share its port.
    std::optional<WatchReconnect> reconnect;
    if (args.reconnect) reconnect.emplace(ctx, modules.select(0));

    Tally tally;
    std::vector<Tally> module_tallies(modules.size());
    std::size_t m = 0;  // the module this turn reads; a pass is a turn of each
    auto pass_start = Clock::now();
    int code = kExitOk;
    std::string error;
    bool stdout_closed = false;
    // Any failure ends the passes here, so that the summary and the verdict
    // still come after the last pass line. Ctrl-C ends them after a whole pass.
    while (m > 0 || !ctx.io.interrupted()) try {
        const auto start = Clock::now();
        if (m == 0) pass_start = start;
        modules.select(m);
        const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
        const std::string time = device::csv::local_time_text(now_ms);
        // The turns of a pass share its number: the first one counts it.
        const int number = tally.passes + (m == 0 ? 1 : 0);
        Pass pass{time, 0, 0, {}};
        pass.readings = device::run_pass(session, number, regime, reads);
        if (m == 0) ++tally.passes;
        ++module_tallies[m].passes;
        std::string line = time + modules.line_label(m);
        for (const auto& r : pass.readings) {
            tally.add(r);
            module_tallies[m].add(r);
            line += "  " + std::string(r.reg->name) + "=" +
                    (r.ok() ? device::text_of(*r.reg, r.raw()) : std::string("❌"));
        }
        pass.number = tally.passes;
        pass.duration_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!outputs.owns_stdout()) ctx.io.out << line << std::endl;  // else an output writes stdout
        csv.row(now_ms, session.target().address, pass.readings);
        outputs.pass(session, pass);
        // Whoever read the lines has gone (`| head -1`): an end like Ctrl-C's.
        if (!ctx.io.out) {
            stdout_closed = true;
            break;
        }
        if (++m < modules.size()) continue;  // the next module of this pass
        m = 0;
        // A pass begins every max(interval, pass length).
        if (ctx.io.sleep_until(pass_start + period)) break;
    } catch (const LinkError& e) {
        if (reconnect) modules.select(0);  // the module the reconnection knows
        if (reconnect && reconnect->recover(e.what())) continue;
        if (reconnect && reconnect->interrupted()) break;  // Ctrl-C while the port was away
        code = kExitPort;
        error = std::string("порт потерян: ") + e.what();
        break;
    } catch (const Failure& f) {
        code = f.code;
        error = f.what();
        break;
    }
    Json summary = tally.json();
    if (!args.csv.empty()) summary["summary"]["csv"] = {{"write_failures", csv.failures()}};
    if (reconnect) reconnect->add_to(summary["summary"]);
    const std::string outputs_text = outputs.finish(summary["summary"]);
    std::string modules_text;
    if (modules.several()) {
        Json each = Json::array();
        for (std::size_t i = 0; i < modules.size(); ++i) {
            each.push_back(modules.summary_json(i, outputs, module_tallies[i].json()["summary"]));
            modules_text += "\n" + modules.summary_label(i, outputs) + module_tallies[i].text();
        }
        summary["summary"]["modules"] = each;
    }
    if (ctx.options.json) {
        ctx.io.err << summary.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
    } else {
        const std::string csv_text = csv.failures() > 0 ? "; CSV: не записано строк " + std::to_string(csv.failures()) : "";
        ctx.io.err << (stdout_closed ? "⏹️ Опрос остановлен: stdout закрыт. " : "⏹️ Опрос остановлен. ") << tally.text() << (reconnect ? reconnect->text() : "") << csv_text << outputs_text
                   << modules_text << std::endl;
    }
    // Ended by Ctrl-C: the pass lines are the output. Ended by a failure:
    // one more object (or the error line) says so.
    return code == kExitOk ? code : ctx.finish_line({}, code, error);
}

void add_watch(Commands& commands) {
    // The count follows the register table.
    const std::string what = "опрос текущих значений (" + std::to_string(kLiveCount) +
                             "), строка на проход (--address 3,7,12: модули по очереди, строка на модуль)";
    const auto [watch, args] = commands.add<WatchArgs>("watch", what, cmd_watch_addresses);
    watch->add_option("--interval", args->interval, "период опроса, с (1)")->type_name("СЕКУНДЫ");
    watch->add_option("--csv", args->csv, "дописывать строки в CSV-файл (таблица окна \"Графики\")")->type_name("ФАЙЛ");
    add_output_options(*watch, args->outputs);
    watch->add_flag("--reconnect", args->reconnect,
                    "когда порт потерян, ждать его возвращения и продолжать опрос того же устройства");
}

}  // namespace ttr::cli
