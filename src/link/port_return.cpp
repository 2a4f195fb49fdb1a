#include "link/port_return.h"

#include <algorithm>

#include "link/port_list.h"
#include "link/tcp_transport.h"
#include "link/transport.h"

namespace ttr {

std::string stable_port_name(const std::string& port) {
    if (is_gateway_port(port)) return port;
    const std::string by_id = by_id_name(port);
    return by_id.empty() ? port : by_id;
}

PortReturn::PortReturn(std::string stable_name, std::string lost)
    : name_(std::move(stable_name)), last_(std::move(lost)), gateway_(is_gateway_port(name_)) {}

bool PortReturn::back() {
    if (gateway_) {
        try {
            TcpTransport probe;
            probe.open(name_, {});
            return true;
        } catch (const LinkError&) {
            return false;
        }
    }
    const std::string now = port_identity(name_);
    if (now.empty()) {
        last_.clear();  // gone: whatever stands there next is a return
        return false;
    }
    return now != last_;
}

void PortReturn::keep_waiting() {
    if (!gateway_) last_ = port_identity(name_);
}

std::chrono::milliseconds PortReturn::next_look() {
    if (!gateway_) return kPortReturnCheck;
    retry_ = retry_.count() == 0 ? kGatewayRetryFirst : std::min(2 * retry_, kGatewayRetryMost);
    return retry_;
}

}  // namespace ttr
