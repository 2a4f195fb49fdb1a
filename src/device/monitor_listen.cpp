#include "device/monitor_listen.h"

#include <algorithm>

#include "link/serial_port.h"
#include "link/tcp_transport.h"

namespace ttr::device::monitor {

std::string listen_refusal(const std::string& port) {
    if (port_kind(port) == PortKind::ModbusTcp) {
        return "шлюз Modbus TCP не передает чужой обмен на линии: слушать можно последовательный порт "
               "или прозрачный сервер rtuovertcp://";
    }
    return {};
}

std::unique_ptr<Transport> open_listener(const std::string& port, const LineSettings& line) {
    if (port_kind(port) == PortKind::RtuOverTcp) {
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

void listen(Transport& port, Decoder& decoder, const std::function<bool()>& stop, std::chrono::milliseconds poll) {
    try {
        while (!stop()) {
            if (!port.wait_readable(poll)) {
                decoder.idle(steady_micros());
                continue;
            }
            const std::size_t waiting = std::max<std::size_t>(port.bytes_waiting(), 1);
            const Bytes chunk = port.read_exact(std::min<std::size_t>(waiting, 65536));
            decoder.feed(chunk, steady_micros());
        }
    } catch (...) {
        decoder.finish();
        throw;
    }
    decoder.finish();
}

}  // namespace ttr::device::monitor
