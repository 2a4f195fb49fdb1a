// get: one parameter read.
#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "modbus/registers.h"

namespace ttr::cli {

namespace {

// Reads one named parameter and reports it as a text line and JSON: the name is resolved before
// the session is opened, so an unsuitable one costs no traffic, and a failed read still returns
// its exchange.
int cmd_get(const Context& ctx, const std::string& name) {
    const device::Register& reg = parameter(name);
    device::Session session(ctx.target());
    ctx.open(session);
    const device::Reading r = session.read(reg);
    if (r.ok()) ctx.say(std::string(reg.name) + ": " + std::to_string(r.raw()));
    const int code = exit_code(r.exchange.outcome());
    return ctx.finish(reading_json(r), code,
                      code == kExitOk ? "" : "параметр " + std::string(reg.name) + " не прочитан: " + r.exchange.check.text());
}

}  // namespace

const device::Register& parameter(const std::string& name) {
    const device::Register* reg = device::find_register(name);
    // A register that exists but is not a parameter is refused like an unknown name.
    if (!reg || !device::is_parameter(*reg)) {
        throw Failure(kExitUsage, "\"" + name + "\" — не параметр; есть " + parameter_names());
    }
    return *reg;
}

void add_get(Commands& commands) {
    const auto [get, name] = commands.add<std::string>("get", "прочитать параметр", cmd_get);
    // Required, so parsing fails before cmd_get could see an empty name.
    get->add_option("ИМЯ", *name, parameter_names(" или "))->type_name("")->required();
}

}  // namespace ttr::cli
