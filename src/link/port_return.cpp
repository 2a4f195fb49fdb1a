#include "link/port_return.h"

#include <algorithm>
#include <utility>

#include "link/port_list.h"
#include "link/tcp_transport.h"
#include "link/transport.h"

namespace ttr {

std::string stable_port_name(const std::string& port) {
    if (is_gateway_port(port)) return port;
    const std::string by_id = by_id_name(port);
    return by_id.empty() ? port : by_id;
}

PortReturn::PortReturn(std::string stable_name, std::string lost, std::string adapter)
    : name_(std::move(stable_name)),
      lost_(std::move(lost)),
      last_(lost_),
      went_away_(lost_.empty()),
      adapter_(std::move(adapter)),
      gateway_(is_gateway_port(name_)) {}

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
        went_away_ = true;
        unchanged_since_ = std::chrono::steady_clock::now();
        return false;
    }
    if (now == last_) {
        if (std::chrono::steady_clock::now() - unchanged_since_ < still_there_wait_) return false;
        unchanged_since_ = std::chrono::steady_clock::now();
        still_there_wait_ = std::min(2 * still_there_wait_, kGatewayRetryMost);
    }
    // Told once for each node (`told_as`), not at every look.
    const auto refuse = [&](const std::string& why, const std::string& told_as) {
        if (told_ != told_as) {
            refusal_ = "⚠️ Имя порта " + name_ + " теперь занято другим: " + why + "; порт не открывается";
        }
        told_ = told_as;
        return false;
    };
    if (!adapter_.empty()) {
        const std::string found = adapter_identity(name_);
        if (found != adapter_) {
            // Not the adapter that was lost, and it stays not ours.
            last_ = now;
            return refuse("адаптер " + (found.empty() ? std::string("без опознавательных данных") : found) +
                          ", а был " + adapter_,
                          now);
        }
        return true;
    }
    // The kernel hands a pseudo-terminal's number to whichever program asks
    // next: a node made anew under that very name is never the one lost (a
    // name that leads to one is pointed anew by the program that made it).
    // Its change time may not tell, being as coarse as the kernel's clock.
    // Told once for the wait: others may take the number in turn.
    if ((went_away_ || now != lost_) && is_pseudo_terminal_node(name_)) {
        return refuse("псевдотерминал с этим номером создан заново, уже другой программой", name_);
    }
    // Looked at again at each look: the other program may let it go.
    if (held_by_other_process(name_)) return refuse("его держит открытым другая программа", now);
    return true;
}

std::string PortReturn::refusal() { return std::exchange(refusal_, {}); }

void PortReturn::keep_waiting() {
    if (!gateway_) last_ = port_identity(name_);
    unchanged_since_ = std::chrono::steady_clock::now();
}

std::chrono::milliseconds PortReturn::next_look() {
    if (!gateway_) return kPortReturnCheck;
    retry_ = retry_.count() == 0 ? kGatewayRetryFirst : std::min(2 * retry_, kGatewayRetryMost);
    return retry_;
}

}  // namespace ttr
