/*
 * Turns each call on a view interface into one panel call, made through tell or ask, or into a
 * step of DeviceManagerApp. The panel is named by a pointer to a member of Rs485Panels and
 * resolved at the moment of the call, so no panel pointer is kept between calls. The app reference
 * is the one thing held here. Of these methods only show_register_text looks at which thread it is
 * on; the rest run on the caller's thread.
 */
#include "app/window_views.h"

#include "app/device_manager_app.h"
#include "connection/replug.h"
#include <functional>
#include <type_traits>

#include "ui/panels.h"

namespace ttr {

namespace {

// The panels as they stand: a rebuild replaces them, and while there are
// none a call shows nothing and reads "".
template <class Panel, class Show, class... Args>
void tell(DeviceManagerApp& app, Panel Rs485Panels::*which, Show show, const Args&... args) {
    // std::invoke takes a member function pointer with either an object or a pointer to one, so
    // this works however Rs485Panels holds the panel. The arguments arrive as const references,
    // which suits the posted lambda below as well as direct calls.
    if (Rs485Panels* panels = app.panels()) std::invoke(show, panels->*which, args...);
}

// The answer's type is worked out from the panel method itself, so one helper serves texts, flags
// and rows.
template <class Panel, class Read>
auto ask(const DeviceManagerApp& app, Panel Rs485Panels::*which, Read read) {
    using Answer = std::invoke_result_t<Read, const Panel&>;
    // Without panels the caller gets a value-initialised answer: an empty QString, a default
    // ManualRow or a false flag. Callers therefore can't tell an empty field from a missing panel.
    const Rs485Panels* panels = app.panels();
    return panels ? std::invoke(read, panels->*which) : Answer{};
}

}  // namespace

QString WindowViews::port_text() const { return ask(app_, &Rs485Panels::settings, &SettingsPanel::port_text); }

QString WindowViews::timeout_text() const {
    return ask(app_, &Rs485Panels::settings, &SettingsPanel::timeout_text);
}

ManualRow WindowViews::manual_row() const { return ask(app_, &Rs485Panels::settings, &SettingsPanel::manual_row); }

void WindowViews::show_device_line(const QString& text) {
    tell(app_, &Rs485Panels::settings, &SettingsPanel::show_device_line, text);
}

void WindowViews::connect_found_device() { app_.connect_with_found_device(); }

void WindowViews::enable_disconnect(bool enabled) {
    tell(app_, &Rs485Panels::settings, &SettingsPanel::enable_disconnect, enabled);
}

// The app's own state and its followers are updated first, then the replug tracking. The port
// handed on is whatever the settings panel shows at this moment, or "" when there are no panels.
void WindowViews::show_connection_status(bool connected) {
    app_.update_connection_status(connected);
    app_.follow_connection(connected);
    // The adapter is told apart while it is there, for a reconnection later.
    if (connected) app_.replug().connected(port_text());
}

void WindowViews::show_connecting(bool on) {
    tell(app_, &Rs485Panels::settings, &SettingsPanel::show_connecting, on);
}

void WindowViews::start_polling() { app_.start_periodic_polling(); }

// The box is ticked before the toggle, so code run by the toggle that asks polling_ticked()
// already finds it true.
void WindowViews::resume_polling() {
    set_polling_ticked(true);
    app_.toggle_auto_polling();
}

void WindowViews::link_lost() { app_.connection_lost(); }

void WindowViews::set_manual_row(const ManualRow& row) {
    tell(app_, &Rs485Panels::settings, &SettingsPanel::set_manual_row, row);
}

void WindowViews::enable_search_buttons(bool start, bool stop, bool connect) {
    tell(app_, &Rs485Panels::settings, &SettingsPanel::enable_search_buttons, start, stop, connect);
}

// The channel's label shows its state; the switch offers the other one, but
// only while connected: a poll's read posted before a disconnect must not
// turn the switch back from "Статус" afterwards.
void WindowViews::show_channel(bool open) {
    tell(app_, &Rs485Panels::values, &ValuesPanel::show_channel, open);
    if (app_.state().is_connected) tell(app_, &Rs485Panels::input, &InputPanel::show_channel, open);
}

std::optional<bool> WindowViews::channel_shown_open() const {
    return ask(app_, &Rs485Panels::input, &InputPanel::channel_shown_open);
}

void WindowViews::enable_channel_switch(bool enabled) {
    tell(app_, &Rs485Panels::input, &InputPanel::enable_channel_switch, enabled);
}

QString WindowViews::parameter_name() const {
    return ask(app_, &Rs485Panels::holding, &HoldingPanel::parameter_name);
}

QString WindowViews::parameter_value_text() const {
    return ask(app_, &Rs485Panels::holding, &HoldingPanel::parameter_value_text);
}

void WindowViews::show_parameter_result(const QString& text) {
    tell(app_, &Rs485Panels::holding, &HoldingPanel::show_parameter_result, text);
}

ManualRow WindowViews::line_settings_row() const {
    return ask(app_, &Rs485Panels::holding, &HoldingPanel::line_settings_row);
}

// May be called from a worker. The name is captured as a view, not as a copy of its characters, so
// they must stay alive until a posted task has run; the text is held by value and has no such
// condition.
void WindowViews::show_register_text(std::string_view name, const QString& text) {
    // The panel is looked up when it runs, so a rebuilt one gets it.
    auto apply = [&app = app_, name, text] {
        tell(app, &Rs485Panels::values, &ValuesPanel::show_register_text, name, text);
    };
    // On the GUI thread the text is in place when this returns. From another thread the call
    // returns at once and the text appears when the queue gets to it.
    if (app_.services().gui.on_gui_thread()) {
        apply();
    } else {
        app_.services().post(apply, 0);
    }
}

ValueFeed* WindowViews::feed() { return app_.value_feed(); }

// With no panels this is false, so polling counts as unticked.
bool WindowViews::polling_ticked() const {
    return ask(app_, &Rs485Panels::settings, &SettingsPanel::polling_ticked);
}

void WindowViews::set_polling_ticked(bool ticked) {
    tell(app_, &Rs485Panels::settings, &SettingsPanel::set_polling_ticked, ticked);
}

QString WindowViews::interval_text() const {
    return ask(app_, &Rs485Panels::settings, &SettingsPanel::interval_text);
}

void WindowViews::set_interval_text(const QString& text) {
    tell(app_, &Rs485Panels::settings, &SettingsPanel::set_interval_text, text);
}

void WindowViews::show_polling_title(const QString& text) {
    tell(app_, &Rs485Panels::values, &ValuesPanel::show_polling_title, text);
}

void WindowViews::show_polling_off_title() {
    tell(app_, &Rs485Panels::values, &ValuesPanel::show_polling_off_title);
}

// Goes back into the operations' own read with this window's context, so its output returns
// through the same view methods.
void WindowViews::logged_read(const Register& reg) { run_register_read(app_.ops_context(), reg); }

void WindowViews::show_value(const Register& reg, int value, const QString& label_text) {
    show_register_value(app_.ops_context(), reg, value, label_text);
}

}  // namespace ttr
