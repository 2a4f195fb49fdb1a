// Device operations on the connected link: the operator's register reads, the
// power channel, the holding-register parameters and the line-settings write.
// Sees of the application only its state, the log, the GUI thread and the
// widgets of the operations' panels.
#pragma once

#include <string_view>

#include "connection/connection.h"
#include "core/app_services.h"
#include "core/app_state.h"
#include "core/value_feed.h"
#include "modbus/registers.h"
#include "ui/rs485_widgets.h"

namespace ttr {

// The widgets of the operations, as they stand now: a rebuild of the panels
// replaces them. GUI thread.
struct OpsWidgets {
    QPointer<QLabel> channel_status_label;
    QPointer<QPushButton> channel_button;
    TextVar param_var;
    TextVar param_value_var;
    QPointer<QLabel> param_result_label;
    TextVar conn_address_var;
    TextVar conn_baud_var;
    TextVar conn_parity_var;
    TextVar conn_stopbits_var;
};

class OpsView {
public:
    virtual ~OpsView() = default;
    virtual OpsWidgets widgets() const = 0;  // GUI thread
    // `text` on the label of register `name` in "Текущие значения"; from
    // any thread (off the GUI thread the change is posted, and the label is
    // looked up when it runs).
    virtual void show_register_text(std::string_view name, const QString& text) = 0;
    // Where the reads report the values they show; none: nowhere. Any thread.
    virtual ValueFeed* feed() = 0;
};

// What the operations are handed; tasks they post hold a copy, so
// everything it refers to lives as long as the application.
struct OpsContext : AppServices {
    AppState& state;
    OpsView& view;
};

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
