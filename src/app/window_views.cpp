#include "app/window_views.h"

#include "app/device_manager_app.h"
#include "connection/replug.h"
#include "ui/panels.h"

namespace ttr {

namespace {

// The panels as they stand: a rebuild replaces them, and while there are
// none a call shows nothing and reads "".
template <class Panel>
Panel* panel(DeviceManagerApp& app, Panel Rs485Panels::*which) {
    Rs485Panels* panels = app.panels();
    return panels ? &(panels->*which) : nullptr;
}

template <class Panel>
const Panel* panel(const DeviceManagerApp& app, Panel Rs485Panels::*which) {
    const Rs485Panels* panels = app.panels();
    return panels ? &(panels->*which) : nullptr;
}

}  // namespace

QString WindowViews::port_text() const {
    const auto* p = panel(app_, &Rs485Panels::settings);
    return p ? p->port_text() : QString();
}

QString WindowViews::timeout_text() const {
    const auto* p = panel(app_, &Rs485Panels::settings);
    return p ? p->timeout_text() : QString();
}

ManualRow WindowViews::manual_row() const {
    const auto* p = panel(app_, &Rs485Panels::settings);
    return p ? p->manual_row() : ManualRow{};
}

void WindowViews::show_device_line(const QString& text) {
    if (auto* p = panel(app_, &Rs485Panels::settings)) p->show_device_line(text);
}

void WindowViews::connect_found_device() { app_.connect_with_found_device(); }

void WindowViews::enable_disconnect(bool enabled) {
    if (auto* p = panel(app_, &Rs485Panels::settings)) p->enable_disconnect(enabled);
}

void WindowViews::show_connection_status(bool connected) {
    app_.update_connection_status(connected);
    app_.follow_connection(connected);
    // The adapter is told apart while it is there, for a reconnection later.
    if (connected) app_.replug().connected(port_text());
}

void WindowViews::show_connecting(bool on) {
    if (auto* p = panel(app_, &Rs485Panels::settings)) p->show_connecting(on);
}

void WindowViews::start_polling() { app_.start_periodic_polling(); }

void WindowViews::resume_polling() {
    set_polling_ticked(true);
    app_.toggle_auto_polling();
}

void WindowViews::link_lost() { app_.connection_lost(); }

void WindowViews::set_manual_row(const ManualRow& row) {
    if (auto* p = panel(app_, &Rs485Panels::settings)) p->set_manual_row(row);
}

void WindowViews::enable_search_buttons(bool start, bool stop, bool connect) {
    if (auto* p = panel(app_, &Rs485Panels::settings)) p->enable_search_buttons(start, stop, connect);
}

// The channel's label shows its state; the switch offers the other one.
void WindowViews::show_channel(bool open) {
    if (auto* p = panel(app_, &Rs485Panels::values)) p->show_channel(open);
    if (auto* p = panel(app_, &Rs485Panels::input)) p->show_channel(open);
}

std::optional<bool> WindowViews::channel_shown_open() const {
    const auto* p = panel(app_, &Rs485Panels::input);
    return p ? p->channel_shown_open() : std::nullopt;
}

void WindowViews::enable_channel_switch(bool enabled) {
    if (auto* p = panel(app_, &Rs485Panels::input)) p->enable_channel_switch(enabled);
}

QString WindowViews::parameter_name() const {
    const auto* p = panel(app_, &Rs485Panels::holding);
    return p ? p->parameter_name() : QString();
}

QString WindowViews::parameter_value_text() const {
    const auto* p = panel(app_, &Rs485Panels::holding);
    return p ? p->parameter_value_text() : QString();
}

void WindowViews::show_parameter_result(const QString& text) {
    if (auto* p = panel(app_, &Rs485Panels::holding)) p->show_parameter_result(text);
}

ManualRow WindowViews::line_settings_row() const {
    const auto* p = panel(app_, &Rs485Panels::holding);
    return p ? p->line_settings_row() : ManualRow{};
}

void WindowViews::show_register_text(std::string_view name, const QString& text) {
    // The panel is looked up when it runs, so a rebuilt one gets it.
    auto apply = [&app = app_, name, text] {
        if (auto* p = panel(app, &Rs485Panels::values)) p->show_register_text(name, text);
    };
    if (app_.services().gui.on_gui_thread()) {
        apply();
    } else {
        app_.services().post(apply, 0);
    }
}

ValueFeed* WindowViews::feed() { return app_.value_feed(); }

bool WindowViews::polling_ticked() const {
    const auto* p = panel(app_, &Rs485Panels::settings);
    return p && p->polling_ticked();
}

void WindowViews::set_polling_ticked(bool ticked) {
    if (auto* p = panel(app_, &Rs485Panels::settings)) p->set_polling_ticked(ticked);
}

QString WindowViews::interval_text() const {
    const auto* p = panel(app_, &Rs485Panels::settings);
    return p ? p->interval_text() : QString();
}

void WindowViews::set_interval_text(const QString& text) {
    if (auto* p = panel(app_, &Rs485Panels::settings)) p->set_interval_text(text);
}

void WindowViews::show_polling_title(const QString& text) {
    if (auto* p = panel(app_, &Rs485Panels::values)) p->show_polling_title(text);
}

void WindowViews::show_polling_off_title() {
    if (auto* p = panel(app_, &Rs485Panels::values)) p->show_polling_off_title();
}

void WindowViews::logged_read(const Register& reg) { run_register_read(app_.ops_context(), reg); }

void WindowViews::show_value(const Register& reg, int value, const QString& label_text) {
    show_register_value(app_.ops_context(), reg, value, label_text);
}

}  // namespace ttr
