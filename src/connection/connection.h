// Connecting with device identification, disconnecting, and the monitor that
// notices a link that has gone. All but monitor_connection run on the GUI
// thread. Sees of the application its state, the log, the GUI thread, the
// boxes and what ConnectionView offers: the connection's widgets and the
// steps the window takes around a connection.
#pragma once

#include <QString>
#include <optional>

#include "core/app_services.h"
#include "core/app_state.h"
#include "core/connection_fields.h"

namespace ttr {

// GUI thread, all.
class ConnectionView : public ConnectionFields {
public:
    virtual void enable_disconnect(bool enabled) = 0;  // "ОТКЛЮЧИТЬ"
    // The window's look of connected or not (status, buttons, fields).
    virtual void show_connection_status(bool connected) = 0;
    // While connecting blocks the window: a busy cursor, "ПОДКЛЮЧИТЬ"
    // held down and a status text, painted at once; off restores what
    // connecting has not changed.
    virtual void show_connecting(bool on) = 0;
    virtual void start_polling() = 0;
    // Ticks "ВКЛ/ВЫКЛ" and turns polling on, as the operator would.
    virtual void resume_polling() = 0;
    // The monitor found the link gone: the window disconnects and may wait
    // for the port to come back.
    virtual void link_lost() = 0;
};

// What the connection is handed; its workers hold a copy, so everything it
// refers to lives as long as the application.
struct ConnectionContext : AppServices {
    AppState& state;
    ConnectionView& view;
};

void manual_connect(const ConnectionContext& ctx);
// Connects on the selected port with the chosen time-out (connect_to_device).
void connect_with_found_device(const ConnectionContext& ctx);

// What connecting takes besides the stored settings. "ПОДКЛЮЧИТЬ" and the
// search take the port and time-out from their fields and show the error
// boxes; the reconnection after a replug passes its own and asks for the
// device it lost.
struct ConnectRequest {
    QString port;
    QString timeout_text;
    std::optional<long long> expected_barcode;  // another barcode: refused, with a line
    bool boxes = true;                          // the error boxes of a refusal or failure
};
enum class ConnectOutcome { Connected, Refused, OtherDevice, Failed };
ConnectOutcome connect_to_device(const ConnectionContext& ctx, const ConnectRequest& request);
void disconnect_from_device(const ConnectionContext& ctx);

// What identifying found, as the window's lines show it.
struct DeviceIdentity {
    QString parity = QStringLiteral("Неизвестно");     // short text
    QString stop_bits = QStringLiteral("Неизвестно");  // short text
    std::optional<long long> barcode;
    QString device_line;  // for "Найдено:", once the device is taken
};
// The identification reads on the open link: each step logs its own lines;
// the settings read are stored. Never throws.
DeviceIdentity identify_device(const ConnectionContext& ctx);
// "Адрес: 1, Скорость: 9600, ..." for the stored settings, `barcode` and
// the rest of the identity.
QString device_line(const AppState& state, const std::optional<long long>& barcode);

void start_connection_monitoring(const ConnectionContext& ctx);
void monitor_connection(const ConnectionContext& ctx);  // body of the monitoring thread

// "Адрес: --, Скорость: --, ..." as shown before a device is identified.
QString blank_device_line();

}  // namespace ttr
