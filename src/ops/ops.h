// Device operations on the connected link: the operator's register reads, the
// power channel, the holding-register parameters and the line-settings write.
// Sees of the application only its state, the log, the GUI thread and its
// view (OpsView), which the window's panels implement.
#pragma once

#include <optional>
#include <string_view>

#include <QString>

#include "connection/connection.h"
#include "core/app_text.h"
#include "core/app_services.h"
#include "core/app_state.h"
#include "core/connection_fields.h"
#include "core/value_feed.h"
#include "modbus/registers.h"

namespace ttr {

// What the operations' panels show and hold. The operations ask it to
// show a value or a state and read the operator's fields through it; they
// never hold a widget. GUI thread unless said.
class OpsView {
public:
    virtual ~OpsView() = default;
    // `text` on the label of register `name` in "Текущие значения"; from
    // any thread (off the GUI thread the change is posted, and the label is
    // looked up when it runs).
    virtual void show_register_text(std::string_view name, const QString& text) = 0;
    // Where the reads report the values they show; none: nowhere. Any thread.
    virtual ValueFeed* feed() = 0;

    // The power channel as read: its label and what its switch offers.
    virtual void show_channel(bool open) = 0;
    // What the switch stands for now: none while it only asks for the
    // state ("Статус"), else whether it shows the channel open.
    virtual std::optional<bool> channel_shown_open() const = 0;
    virtual void enable_channel_switch(bool enabled) = 0;

    // The parameter row: its name, the value typed, and the result read.
    virtual QString parameter_name() const = 0;
    virtual QString parameter_value_text() const = 0;
    virtual void show_parameter_result(const QString& text) = 0;

    // The line settings to write ("Параметры подключения"), as text.
    virtual ManualRow line_settings_row() const = 0;
};

// What the operations are handed; tasks they post hold a copy, so
// everything it refers to lives as long as the application.
struct OpsContext : AppServices {
    AppState& state;
    OpsView& view;
};

// Whether there is a link to work on; when there is none, the operation
// logs so and goes no further.
inline bool require_connection(const OpsContext& ctx) {
    const bool connected = ctx.state.is_connected;
    if (!connected) ctx.log(kNotConnectedLine);
    return connected;
}

// The nine operator reads, in the order of the window's read buttons. Each
// may run on the GUI thread or (the six that polling reuses) on a worker,
// which posts its label changes.
enum class RegisterRead {
    Temperature,
    ProtectionTemperature,
    Voltage,
    ChannelStatus,
    InternalMask,
    MbErrors,
    LowerTemp,
    PowerMask,
    LastError,
};
void run_register_read(const OpsContext& ctx, RegisterRead which);
// The same for the register of a read button.
void run_register_read(const OpsContext& ctx, const Register& reg);

void update_channel_status_display(const OpsContext& ctx, int status);  // GUI thread
// A read's value where the window shows its register: the channel's display
// for the channel, the register's value label with `label_text` otherwise.
// Posted to the GUI thread from a worker.
void show_register_value(const OpsContext& ctx, const Register& reg, int value, const QString& label_text);
void toggle_channel(const OpsContext& ctx);                             // GUI thread

void send_parameter(const OpsContext& ctx);
void get_parameter(const OpsContext& ctx);

// "Записать": the line-settings change, the link following the device; where
// it cannot follow, the window disconnects (`connection`) and says where the
// device should be. GUI thread.
void write_connection_params(const OpsContext& ctx, const ConnectionContext& connection);

}  // namespace ttr
