// read: the thirteen live values, or the registers named.
#include <CLI/CLI.hpp>
#include <string>

#include "cli/commands.h"
#include "modbus/registers.h"

namespace ttr::cli {

namespace {

int cmd_read(const Context& ctx, const std::vector<std::string>& names) {
    std::vector<const device::Register*> regs;
    // Every name is resolved before the session exists, so one unknown name ends the command with
    // kExitUsage and no register is read.
    for (const auto& name : names) {
        const device::Register* reg = device::find_register(name);
        if (!reg) throw Failure(kExitUsage, device::unknown_register_message(name));
        regs.push_back(reg);
    }
    if (regs.empty()) regs.assign(device::pass_registers().begin(), device::pass_registers().end());

    device::Session session(ctx.target());
    ctx.open(session);
    Json readings = Json::array();
    device::Outcome worst = device::Outcome::Ok;
    for (const device::Register* reg : regs) {
        const device::Reading r = session.read(*reg);
        ctx.say(reading_line(r));
        readings.push_back(reading_json(r));
        // A failed read does not end the loop: its line and JSON entry are kept, and the exit code
        // follows the worst outcome, so one failure among good reads still gives a non-zero code.
        worst = device::worse(worst, r.exchange.outcome());
    }
    const int code = exit_code(worst);
    return ctx.finish({{"registers", readings}}, code, code == kExitOk ? "" : "не все регистры прочитаны");
}

}  // namespace

void add_read(Commands& commands) {
    // The count follows the register table.
    const std::string what = "текущие значения (" + std::to_string(kLiveCount) + ") или названные регистры";
    // The pointer stays valid because the command's action shares ownership of the vector it
    // points to.
    const auto [read, names] = commands.add<std::vector<std::string>>("read", what, cmd_read);
    read->add_option("ИМЯ", *names, "имена регистров (INT_TEMP, VCC_MV, ...)")->type_name("");
}

}  // namespace ttr::cli
