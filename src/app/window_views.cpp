#include "app/window_views.h"

#include "core/app_context.h"
#include "ops/ops.h"
#include "ui/look.h"
#include "ui/rs485_interface.h"

namespace ttr {

namespace {

void enable(const QPointer<QPushButton>& button, bool enabled) {
    if (button) button->setEnabled(enabled);
}

}  // namespace

OpsWidgets WindowOpsView::widgets() const {
    return {app_.channel_status_label, app_.channel_button, app_.param_var,       app_.param_value_var,
            app_.param_result_label,   app_.conn_address_var, app_.conn_baud_var, app_.conn_parity_var,
            app_.conn_stopbits_var};
}

void WindowOpsView::show_register_text(std::string_view name, const QString& text) {
    QPointer<QLabel> Rs485Widgets::*const label = value_label_of(name);
    if (!label) return;
    AppContext& app = app_;
    // Looked up when it runs, so a rebuilt panel gets it.
    auto apply = [&app, label, text] {
        if (QLabel* widget = (app.*label).data()) widget->setText(text);
    };
    if (app_.on_gui_thread()) {
        apply();
    } else {
        app_.post(apply, 0);
    }
}

ValueFeed* WindowOpsView::feed() { return app_.value_feed(); }

bool WindowPollView::polling_ticked() const { return app_.auto_poll_var.get(); }

void WindowPollView::set_polling_ticked(bool ticked) { app_.auto_poll_var.set(ticked); }

QString WindowPollView::interval_text() const { return app_.poll_interval_var.get(); }

void WindowPollView::set_interval_text(const QString& text) { app_.poll_interval_var.set(text); }

void WindowPollView::show_polling_title(const QString& text) {
    if (app_.values_title) app_.values_title->setText(text);
    look::set_foreground(app_.values_title, look::kGreen);
}

void WindowPollView::show_polling_off_title() {
    if (app_.values_title) app_.values_title->setText(kValuesTitleOff);
    look::set_foreground(app_.values_title, kValuesTitleOffColour);
}

void WindowPollView::logged_read(const Register& reg) { run_register_read(ops_, reg); }

void WindowPollView::show_value(const Register& reg, int value, const QString& label_text) {
    show_register_value(ops_, reg, value, label_text);
}

ValueFeed* WindowPollView::feed() { return ops_.view.feed(); }

QString WindowSearchView::port_text() const { return app_.port_var.get(); }

QString WindowSearchView::timeout_text() const { return app_.timeout_var.get(); }

ManualRow WindowSearchView::manual_row() const {
    return {app_.address_var.get(), app_.manual_baud_var.get(), app_.manual_parity_var.get(),
            app_.manual_stopbits_var.get()};
}

void WindowSearchView::set_manual_row(const ManualRow& row) {
    app_.address_var.set(row.address);
    app_.manual_baud_var.set(row.baudrate);
    app_.manual_parity_var.set(row.parity);
    app_.manual_stopbits_var.set(row.stop_bits);
}

void WindowSearchView::show_device_line(const QString& text) {
    if (app_.device_info_label) app_.device_info_label->setText(text);
}

void WindowSearchView::enable_search_buttons(bool start, bool stop, bool connect) {
    enable(app_.auto_search_btn, start);
    enable(app_.stop_search_btn, stop);
    enable(app_.manual_connect_btn, connect);
}

void WindowSearchView::connect_found_device() { app_.connect_with_found_device(); }

}  // namespace ttr
