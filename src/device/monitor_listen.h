// The port a listener reads the bus from, and the reading itself. Nothing
// here writes: a serial port is opened for reading only, and the loop only
// waits and reads.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "device/monitor_frames.h"
#include "link/transport.h"

namespace ttr::device::monitor {

// Why `port` cannot be listened to, in Russian; empty when it can. A Modbus
// TCP gateway ("tcp://") answers its own clients and passes nothing of the
// bus on; a transparent serial server ("rtuovertcp://") copies the line.
std::string listen_refusal(const std::string& port);

// A serial port opened for reading only at `line`, or the connection to a
// transparent serial server. LinkError when it cannot be opened.
std::unique_ptr<Transport> open_listener(const std::string& port, const LineSettings& line);

// Microseconds of the steady clock: the decoder's timeline.
Micros steady_micros();

// Reads `port` until `stop` says so, each chunk into `decoder` with its
// arrival time, and idles it between chunks; at the end the decoder is
// finished. `stop` is asked at least every `poll`. Throws LinkError when the
// port is lost (the decoder is finished first).
void listen(Transport& port, Decoder& decoder, const std::function<bool()>& stop,
            std::chrono::milliseconds poll = std::chrono::milliseconds(20));

}  // namespace ttr::device::monitor
