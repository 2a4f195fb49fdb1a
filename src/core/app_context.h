// What the subsystems (connection, operations, polling, search) see of the
// application: its state, its link, its widgets, the log, posting to the GUI
// thread and the modal boxes. DeviceManagerApp is the one implementation.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "core/connection_number.h"
#include "core/shared_text.h"
#include "core/stop_request.h"
#include "core/value_feed.h"
#include "core/worker.h"
#include "device/search.h"
#include "link/line_settings.h"
#include "link/serial_link.h"
#include "ui/rs485_widgets.h"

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
    std::atomic<bool> auto_polling_enabled{false};
    std::atomic<double> polling_interval{3.0};
};

class AppContext : public AppState, public Rs485Widgets {
public:
    explicit AppContext(SerialLink::LogFn link_log = {}) : AppState(std::move(link_log)) {}
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;
    virtual ~AppContext() = default;

    // "[HH:MM:SS] message" at the end of the log; from any thread (off the
    // GUI thread the append is posted, so one thread's lines keep order).
    virtual void log(const QString& message) = 0;
    // Runs task on the GUI thread after delay_ms; never blocks; does nothing
    // once the event loop has ended.
    virtual void post(std::function<void()> task, int delay_ms = 0) = 0;
    virtual bool on_gui_thread() const = 0;

    // Modal boxes (tests answer them without a person).
    virtual void show_error(const QString& title, const QString& text) = 0;
    virtual void show_warning(const QString& title, const QString& text) = 0;

    // Operations that one subsystem calls in another.
    virtual void update_connection_status(bool connected) = 0;
    virtual void toggle_auto_polling() = 0;
    virtual void start_periodic_polling() = 0;
    virtual void start_connection_monitoring() = 0;
    virtual void connect_with_found_device() = 0;
    virtual void disconnect_from_device() = 0;
    // The link monitor found the link gone: the same disconnect, after which
    // the window may wait for the port to come back.
    virtual void connection_lost() { disconnect_from_device(); }
    virtual void read_channel_status() = 0;
    virtual void update_channel_status_display(int status) = 0;

    // Where the reads report the values they show (the trend); none: nowhere.
    virtual ValueFeed* value_feed() { return nullptr; }
};

}  // namespace ttr
