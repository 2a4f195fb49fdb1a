// monitor: listens to a bus that another master drives and shows every
// transaction by register name, until Ctrl-C. Never sends a byte.
#include <algorithm>
#include <chrono>
#include <memory>

#include <CLI/CLI.hpp>

#include "modbus/register_text.h"
#include "cli/commands.h"
#include "cli/watch_modules.h"
#include "device/monitor_listen.h"
#include "device/monitor_text.h"
#include "device/values_csv.h"

namespace ttr::cli {

namespace {

// Passively decodes the traffic between another master and its modules and prints each transaction
// as text, CSV or JSON. Bytes go from the listener port to the decoder, whose callback filters by
// address, adds to the tally and prints the row at once. Transactions go to stdout and the closing
// summary to stderr, so a redirected stream holds rows only. Ctrl-C is the normal end; a lost port
// also prints the summary, then ends with an error.
struct MonitorArgs {
    bool csv = false;  // CSV rows on stdout instead of the lines
    bool hex = false;  // the frames as they were on the line
};

namespace mon = device::monitor;

// A register unknown to the table still gives its number and raw value, with a null name; the
// decoded value, text and unit need the register description and are left out.
Json value_json(const mon::RegisterValue& v) {
    Json j{{"number", v.number}, {"name", v.reg ? Json(std::string(v.reg->name)) : Json(nullptr)}, {"raw", v.raw}};
    if (v.reg) {
        j["value"] = device::value_of(*v.reg, v.raw);
        j["text"] = v.text;
        const auto unit = unit_of(*v.reg);
        j["unit"] = unit.empty() ? Json(nullptr) : Json(std::string(unit));
    }
    return j;
}

// The keys depend on what was captured: without a request there is no register, name, count or
// write, and "values" is absent when the reply carried none.
Json transaction_json(const mon::Transaction& t, const std::string& time, bool hex) {
    Json j{{"time", time}, {"address", t.address()}, {"function", t.function()}, {"outcome", mon::outcome_key(t.outcome)}};
    if (t.request) {
        j["register"] = t.first_register();
        const auto* reg = mon::register_at(t.function(), t.first_register());
        j["name"] = reg ? Json(std::string(reg->name)) : Json(nullptr);
        j["count"] = t.count();
        if (const auto w = mon::written_value(t)) j["write"] = value_json(*w);
    }
    Json values = Json::array();
    for (const auto& v : mon::reply_values(t)) values.push_back(value_json(v));
    if (!values.empty()) j["values"] = values;
    // An exception reply that matched no request still gives its code, because the code is in the
    // reply itself.
    if (t.outcome == mon::Outcome::Exception || (t.outcome == mon::Outcome::Unrequested && t.check.kind == ReplyKind::Exception)) {
        j["exception_code"] = t.check.exception_code;
    }
    // Limited to the failures of a known request, so an unrequested frame gets no cause or error.
    if (t.outcome == mon::Outcome::Damaged || t.outcome == mon::Outcome::Exception || t.outcome == mon::Outcome::NoReply) {
        j["cause"] = std::string(device::cause_key(t.check.kind));
        j["error"] = mon::answer_text(t);
    }
    // Kept in microseconds and output in milliseconds: 12500 becomes 12.5. The cast comes before
    // the division to keep the fraction.
    j["reply_time_ms"] = t.reply_time ? Json(static_cast<double>(*t.reply_time) / 1000.0) : Json(nullptr);
    if (hex) {
        j["request_hex"] = t.request ? Json(to_hex(t.request->bytes)) : Json(nullptr);
        j["reply_hex"] = t.reply ? Json(to_hex(t.reply->bytes)) : Json(nullptr);
    }
    return j;
}

// The unframed bytes are counted by the decoder for the whole bus, since bytes that form no frame
// belong to no module.
Json tally_json(const mon::Tally& tally, std::uint64_t unframed) {
    Json modules = Json::array();
    for (const auto& [address, m] : tally.modules()) {
        Json causes = Json::object();
        for (const auto& [key, entry] : m.failures) causes[key] = entry.second;
        // q is a quantile: 0 gives the minimum, 0.5 the median and 1 the maximum. A module without
        // measured replies gives null for all four.
        const auto at = [&m](double q) { const auto v = m.reply_time_ms(q); return v ? Json(*v) : Json(nullptr); };
        modules.push_back({{"address", address},
                           {"requests", m.requests},
                           {"replies", m.answered},
                           {"failures", m.failed()},
                           {"failures_by_cause", causes},
                           {"unrequested", m.unrequested},
                           {"reply_time_ms", {{"min", at(0)}, {"median", at(0.5)}, {"p95", at(0.95)}, {"max", at(1)}}}});
    }
    return {{"summary", {{"modules", modules}, {"broadcasts", tally.broadcasts()}, {"unframed_bytes", unframed}}}};
}

int cmd_monitor(const Context& ctx, const MonitorArgs& args) {
    // A copy, because the address is rewritten below while ctx must keep what the user gave.
    CommonOptions options = ctx.options;
    std::vector<int> only;  // the modules to show; empty: all
    if (ctx.options.address_given) {
        // Here the address may be a list: "3,7" gives the filter {3, 7} and then "3" as the single
        // address that target() can take. The target serves only for its port and line settings.
        only = address_list(options.address);
        options.address = std::to_string(only.front());  // a valid single address for the line options
    }
    const device::Target target = Context(ctx.io, options).target();
    // Refused before opening, with the reason from listen_refusal. The initialiser keeps the text
    // in scope for the message.
    if (const std::string refusal = mon::listen_refusal(target.port); !refusal.empty()) {
        std::string message = "--port: \"";
        message += target.port;
        message += "\" — ";
        message += refusal;
        throw Failure(kExitUsage, message);
    }
    // Both formats would write to stdout and mix there, so the choice is forced before the port is
    // opened.
    if (args.csv && ctx.options.json) throw Failure(kExitUsage, "--csv и --json вместе не выводятся: выберите одно");

    std::unique_ptr<Transport> port;
    try {
        // Declared outside the try block because the port has to live through the whole listening.
        // A failure here is an opening error, apart from the loss reported later.
        port = mon::open_listener(target.port, target.line);
    } catch (const LinkError& e) {
        throw Failure(kExitPort, std::string("не удалось открыть порт: ") + e.what());
    }
    ctx.note("👂 Слушаю " + target.port + " (только прием, ничего не передается); Ctrl-C — итог");

    // Local wall-clock time of a decoder time, fixed once: the steady clock
    // keeps the intervals right whatever happens to the wall clock later.
    const auto wall_us = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
    // For example, a wall clock of 1000 s and a steady clock of 400 s give an offset of 600 s; a
    // frame at steady 401 s is shown as 1001 s.
    const mon::Micros offset = wall_us - mon::steady_micros();
    const auto time_text = [offset](const mon::Transaction& t) {
        // The time is that of the request when there is one, otherwise of the reply. A transaction
        // must have one of the two, or the dereference is undefined.
        const mon::Frame& f = t.request ? *t.request : *t.reply;
        return device::csv::local_time_text((f.first + offset) / 1000);
    };

    if (args.csv) {
        // Written once, before any row, and flushed so that a reader sees the header while the bus
        // is still quiet.
        ctx.io.out << device::csv::kByteOrderMark << mon::csv_header(args.hex) << device::csv::kLineEnd << std::flush;
    }
    mon::Tally tally;
    mon::Options decoding;
    // Seconds to microseconds: a timeout of 0.5 becomes 500000.
    decoding.reply_timeout = static_cast<mon::Micros>(target.line.timeout_s * 1e6);
    // A reply still being framed when its request is given up would be lost.
    decoding.silence = std::min(decoding.silence, decoding.reply_timeout);
    // Runs inside listen() and refers to locals such as tally and only, so these must outlive the
    // decoder; they are declared before it.
    mon::Decoder decoder(decoding, [&](mon::Transaction&& t) {
        // A filtered module is left out of the tally as well as the output, so the summary covers
        // the same modules as the rows.
        if (!only.empty() && std::find(only.begin(), only.end(), t.address()) == only.end()) return;
        tally.add(t);
        const std::string time = time_text(t);
        if (args.csv) {
            ctx.io.out << mon::csv_row(t, time, args.hex) << device::csv::kLineEnd << std::flush;
        } else if (ctx.options.json) {
            // An indent of -1 puts each transaction on one line, so the stream can be read line by
            // line. endl flushes it at once.
            ctx.io.out << transaction_json(t, time, args.hex).dump(-1, ' ', false, Json::error_handler_t::replace)
                       << std::endl;
        } else {
            ctx.io.out << mon::line(t, time, args.hex) << std::endl;
        }
    });

    int code = kExitOk;
    std::string error;
    try {
        // The lambda is how listen() learns of Ctrl-C. An interrupt returns normally and leaves
        // the code at Ok, while a lost port throws.
        mon::listen(*port, decoder, [&ctx] { return ctx.io.interrupted(); });
    } catch (const LinkError& e) {
        code = kExitPort;
        error = std::string("порт потерян: ") + e.what();
    }
    if (ctx.options.json) {
        ctx.io.err << tally_json(tally, decoder.unframed_bytes()).dump(-1, ' ', false, Json::error_handler_t::replace)
                   << std::endl;
    } else {
        std::string text = "⏹️ Прослушивание остановлено.";
        for (const auto& l : tally.lines(decoder.unframed_bytes())) text += "\n" + l;
        ctx.io.err << text << std::endl;
    }
    // Reached after the summary in both cases, so a lost port doesn't cost the counts. finish_line
    // is used only for the error; a normal stop adds nothing more.
    return code == kExitOk ? code : ctx.finish_line({}, code, error);
}

}  // namespace

void add_monitor(Commands& commands) {
    const auto [monitor, args] = commands.add<MonitorArgs>("monitor",
                                                           "слушать шину другого ведущего, ничего не передавая "
                                                           "(--address 3,7: только эти модули)",
                                                           cmd_monitor);
    monitor->add_flag("--csv", args->csv, "строки CSV на stdout вместо текста");
    monitor->add_flag("--hex", args->hex, "добавить кадры в hex");
}

}  // namespace ttr::cli
