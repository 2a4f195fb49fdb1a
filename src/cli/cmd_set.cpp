// set: one parameter written, its echo checked, read back and compared.
#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "modbus/registers.h"
#include "modbus/value_check.h"

namespace ttr::cli {

namespace {

int cmd_set(const Context& ctx, const std::string& name, const std::string& value_text) {
    // The name and the value are both checked before a session is made. A refusal therefore leaves
    // the device untouched, as the message tells the user.
    const device::Register& reg = parameter(name);
    const CheckedValue value = check_register_value(reg, value_text);
    if (!value.value) throw Failure(kExitUsage, "значение " + value.refusal + "; ничего не записано");
    device::Session session(ctx.target());
    ctx.open(session);
    const device::WriteResult w = session.write(reg, *value.value);
    if (w.outcome == device::Outcome::Ok) {
        ctx.say("✅ Параметр " + std::string(reg.name) + " = " + std::to_string(w.value) +
                ": запись подтверждена, устройство сохранило значение");
    }
    // Success and failure end in the same call: the JSON describes the write either way, and an
    // empty reason means no error is reported.
    return ctx.finish(write_json(w), exit_code(w.outcome),
                      w.reason.empty() ? "" : "параметр " + std::string(reg.name) + ": " + w.reason);
}

// Commands::add keeps a single Args object per command, so both positional arguments live in one
// struct.
struct SetArgs {
    std::string name, value;
};

}  // namespace

// A read-back or kept value that is absent becomes null instead of a dropped key, so readers find
// the same keys after every write. verified is true for the Ok outcome alone.
Json write_json(const device::WriteResult& w) {
    Json j;
    j["name"] = w.reg->name;
    j["value"] = w.value;
    j["write"] = exchange_json(w.write);
    j["read_back"] = w.read_back ? exchange_json(*w.read_back) : Json(nullptr);
    j["kept_value"] = w.kept_value ? Json(*w.kept_value) : Json(nullptr);
    j["verified"] = w.outcome == device::Outcome::Ok;
    return j;
}

void add_set(Commands& commands) {
    const auto [set, args] = commands.add<SetArgs>(
        "set", "записать параметр и проверить",
        [](const Context& c, const SetArgs& a) { return cmd_set(c, a.name, a.value); });
    set->add_option("ИМЯ", args->name, parameter_names(" или "))->type_name("")->required();
    // The value is kept as text, so check_register_value judges it and its refusal reaches the
    // user instead of a parser message.
    set->add_option("ЗНАЧЕНИЕ", args->value, "0-65535")->type_name("")->required();
}

}  // namespace ttr::cli
