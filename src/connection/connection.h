// Connecting with device identification, disconnecting, and the monitor that
// notices a link that has gone. All but monitor_connection run on the GUI thread.
#pragma once

#include <QString>
#include <optional>

#include "core/app_context.h"

namespace ttr {

void manual_connect(AppContext& ctx);
void connect_with_found_device(AppContext& ctx);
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
