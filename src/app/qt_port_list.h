// The window's port list through Qt SerialPort, which also knows the ports
// of platforms the link's own lister does not cover yet. Without Qt
// SerialPort (the Windows build) it is the link's own lister.
#pragma once

#include "link/ports.h"

namespace ttr {

PortLister qt_port_lister();

}  // namespace ttr
