// The operations of the connection and device-operation subsystems, wired to
// their libraries. Polling has no thread yet: its entry points switch what
// the window shows and do nothing more.
#include <QLabel>

#include "app/device_manager_app.h"
#include "connection/connection.h"
#include "modbus/numbers.h"
#include "ops/ops.h"
#include "ui/look.h"
#include "ui/rs485_interface.h"

namespace ttr {

void DeviceManagerApp::manual_connect() { ttr::manual_connect(*this); }
void DeviceManagerApp::connect_with_found_device() { ttr::connect_with_found_device(*this); }
void DeviceManagerApp::disconnect_from_device() { ttr::disconnect_from_device(*this); }
void DeviceManagerApp::start_connection_monitoring() { ttr::start_connection_monitoring(*this); }

void DeviceManagerApp::read_temperature() { run_register_read(*this, RegisterRead::Temperature); }
void DeviceManagerApp::read_protection_temperature() {
    run_register_read(*this, RegisterRead::ProtectionTemperature);
}
void DeviceManagerApp::read_voltage() { run_register_read(*this, RegisterRead::Voltage); }
void DeviceManagerApp::read_channel_status() { run_register_read(*this, RegisterRead::ChannelStatus); }
void DeviceManagerApp::read_internal_mask() { run_register_read(*this, RegisterRead::InternalMask); }
void DeviceManagerApp::read_mb_errors() { run_register_read(*this, RegisterRead::MbErrors); }
void DeviceManagerApp::read_lower_temp() { run_register_read(*this, RegisterRead::LowerTemp); }
void DeviceManagerApp::read_power_mask() { run_register_read(*this, RegisterRead::PowerMask); }
void DeviceManagerApp::read_last_error() { run_register_read(*this, RegisterRead::LastError); }

void DeviceManagerApp::toggle_channel() { ttr::toggle_channel(*this); }
void DeviceManagerApp::update_channel_status_display(int status) {
    ttr::update_channel_status_display(*this, status);
}
void DeviceManagerApp::send_parameter() { ttr::send_parameter(*this); }
void DeviceManagerApp::get_parameter() { ttr::get_parameter(*this); }
void DeviceManagerApp::write_connection_params() { ttr::write_connection_params(*this); }

void DeviceManagerApp::apply_polling_interval() {}
void DeviceManagerApp::start_periodic_polling() {}
void DeviceManagerApp::start_auto_scan() { device_search.start_auto_scan(); }
void DeviceManagerApp::stop_auto_scan() { device_search.stop_auto_scan(); }
void DeviceManagerApp::update_manual_connection_fields() { ttr::update_manual_connection_fields(*this); }

// Switches the state, the log line and the title; no polling thread yet.
void DeviceManagerApp::toggle_auto_polling() {
    if (!auto_poll_var.get()) {
        auto_polling_enabled = false;
        stop_polling = true;
        log(QStringLiteral("⏹️ Автоматический опрос реле ВЫКЛЮЧЕН"));
        if (values_title) values_title->setText(kValuesTitleOff);
        look::set_foreground(values_title, kValuesTitleOffColour);
        return;
    }
    const auto interval = parse_interval(poll_interval_var.get().toStdString());
    if (!interval) {
        show_error(QStringLiteral("Ошибка"), QStringLiteral("Некорректное значение интервала"));
        auto_poll_var.set(false);
        return;
    }
    double seconds = *interval;
    if (seconds < 0.5) {
        show_warning(QStringLiteral("Предупреждение"), QStringLiteral("Минимальный интервал опроса - 0.5 секунды"));
        seconds = 0.5;
        poll_interval_var.set(QStringLiteral("0.5"));
    }
    auto_polling_enabled = true;
    polling_interval = seconds;
    const QString text = QString::fromStdString(format_interval(seconds));
    log(QStringLiteral("✅ Автоматический опрос реле ВКЛЮЧЕН (интервал: %1 сек)").arg(text));
    if (values_title) values_title->setText(QStringLiteral("Текущие значения (автообновление каждые %1 сек)").arg(text));
    look::set_foreground(values_title, look::kGreen);
    if (is_connected) start_periodic_polling();
}

}  // namespace ttr
