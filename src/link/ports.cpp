/*
 * Builds the list of port names from a replaceable lister, falling back to numbered COM names, and
 * joins the extra names at the end. The setters replace the lister or the extras whole in one
 * shared state. Each request lists afresh, so a change shows at the next one.
 */
#include "link/ports.h"

#include <algorithm>
#include <mutex>

#include "link/port_list.h"

namespace ttr {

namespace {

struct PortListState {
    std::mutex mutex;  //!< guards both fields below
    std::vector<std::string> extra;
    PortLister lister;
};

PortListState& state() {
    static PortListState s;
    return s;
}

std::optional<std::vector<std::string>> platform_ports() {
    const auto listed = list_serial_ports();
    if (!listed) return std::nullopt;
    std::vector<std::string> names;
    for (const PortInfo& port : *listed) names.push_back(port.path);
    return names;
}

std::vector<std::string> com_names(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back("COM" + std::to_string(i));
    return names;
}

}  // namespace

std::vector<std::string> get_available_ports() {
    PortLister lister;
    std::vector<std::string> extra;
    {
        std::lock_guard lock(state().mutex);
        lister = state().lister;
        extra = state().extra;
    }
    // Runs on copies with the mutex released: a slow lister holds up no setter, and one that calls
    // a setter does not deadlock.
    const auto listed = lister ? lister() : platform_ports();
    std::vector<std::string> ports;
    if (!listed) {
        ports = com_names(5);
    } else if (listed->empty()) {
        ports = com_names(3);
    } else {
        ports = *listed;
    }
    // With nothing listed and extras COM2 and COM7, the result is COM1, COM2, COM3, COM7.
    for (const auto& name : extra) {
        if (std::find(ports.begin(), ports.end(), name) == ports.end()) ports.push_back(name);
    }
    return ports;
}

void set_extra_ports(std::vector<std::string> ports) {
    // Given twice on the command line, a name is still offered once.
    std::vector<std::string> unique;
    // The first of equal names keeps its place, so the order given survives.
    for (auto& name : ports) {
        if (std::find(unique.begin(), unique.end(), name) == unique.end()) unique.push_back(std::move(name));
    }
    // Locked only for the swap; the duplicates were sorted out on local data.
    std::lock_guard lock(state().mutex);
    state().extra = std::move(unique);
}

const std::vector<std::string>& extra_ports() {
    // Set once at start-up, before any thread reads it.
    return state().extra;
}

void set_port_lister(PortLister lister) {
    std::lock_guard lock(state().mutex);
    state().lister = std::move(lister);
}

}  // namespace ttr
