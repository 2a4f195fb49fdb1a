// ports: the serial ports there are, and whether each takes low latency.
#include "cli/commands.h"
#include "link/port_list.h"
#include "link/serial_port.h"

namespace ttr::cli {

namespace {

// The three states of low_latency are true (the probe set it), false (the port opened but the
// setting was refused) and null (the probe threw LinkError, with the reason in error). Catching
// inside the loop keeps one busy port from hiding the ports after it, and such a port does not
// change the exit code.
int cmd_ports(const Context& ctx) {
    const auto listed = list_serial_ports();
    if (!listed) return ctx.finish({}, kExitPort, "не удалось получить список портов");
    Json ports = Json::array();
    for (const PortInfo& port : *listed) {
        Json p;
        p["path"] = port.path;
        p["by_id"] = port.by_id.empty() ? Json(nullptr) : Json(port.by_id);
        std::string latency;
        try {
            const bool set = probe_low_latency(port.path);
            p["low_latency"] = set;
            p["error"] = nullptr;
            latency = set ? "низкая задержка: да" : "низкая задержка: драйвер отказал";
        } catch (const LinkError& e) {
            p["low_latency"] = nullptr;
            p["error"] = e.what();
            latency = std::string("не открыт: ") + e.what();
        }
        ctx.say(port.path + (port.by_id.empty() ? "" : "  " + port.by_id) + "  (" + latency + ")");
        ports.push_back(p);
    }
    // An empty list is a result, not a failure: JSON gets an empty array and the exit code stays
    // kExitOk.
    if (listed->empty()) ctx.say("Последовательных портов не найдено");
    return ctx.finish({{"ports", ports}}, kExitOk);
}

}  // namespace

void add_ports(Commands& commands) {
    commands.add("ports", "последовательные порты и низкая задержка", [](const Context& c) { return cmd_ports(c); });
}

}  // namespace ttr::cli
