#include "app/window_views.h"

#include "app/device_manager_app.h"
#include "ui/look.h"
#include "ui/rs485_interface.h"

namespace ttr {

namespace {

void enable(const QPointer<QPushButton>& button, bool enabled) {
    if (button) button->setEnabled(enabled);
}

void set_text(const QPointer<QLabel>& label, const QString& text) {
    if (label) label->setText(text);
}

}  // namespace

QString WindowViews::port_text() const { return app_.port_var.get(); }

QString WindowViews::timeout_text() const { return app_.timeout_var.get(); }

ManualRow WindowViews::manual_row() const {
    return {app_.address_var.get(), app_.manual_baud_var.get(), app_.manual_parity_var.get(),
            app_.manual_stopbits_var.get()};
}

void WindowViews::show_device_line(const QString& text) { set_text(app_.device_info_label, text); }

void WindowViews::connect_found_device() { app_.connect_with_found_device(); }

void WindowViews::enable_disconnect(bool enabled) { enable(app_.disconnect_btn, enabled); }

void WindowViews::show_connection_status(bool connected) { app_.update_connection_status(connected); }

void WindowViews::start_polling() { app_.start_periodic_polling(); }

void WindowViews::resume_polling() {
    app_.auto_poll_var.set(true);
    app_.toggle_auto_polling();
}

void WindowViews::link_lost() { app_.connection_lost(); }

void WindowViews::set_manual_row(const ManualRow& row) {
    app_.address_var.set(row.address);
    app_.manual_baud_var.set(row.baudrate);
    app_.manual_parity_var.set(row.parity);
    app_.manual_stopbits_var.set(row.stop_bits);
}

void WindowViews::enable_search_buttons(bool start, bool stop, bool connect) {
    enable(app_.auto_search_btn, start);
    enable(app_.stop_search_btn, stop);
    enable(app_.manual_connect_btn, connect);
}

OpsWidgets WindowViews::widgets() const {
    return {app_.channel_status_label, app_.channel_button, app_.param_var,       app_.param_value_var,
            app_.param_result_label,   app_.conn_address_var, app_.conn_baud_var, app_.conn_parity_var,
            app_.conn_stopbits_var};
}

void WindowViews::show_register_text(std::string_view name, const QString& text) {
    // Looked up when it runs, so a rebuilt panel gets it.
    auto apply = [&app = app_, name, text] { set_text(app.value_label(name), text); };
    if (app_.on_gui_thread()) {
        apply();
    } else {
        app_.post(apply, 0);
    }
}

ValueFeed* WindowViews::feed() { return app_.value_feed(); }

bool WindowViews::polling_ticked() const { return app_.auto_poll_var.get(); }

void WindowViews::set_polling_ticked(bool ticked) { app_.auto_poll_var.set(ticked); }

QString WindowViews::interval_text() const { return app_.poll_interval_var.get(); }

void WindowViews::set_interval_text(const QString& text) { app_.poll_interval_var.set(text); }

void WindowViews::show_polling_title(const QString& text) {
    set_text(app_.values_title, text);
    look::set_foreground(app_.values_title, look::kGreen);
}

void WindowViews::show_polling_off_title() {
    set_text(app_.values_title, kValuesTitleOff);
    look::set_foreground(app_.values_title, kValuesTitleOffColour);
}

void WindowViews::logged_read(const Register& reg) { run_register_read(app_.ops_context(), reg); }

void WindowViews::show_value(const Register& reg, int value, const QString& label_text) {
    show_register_value(app_.ops_context(), reg, value, label_text);
}

}  // namespace ttr
