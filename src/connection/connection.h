// Connecting with device identification, disconnecting, and the monitor that
// notices a link that has gone. All but monitor_connection run on the GUI thread.
#pragma once

#include <QString>
#include <optional>

#include "core/app_context.h"

namespace ttr {

void manual_connect(AppContext& ctx);
// Connects on the selected port with the chosen time-out (connect_to_device).
void connect_with_found_device(AppContext& ctx);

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
ConnectOutcome connect_to_device(AppContext& ctx, const ConnectRequest& request);
void disconnect_from_device(AppContext& ctx);

// Identification reads; each logs its own lines and never throws.
QString read_parity(AppContext& ctx);     // short text or "Неизвестно"
QString read_stop_bits(AppContext& ctx);  // short text or "Неизвестно"
std::optional<long long> read_additional_device_info(AppContext& ctx);  // the barcode
std::optional<long long> read_barcode(AppContext& ctx);
std::optional<long long> read_firmware_time(AppContext& ctx);
std::optional<long long> read_max_response_delay(AppContext& ctx);

void start_connection_monitoring(AppContext& ctx);
void monitor_connection(AppContext& ctx);  // body of the monitoring thread

// "Адрес: --, Скорость: --, ..." as shown before a device is identified.
QString blank_device_line();

}  // namespace ttr
