#include "device/monitor_listen.h"

#include <algorithm>

#include "link/serial_port.h"
#include "link/tcp_transport.h"

namespace ttr::device::monitor {

std::string listen_refusal(const std::string& port) {
    // A Modbus TCP gateway answers its own clients' transactions only; the
    // exchange of another master on its serial side never reaches us.
    if (port_scheme(port).mbap) {
        return "шлюз Modbus TCP не передает чужой обмен на линии: слушать можно последовательный порт "
               "или прозрачный сервер rtuovertcp://";
    }
    return {};
}

std::unique_ptr<Transport> open_listener(const std::string& port, const LineSettings& line) {
    // A transparent serial server hands over the line's bytes as they are.
    if (!port_scheme(port).own_line_settings) {
        auto tcp = std::make_unique<TcpTransport>();
        tcp->open(port, line);
        return tcp;
    }
    auto serial = std::make_unique<SerialPort>();
    serial->open_read_only(port, line);
    return serial;
}

Micros steady_micros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What one read takes at most: a saturated line fills far less between two
// reads, and a chunk stays bounded whatever the port claims is waiting.
constexpr std::size_t kMostBytesARead = 64 * 1024;

void listen(Transport& port, Decoder& decoder, const std::function<bool()>& stop, std::chrono::milliseconds poll) {
    try {
        while (!stop()) {
            if (!port.wait_readable(poll)) {
                decoder.idle(steady_micros());
                continue;
            }
            const std::size_t waiting = std::max<std::size_t>(port.bytes_waiting(), 1);
            const Bytes chunk = port.read_exact(std::min(waiting, kMostBytesARead));
            decoder.feed(chunk, steady_micros());
        }
    } catch (...) {
        decoder.finish();
        throw;
    }
    decoder.finish();
}

}  // namespace ttr::device::monitor
