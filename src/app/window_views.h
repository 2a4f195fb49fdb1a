// The window's side of what the connection, the operations, polling and the
// search are handed: each call goes to the panel that shows it, or to the
// window's own steps around it. A rebuild replaces the panels; every call
// looks them up anew, and while there are none it shows nothing and gives "".
#pragma once

#include "connection/connection.h"
#include "ops/ops.h"
#include "poll/poller.h"
#include "scan/device_search.h"

namespace ttr {

class DeviceManagerApp;

class WindowViews final : public ConnectionView,
                          public OpsView,
                          public PollView,
                          public PassReads,
                          public SearchView {
public:
    explicit WindowViews(DeviceManagerApp& app) : app_(app) {}

    // The connection's and the search's.
    QString port_text() const override;
    QString timeout_text() const override;
    ManualRow manual_row() const override;
    void show_device_line(const QString& text) override;
    void connect_found_device() override;
    // The connection's.
    void enable_disconnect(bool enabled) override;
    void show_connection_status(bool connected) override;
    void show_connecting(bool on) override;
    void start_polling() override;
    void resume_polling() override;
    void link_lost() override;
    // The search's.
    void set_manual_row(const ManualRow& row) override;
    void enable_search_buttons(bool start, bool stop, bool connect) override;
    // The operations'.
    void show_register_text(std::string_view name, const QString& text) override;
    void show_channel(bool open) override;
    std::optional<bool> channel_shown_open() const override;
    void enable_channel_switch(bool enabled) override;
    QString parameter_name() const override;
    QString parameter_value_text() const override;
    void show_parameter_result(const QString& text) override;
    ManualRow line_settings_row() const override;
    ValueFeed* feed() override;  // the pass's too
    // Polling's.
    bool polling_ticked() const override;
    void set_polling_ticked(bool ticked) override;
    QString interval_text() const override;
    void set_interval_text(const QString& text) override;
    void show_polling_title(const QString& text) override;
    void show_polling_off_title() override;
    void logged_read(const Register& reg) override;
    void show_value(const Register& reg, int value, const QString& label_text) override;

private:
    DeviceManagerApp& app_;
};

}  // namespace ttr
