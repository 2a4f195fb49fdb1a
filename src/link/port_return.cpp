#include "link/port_return.h"

#include "link/port_list.h"
#include "link/transport.h"

namespace ttr {

std::string stable_port_name(const std::string& port) {
    if (is_gateway_port(port)) return {};
    const std::string by_id = by_id_name(port);
    return by_id.empty() ? port : by_id;
}

PortReturn::PortReturn(std::string stable_name, std::string lost)
    : name_(std::move(stable_name)), last_(std::move(lost)) {}

bool PortReturn::back() {
    const std::string now = port_identity(name_);
    if (now.empty()) {
        last_.clear();  // gone: whatever stands there next is a return
        return false;
    }
    return now != last_;
}

void PortReturn::keep_waiting() { last_ = port_identity(name_); }

}  // namespace ttr
