#include "app/window_views.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include "app/device_manager_app.h"
#include "connection/replug.h"
#include "core/app_text.h"
#include "modbus/register_text.h"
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

void WindowViews::show_connection_status(bool connected) {
    app_.update_connection_status(connected);
    app_.follow_connection(connected);
    // The adapter is told apart while it is there, for a reconnection later.
    if (connected) app_.replug().connected(app_.port_var.get());
}

void WindowViews::show_connecting(bool on) {
    QLabel* status = app_.status_text;
    const QString connecting = QString::fromUtf8(kConnectingText);
    if (on) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        if (app_.manual_connect_btn) app_.manual_connect_btn->setDown(true);
        if (status) {
            status_before_ = status->text();
            status_style_before_ = status->styleSheet();
            status->setText(connecting);
        }
        // Painted now: the window handles no input until connecting ends.
        if (app_.root) app_.root->repaint();
        return;
    }
    QGuiApplication::restoreOverrideCursor();
    if (app_.manual_connect_btn) app_.manual_connect_btn->setDown(false);
    if (status && status->text() == connecting) {
        status->setText(status_before_);
        status->setStyleSheet(status_style_before_);
    }
}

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

// The channel's label shows its state in green or red; the switch offers
// the other state, red while the channel is open.
void WindowViews::show_channel(bool open) {
    if (QLabel* label = app_.channel_status_label) {
        label->setText(qs(text_of(channel_register(), open ? 1 : 0)));
        look::set_background(label, QLatin1String(open ? look::kGreen : look::kRed));
    }
    if (QPushButton* button = app_.channel_button) {
        button->setText(open ? kChannelSwitchOff : kChannelSwitchOn);
        look::set_background(button, QLatin1String(open ? look::kRed : look::kGreen));
    }
}

std::optional<bool> WindowViews::channel_shown_open() const {
    const QString text = app_.channel_button ? app_.channel_button->text() : QString();
    if (text == kChannelButtonText) return std::nullopt;
    return text == kChannelSwitchOff;
}

void WindowViews::enable_channel_switch(bool enabled) { enable(app_.channel_button, enabled); }

QString WindowViews::parameter_name() const { return app_.param_var.get(); }

QString WindowViews::parameter_value_text() const { return app_.param_value_var.get(); }

void WindowViews::show_parameter_result(const QString& text) { set_text(app_.param_result_label, text); }

ManualRow WindowViews::line_settings_row() const {
    return {app_.conn_address_var.get(), app_.conn_baud_var.get(), app_.conn_parity_var.get(),
            app_.conn_stopbits_var.get()};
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
