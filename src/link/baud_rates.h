// Baud rates that termios can set, by number and by B* constant. Shared by
// the port and the device simulator, which reads the rate the tool has set.
#pragma once

#include <termios.h>

#include <optional>

namespace ttr {

std::optional<speed_t> baud_constant(int baudrate);
std::optional<int> baudrate_of(speed_t constant);

}  // namespace ttr
