// The application's state: the connection's link, its number, the stored
// device settings, the workers started last and their stop requests. Shared
// by every subsystem; the fields say which thread may touch them.
#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "core/connection_number.h"
#include "core/shared_text.h"
#include "core/stop_request.h"
#include "core/worker.h"
#include "device/search.h"
#include "device/session.h"
#include "link/line_settings.h"
#include "link/serial_link.h"

namespace ttr {

struct AppState {
    // The link logs its exchanges through `link_log` (which must not block).
    explicit AppState(SerialLink::LogFn link_log = {}) : serial_conn(std::move(link_log)) {}

    std::optional<QString> temp_dir;
    SerialLink serial_conn;
    std::atomic<bool> is_connected{false};
    // Begun anew by every open and close of the connection's link.
    ConnectionNumber connection_number;
    std::atomic<bool> stop_monitoring{false};
    // The current polling worker's stop request; each worker has its own.
    StopRequest stop_polling;
    // The search's stop request and number: `= true` stops the search under
    // way; a task that a search posted runs only while its number is the
    // current one, so nothing of an ended search acts on the next one.
    device::SearchTurns stop_scanning;
    // Handles of the workers started last; used on the GUI thread only.
    std::shared_ptr<Worker> monitoring_thread;
    std::shared_ptr<Worker> polling_thread;
    std::shared_ptr<Worker> scanning_thread;
    // 1..255 as connecting and the search store it; the line-settings write
    // stores whatever was written, so any whole number.
    std::atomic<long long> device_address{1};
    std::atomic<long long> device_baudrate{9600};
    std::atomic<StopBits> device_stop_bits{StopBits::One};
    std::atomic<Parity> device_parity{Parity::None};
    SharedText parity_text{QStringLiteral("Нет контроля четности")};
    SharedText stop_bits_text{QStringLiteral("1 стоп-бит")};
    // The barcode of the device connected last. GUI thread only.
    std::optional<long long> device_barcode;
    // What else its identification found, for the device line. GUI thread only.
    std::optional<long long> device_firmware_time;
    std::optional<int> device_max_delay_ms;
    std::atomic<bool> auto_polling_enabled{false};
    std::atomic<double> polling_interval{3.0};

    // The device as the window reaches it: a session on the window's link
    // (its fixed waits and log lines) at the stored address. Any thread:
    // each operation takes its own, the link lock orders their exchanges.
    device::Session session() {
        device::Target target;
        target.address = static_cast<int>(device_address.load());
        return device::Session(serial_conn, target);
    }

    // Stores the device's settings as the window's fields name them (the
    // parity's text, the stop bits' short text).
    void store_device_settings(long long address, long long baudrate, const QString& parity,
                               const QString& stop_bits) {
        device_address = address;
        device_baudrate = baudrate;
        device_parity = convert_parity_text_to_constant(parity.toStdString());
        device_stop_bits = convert_stopbits_text_to_constant(stop_bits.toStdString());
        parity_text.set(parity);
        stop_bits_text.set(QString::fromStdString(long_stop_bits_text(stop_bits.toStdString())));
    }
};

}  // namespace ttr
