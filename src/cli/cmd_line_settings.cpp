// line-settings: the device's own address and line, followed to where it goes.
#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "device/line_change.h"
#include "modbus/numbers.h"

namespace ttr::cli {

namespace {

// Changes the address and line settings of a device and reports where it can be reached
// afterwards. The option texts become a NewLine holding only the requested fields, and what can be
// refused from the text alone is refused before the port is opened. device::change_line_settings
// does the exchange; the rest turns its record into lines and JSON. If the device moved, even in a
// change that failed, the output includes a command that restores the old settings.
struct LineArgs {  // empty: keep as it is
    std::string address, baud, parity, stop;
};

device::NewLine read_new_line(const LineArgs& args) {
    device::NewLine line;
    // Shared by the address and the speed; the option name is passed in so that the refusal can
    // quote it.
    const auto whole = [](const std::string& option, const std::string& text) {
        const auto value = parse_whole_number(text);
        // The wide range only keeps the cast to int exact. An address of 300 passes here and is
        // left to the checks on the finished line below.
        if (!value || *value < 0 || *value > 1000000) {
            throw Failure(kExitUsage, option + ": \"" + text + "\" — не целое число; ничего не записано");
        }
        return static_cast<int>(*value);
    };
    if (!args.address.empty()) line.address = whole("--new-address", args.address);
    if (!args.baud.empty()) line.baudrate = whole("--new-baud", args.baud);
    // An empty text leaves the field unset, which means the setting stays as it is; it must not be
    // replaced by a default.
    if (!args.parity.empty()) {
        if (args.parity == "none") line.parity = Parity::None;
        else if (args.parity == "even") line.parity = Parity::Even;
        else if (args.parity == "odd") line.parity = Parity::Odd;
        else throw Failure(kExitUsage, "--new-parity: \"" + args.parity + "\" — нужно none, even или odd; ничего не записано");
    }
    if (!args.stop.empty()) {
        if (args.stop == "1") line.stop_bits = StopBits::One;
        else if (args.stop == "2") line.stop_bits = StopBits::Two;
        else throw Failure(kExitUsage, "--new-stop: \"" + args.stop + "\" — нужно 1 или 2; ничего не записано");
    }
    // Tested after all the fields are read and before the device rules, so a call without options
    // gets a message of its own.
    if (line.empty()) {
        throw Failure(kExitUsage, "нечего менять: нужен хотя бы один из --new-address, --new-baud, --new-parity, --new-stop");
    }
    if (const auto refusal = device::refuse_new_line(line)) throw Failure(kExitUsage, *refusal + "; ничего не записано");
    if (line.address) {
        // A second test for a requested address only: *line.address may not be read when the
        // address is being kept.
        if (const auto refusal = device::refuse_unfindable_address(*line.address)) {
            throw Failure(kExitUsage, *refusal + "; ничего не записано");
        }
    }
    return line;
}

Json target_json(const device::Target& t) {
    return {{"address", t.address},
            {"baud", t.line.baudrate},
            {"parity", parity_option(t.line.parity)},
            {"stop_bits", t.line.stop_bits == StopBits::Two ? 2 : 1}};
}

// A read that was made but gave no value becomes null.
Json reading32_json(const device::Reading32& r) {
    return r.value ? Json(*r.value) : Json(nullptr);
}

// The command that undoes the change: run at the new settings, it writes the
// old values of what was changed.
std::string restore_command(const device::Target& before, const device::Target& after) {
    // Compares the two targets, so only real differences are listed. If the address went from 1 to
    // 5 and the speed stayed, the command connects with the options for address 5 and adds just
    // "--new-address 1".
    std::string command = "ttr-cli " + target_options(after) + " line-settings";
    if (before.address != after.address) command += " --new-address " + std::to_string(before.address);
    if (before.line.baudrate != after.line.baudrate) command += " --new-baud " + std::to_string(before.line.baudrate);
    if (before.line.parity != after.line.parity) command += " --new-parity " + parity_option(before.line.parity);
    if (before.line.stop_bits != after.line.stop_bits) command += " --new-stop " + stop_option(before.line.stop_bits);
    return command;
}

int cmd_line_settings(const Context& ctx, const LineArgs& args) {
    // Comes before the session, so the "nothing written" in its refusals holds.
    const device::NewLine line = read_new_line(args);
    device::Session session(ctx.target());
    ctx.open(session);
    const device::LineChange change = device::change_line_settings(session, line);

    Json writes = Json::array();
    // Lists the writes in the order recorded, also those made before a failure; the device may
    // have taken them although the command as a whole failed.
    for (const auto& w : change.writes) {
        Json j = exchange_json(w.exchange);
        j["name"] = w.reg->name;
        j["value"] = w.value;
        // Tells whether this one reply was good, not whether the device was found again at the new
        // settings.
        j["confirmed"] = w.exchange.check.ok();
        writes.push_back(j);
        ctx.say("📝 " + std::string(w.reg->name) + " = " + std::to_string(w.value) + ": " + w.exchange.check.text());
    }
    Json j;
    j["before"] = target_json(change.before);
    j["after"] = target_json(change.after);
    j["writes"] = writes;
    j["barcode_before"] = reading32_json(change.barcode_before);
    j["barcode_after"] = reading32_json(change.barcode_after);
    // Null has two causes here: the old settings were not asked, or they were asked and gave no
    // barcode.
    j["barcode_at_old_settings"] = change.barcode_at_old ? reading32_json(*change.barcode_at_old) : Json(nullptr);
    // Null means the new address was not checked; false means it was checked and found free.
    j["new_address_taken"] = change.address_check ? Json(change.address_check->taken) : Json(nullptr);
    // Stays null unless the device moved, so the key is always there.
    j["restore_command"] = nullptr;
    if (change.outcome == device::Outcome::Ok) ctx.say("✅ " + change.message);
    // Where the device went and the way back, also when the change failed
    // after the device took a write (the port lost at the new speed, a
    // later write refused, silence there).
    if (change.moved()) {
        const std::string restore = restore_command(change.before, change.after);
        j["restore_command"] = restore;
        // On success change.message has been said already; after a failure this line gives the old
        // settings to compare with the new ones.
        if (change.outcome != device::Outcome::Ok) ctx.say("Было: ttr-cli " + target_options(change.before) + " ...");
        ctx.say("Теперь: ttr-cli " + target_options(change.after) + " ...");
        ctx.say("Вернуть прежние настройки: " + restore);
    }
    return ctx.finish(j, exit_code(change.outcome), change.outcome == device::Outcome::Ok ? "" : change.message);
}

}  // namespace

void add_line_settings(Commands& commands) {
    const auto [line, args] =
        commands.add<LineArgs>("line-settings", "записать устройству новые адрес и настройки линии", cmd_line_settings);
    line->add_option("--new-address", args->address, "новый адрес 1-247 (перепись шины ищет только их)")->type_name("АДРЕС");
    // The speeds in the help text come from the same kDeviceBaudrates list that the program uses,
    // so the help follows a change to it.
    line->add_option("--new-baud", args->baud, "новая скорость " + joined(kDeviceBaudrates, "|"))->type_name("БОД");
    line->add_option("--new-parity", args->parity, "новая четность")->type_name("none|even|odd");
    line->add_option("--new-stop", args->stop, "новые стоп-биты")->type_name("1|2");
}

}  // namespace ttr::cli
