// commission: the whole check of one module, every step with what was sent,
// what came back and the verdict.
#include <fstream>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "link/serial_port.h"
#include "modbus/numbers.h"
#include "modbus/value_check.h"
#include "paths/utf8_path.h"

namespace ttr::cli {

namespace {

// Checks one module in a fixed order and turns the steps into console lines, JSON, an optional
// report file and one exit code. The command line is parsed and refused before the port is opened.
// cmd_commission then names a step in Steps, runs a session call and records its verdict, while an
// observer on the session files the raw exchanges under that step. Identification is the gate: if
// it fails, the later steps are listed as skipped and nothing is written. A later step that fails
// does not stop the run, but the first failure fixes the exit code.
struct CommissionArgs {
    std::string expect_barcode;
    std::vector<std::string> sets;  // NAME=VALUE
    bool channel_test = false;
    std::string report;
};

// A --set text that has been checked: the register pointer is non-null, and the value has already
// passed check_register_value for that register.
struct Setting {
    const device::Register* reg;
    int value;
};

// Turns the --set texts into settings in command-line order, which is also the order of the
// writes. A repeated name is kept and written again. The first bad text throws, so a partial list
// is never returned.
std::vector<Setting> read_settings(const std::vector<std::string>& texts) {
    std::vector<Setting> settings;
    for (const auto& text : texts) {
        const auto eq = text.find('=');
        // Splits at the first '=': "A=1=2" looks up "A" and leaves "1=2" as the value text. The
        // npos test comes first because substr(0, npos) would take the whole text as a name.
        const device::Register* reg = eq == std::string::npos ? nullptr : device::find_register(text.substr(0, eq));
        if (!reg || !device::is_parameter(*reg)) {
            throw Failure(kExitUsage, "--set \"" + text +
                                          "\": нужно ИМЯ=ЗНАЧЕНИЕ, ИМЯ из " + parameter_names());
        }
        // The value is checked against the limits of its own register, so this has to follow the
        // lookup.
        const CheckedValue value = check_register_value(*reg, text.substr(eq + 1));
        if (!value.value) {
            throw Failure(kExitUsage, "--set \"" + text + "\": значение " + value.refusal + "; ничего не записано");
        }
        settings.push_back({reg, *value.value});
    }
    return settings;
}

// The steps as they run; the session's observer files each exchange under
// the step under way.
class Steps {
public:
    explicit Steps(device::Session& session) {
        // The lambda holds this, so the Steps object must stay where it is and outlive the
        // exchanges of the session. It is attached before the port is opened.
        session.add_observer([this](const SerialLink::ExchangeRecord& r) {
            device::Exchange e{r.request, r.reply, r.check, r.reply_time};
            // An exchange made before the first begin() has no step to belong to and is dropped;
            // back() on an empty array would be undefined.
            if (!steps_.empty()) steps_.back()["exchanges"].push_back(exchange_json(e));
        });
    }
    // The verdict starts as null and stays so until end() or skip() sets it. Each begin() needs
    // one of them, since the summary later reads the verdict as a string.
    void begin(const std::string& name) {
        steps_.push_back({{"step", name}, {"exchanges", Json::array()}, {"verdict", nullptr}, {"detail", ""}});
    }
    // Records the verdict; the first failure decides the exit code.
    void end(device::Outcome outcome, const std::string& detail) {
        // Needs a begin() before it, since it writes to the last step. Every outcome but Ok
        // becomes "failed"; the finer reason survives only in the detail and in the exit code.
        steps_.back()["verdict"] = outcome == device::Outcome::Ok ? "ok" : "failed";
        steps_.back()["detail"] = detail;
        // Only the first failure gets in. If set:A fails and errors_after fails later, both are
        // marked failed, but the code and the message stay those of set:A.
        if (outcome != device::Outcome::Ok && code_ == kExitOk) {
            code_ = exit_code(outcome);
            first_failure_ = steps_.back()["step"].get<std::string>() + ": " + detail;
        }
    }
    // Adds a step that has no exchanges. The exit code is left alone, because a skip follows from
    // a failure that has already been counted.
    void skip(const std::string& name) {
        begin(name);
        steps_.back()["verdict"] = "skipped";
        steps_.back()["detail"] = "не выполнялся после ошибки";
    }
    int code() const { return code_; }
    const std::string& first_failure() const { return first_failure_; }
    const Json& json() const { return steps_; }

private:
    Json steps_ = Json::array();
    int code_ = kExitOk;
    std::string first_failure_;
};

// The report as the JSON on stdout would be with the steps' verdict; false
// when it could not be written whole.
bool write_report(const std::string& path, const Json& result, int code) {
    // The keys of result are copied in after these two, so a result key named "ok" or "exit_code"
    // would overwrite them.
    Json report{{"ok", code == kExitOk}, {"exit_code", code}};
    for (const auto& [key, value] : result.items()) report[key] = value;
    // An earlier report under the same path is replaced. Binary mode keeps the '\n' line ends from
    // being translated on Windows.
    std::ofstream file(utf8_path(path), std::ios::trunc | std::ios::binary);
    // With the replace handler, bytes that are not valid UTF-8, for instance in a system error
    // text, become replacement characters instead of making dump() throw.
    file << report.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    // Closing flushes the buffer, so a full disk may show only here. The state is therefore tested
    // after close(); a file that never opened fails the same test.
    file.close();
    return !file.fail();
}

int cmd_commission(const Context& ctx, const CommissionArgs& args) {
    // Read before the session exists, so a mistyped --set ends the command with a usage error and
    // no traffic.
    const std::vector<Setting> settings = read_settings(args.sets);
    std::optional<long long> expected;
    if (!args.expect_barcode.empty()) {
        expected = parse_whole_number(args.expect_barcode);
        // The upper limit is the largest unsigned 32-bit number, the range of a barcode. long long
        // holds it without wrapping, so the later comparison with the barcode is exact.
        if (!expected || *expected < 0 || *expected > 4294967295LL) {
            throw Failure(kExitUsage, "--expect-barcode: \"" + args.expect_barcode + "\" — нужно число 0-4294967295");
        }
    }
    device::Session session(ctx.target());
    Steps steps(session);
    ctx.open(session);
    std::vector<std::string> planned;
    // These names repeat the ones passed to begin() below, in the same order, so that a skipped
    // run lists the same steps as a full one. A new step has to be added in both places;
    // errors_before is skipped separately.
    for (const auto& s : settings) planned.push_back("set:" + std::string(s.reg->name));
    if (args.channel_test) {
        planned.push_back("channel_on");
        planned.push_back("channel_off");
    }
    planned.push_back("errors_after");

    Json result;
    result["port"] = session.target().port;
    result["address"] = session.target().address;
    // Set to null in advance: if the port is lost during identify(), the summary and the report
    // still find the key.
    result["barcode"] = nullptr;
    std::optional<int> errors_before;
    const device::Register& errors = input_register(ireg::MB_ERROR_CNT);
    const device::Register& input = channel_register();
    try {
        steps.begin("identify");
        const device::Identity id = session.identify();
        result["identity"] = identity_json(session.target(), id);
        result["barcode"] = id.barcode.value ? Json(*id.barcode.value) : Json(nullptr);
        if (!id.barcode.value) {
            std::string message;
            const int code = barcode_refusal(id, message);
            // barcode_refusal gives an exit code, while a step takes an outcome, so the code is
            // mapped back: Refused if something answered at the address, NoReply if it was silent.
            steps.end(code == kExitRefused ? device::Outcome::Refused : device::Outcome::NoReply, message);
        } else if (expected && *expected != *id.barcode.value) {
            // A readable but different barcode is a refusal: with 1001 expected and 1002 read, the
            // step fails and the writes below are skipped.
            steps.end(device::Outcome::Refused, "штрих-код " + std::to_string(*id.barcode.value) + " вместо ожидаемого " +
                                                    std::to_string(*expected));
        } else {
            steps.end(device::Outcome::Ok, "штрих-код " + std::to_string(*id.barcode.value));
        }

        // Nothing is written to a module that is not the one expected.
        if (steps.code() == kExitOk) {
            steps.begin("errors_before");
            const device::Reading before = session.read(errors);
            // Stays empty when the counter can't be read. That step fails, but the settings are
            // still written, and errors_after then has nothing to compare with.
            if (before.ok()) errors_before = before.raw();
            steps.end(before.exchange.outcome(), before.ok() ? std::to_string(before.raw()) : before.exchange.check.text());

            for (const auto& s : settings) {
                steps.begin("set:" + std::string(s.reg->name));
                // There is no early exit on a failed write: the remaining settings, the channel
                // test and the last counter read still run, so one report shows every refusal.
                const device::WriteResult w = session.write(*s.reg, s.value);
                steps.end(w.outcome, w.outcome == device::Outcome::Ok
                                         ? "записано и прочитано " + std::to_string(s.value)
                                         : w.reason);
            }
            if (args.channel_test) {
                // On comes first and off second, so the last value sent to the channel is 0. Off
                // is sent even when on failed.
                for (const int value : {1, 0}) {
                    steps.begin(value == 1 ? "channel_on" : "channel_off");
                    const device::WriteResult w = session.write(input, value);
                    steps.end(w.outcome, w.outcome == device::Outcome::Ok ? device::text_of(input, value) : w.reason);
                }
            }
            steps.begin("errors_after");
            const device::Reading after = session.read(errors);
            if (!after.ok()) {
                steps.end(after.exchange.outcome(), after.exchange.check.text());
            } else if (errors_before && after.raw() != *errors_before) {
                // The two reads bracket the writes: 4 before and 6 after means errors were counted
                // during this run, and the step fails though the read itself succeeded.
                steps.end(device::Outcome::Refused, "счетчик ошибок Modbus вырос с " + std::to_string(*errors_before) +
                                                        " до " + std::to_string(after.raw()));
            } else {
                steps.end(after.exchange.outcome(), std::to_string(after.raw()));
            }
        } else {
            steps.skip("errors_before");
            for (const auto& name : planned) steps.skip(name);
        }
    } catch (const LinkError& e) {
        // begin() comes before each session call in the try block, so there is a step under way to
        // take the blame. The code after this still prints and saves what was collected.
        steps.end(device::Outcome::PortError, std::string("порт потерян: ") + e.what());
    }
    result["steps"] = steps.json();

    // A module with no report is not commissioned, whatever its steps said.
    int code = steps.code();
    std::string error = steps.code() == kExitOk ? "" : steps.first_failure();
    // The report gets the code of the steps, because it can't contain the failure of its own
    // writing. Without --report nothing is attempted.
    if (!args.report.empty() && !write_report(args.report, result, steps.code())) {
        const std::string lost = "не удалось записать отчет в файл " + args.report;
        error = error.empty() ? lost : error + "; " + lost;
        // A failed step keeps its own exit code; kExitFile is used only when the lost report is
        // the sole problem. The error text above names both, joined by "; ".
        if (code == kExitOk) code = kExitFile;
    }
    const std::string barcode = result["barcode"].is_null() ? "--" : std::to_string(result["barcode"].get<std::uint32_t>());
    ctx.say("Проверка модуля " + barcode + " (" + target_options(session.target()) + "):");
    int failed = 0;
    for (const auto& step : steps.json()) {
        const std::string verdict = step["verdict"].get<std::string>();
        const std::string mark = verdict == "ok" ? "✅" : verdict == "skipped" ? "⏭️" : "❌";
        // Skipped steps count as unconfirmed. With one --set and no channel test, a failed
        // identify gives 4 of 4: identify, errors_before, the setting and errors_after.
        if (verdict != "ok") ++failed;
        ctx.say(mark + " " + step["step"].get<std::string>() + ": " + step["detail"].get<std::string>());
    }
    if (steps.code() != kExitOk) {
        ctx.say("Итог: проверка не пройдена (" + std::to_string(failed) + " из " +
                std::to_string(steps.json().size()) + " шагов не подтверждены)");
    } else if (code != kExitOk) {
        // Reached only when the steps passed and the code is still not Ok, which leaves the
        // unwritten report as the cause.
        ctx.say("Итог: все шаги подтверждены, но отчет не записан: модуль не принят");
    } else {
        ctx.say("Итог: модуль проверен, все шаги подтверждены");
    }
    return ctx.finish(result, code, error);
}

}  // namespace

void add_commission(Commands& commands) {
    const auto [commission, args] =
        commands.add<CommissionArgs>("commission", "полная проверка модуля одной командой", cmd_commission);
    commission->add_option("--expect-barcode", args->expect_barcode, "ожидаемый штрих-код")->type_name("ЧИСЛО");
    // Bound to a vector, so repeated options add up in the order given. CLI11 fills the fields of
    // args during parsing, so args must still exist then.
    commission->add_option("--set", args->sets, "записать и проверить параметр (можно повторять)")
        ->type_name("ИМЯ=ЗНАЧЕНИЕ");
    commission->add_flag("--channel-test", args->channel_test, "включить и выключить канал с проверкой");
    commission->add_option("--report", args->report, "записать отчет в JSON-файл")->type_name("ФАЙЛ");
}

}  // namespace ttr::cli
