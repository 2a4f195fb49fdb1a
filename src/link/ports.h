// The list of serial ports offered to the operator.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ttr {

// Device names in the lister's order (list_serial_ports() unless another
// lister is set), extra names (from --port) appended when not already listed. None listed: "COM1".."COM3";
// listing failed: "COM1".."COM5".
std::vector<std::string> get_available_ports();

// Extra port names given on the command line; they join every list.
void set_extra_ports(std::vector<std::string> ports);
const std::vector<std::string>& extra_ports();

// Replaces the platform's lister: the window lists through its toolkit, tests
// list what they like. The lister returns no value when listing fails. An
// empty function restores the platform's lister.
using PortLister = std::function<std::optional<std::vector<std::string>>()>;
void set_port_lister(PortLister lister);

}  // namespace ttr
