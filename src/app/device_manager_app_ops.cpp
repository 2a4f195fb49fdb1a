// The operations of the connection, device-operation, polling and search
// subsystems, wired to their libraries.
#include <QLabel>

#include "app/device_manager_app.h"
#include "connection/connection.h"
#include "connection/replug.h"
#include "ops/ops.h"
#include "poll/poller.h"
#include "trend/trend.h"

namespace ttr {

// The operator's actions on the connection end a wait for a lost port.
void DeviceManagerApp::manual_connect() {
    replug_->end();
    // The ttr:: is needed: inside the class the bare name finds the member function, which takes
    // no arguments.
    ttr::manual_connect(connection_context());
}
// The trend is told before the connect runs. Unlike manual_connect(), this path leaves a wait for
// a lost port as it is.
void DeviceManagerApp::connect_with_found_device() {
    trend_->connection_starting();
    ttr::connect_with_found_device(connection_context());
}
void DeviceManagerApp::disconnect_from_device() {
    replug_->end();
    disconnect_now();
}
void DeviceManagerApp::connection_lost() {
    // The operator may have disconnected since the monitor posted this: the
    // disconnect runs as before, but nothing is waited for then.
    const bool was_connected = state_.is_connected;
    // Captured before disconnect_now(), while the state still describes the lost connection; the
    // wait itself starts only after the disconnect is done.
    ReplugWatch::Lost lost = replug_->capture();
    disconnect_now();
    if (was_connected) replug_->start(std::move(lost));
}
void DeviceManagerApp::disconnect_now() {
    // Read first, because the disconnect may change it. A disconnect with nothing connected still
    // runs the subsystem's part, but the trend is not told of an end that did not happen.
    const bool was_connected = state_.is_connected;
    ttr::disconnect_from_device(connection_context());
    if (was_connected) trend_->connection_ended();
}

// The nine reads differ only in the RegisterRead they pass; run_register_read() does the work,
// with a context built anew for each call.
void DeviceManagerApp::read_temperature() { run_register_read(ops_context(), RegisterRead::Temperature); }
void DeviceManagerApp::read_protection_temperature() {
    run_register_read(ops_context(), RegisterRead::ProtectionTemperature);
}
void DeviceManagerApp::read_voltage() { run_register_read(ops_context(), RegisterRead::Voltage); }
void DeviceManagerApp::read_channel_status() { run_register_read(ops_context(), RegisterRead::ChannelStatus); }
void DeviceManagerApp::read_internal_mask() { run_register_read(ops_context(), RegisterRead::InternalMask); }
void DeviceManagerApp::read_mb_errors() { run_register_read(ops_context(), RegisterRead::MbErrors); }
void DeviceManagerApp::read_lower_temp() { run_register_read(ops_context(), RegisterRead::LowerTemp); }
void DeviceManagerApp::read_power_mask() { run_register_read(ops_context(), RegisterRead::PowerMask); }
void DeviceManagerApp::read_last_error() { run_register_read(ops_context(), RegisterRead::LastError); }

void DeviceManagerApp::toggle_channel() { ttr::toggle_channel(ops_context()); }
void DeviceManagerApp::update_channel_status_display(int status) {
    ttr::update_channel_status_display(ops_context(), status);
}
void DeviceManagerApp::send_parameter() { ttr::send_parameter(ops_context()); }
void DeviceManagerApp::get_parameter() { ttr::get_parameter(ops_context()); }
// Takes both contexts, the only operation here that needs the connection's as well as the
// operations' one.
void DeviceManagerApp::write_connection_params() { ttr::write_connection_params(ops_context(), connection_context()); }

void DeviceManagerApp::toggle_auto_polling() { poller().toggle_auto_polling(); }
void DeviceManagerApp::apply_polling_interval() { poller().apply_polling_interval(); }
void DeviceManagerApp::start_periodic_polling() { poller().start_periodic_polling(); }

// The first call makes the poller from poll_context() and later calls return the same one, so the
// toggle, the interval and the start share its state.
Poller& DeviceManagerApp::poller() {
    if (!poller_) poller_ = std::make_shared<Poller>(poll_context());
    return *poller_;
}

void DeviceManagerApp::start_auto_scan() {
    // A search is an operator's action too, so the wait for a lost port ends before it starts.
    // Stopping the search does not touch that wait.
    replug_->end();
    device_search.start_auto_scan();
}
void DeviceManagerApp::stop_auto_scan() { device_search.stop_auto_scan(); }
void DeviceManagerApp::update_manual_connection_fields() { ttr::update_manual_connection_fields(search_context()); }

}  // namespace ttr
