// The application as the connection and operations subsystems see it: its
// state, its link, its widgets, the log, posting to the GUI thread, the
// modal boxes and the operations one subsystem calls in another.
// DeviceManagerApp is the one implementation. Polling, the search and the
// trend are handed only the parts they use (their headers say which).
#pragma once

#include <utility>

#include "core/app_services.h"
#include "core/app_state.h"
#include "core/value_feed.h"
#include "ui/rs485_widgets.h"

namespace ttr {

class AppContext : public AppState, public Rs485Widgets, public LogSink, public GuiThread, public MessageBoxes {
public:
    explicit AppContext(SerialLink::LogFn link_log = {}) : AppState(std::move(link_log)) {}
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;
    ~AppContext() override = default;

    // Operations that one subsystem calls in another.
    virtual void update_connection_status(bool connected) = 0;
    virtual void toggle_auto_polling() = 0;
    virtual void start_periodic_polling() = 0;
    virtual void start_connection_monitoring() = 0;
    virtual void connect_with_found_device() = 0;
    virtual void disconnect_from_device() = 0;
    // The link monitor found the link gone: the same disconnect, after which
    // the window may wait for the port to come back.
    virtual void connection_lost() { disconnect_from_device(); }
    virtual void read_channel_status() = 0;
    virtual void update_channel_status_display(int status) = 0;

    // Where the reads report the values they show (the trend); none: nowhere.
    virtual ValueFeed* value_feed() { return nullptr; }
};

}  // namespace ttr
