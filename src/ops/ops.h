// Device operations on the connected link: the operator's register reads, the
// power channel, the holding-register parameters and the line-settings write.
#pragma once

#include "core/app_context.h"
#include "modbus/registers.h"

namespace ttr {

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
void run_register_read(AppContext& ctx, RegisterRead which);
// The same for the register of a read button.
void run_register_read(AppContext& ctx, const Register& reg);

void update_channel_status_display(AppContext& ctx, int status);  // GUI thread
// A read's value where the window shows its register: the channel's display
// for the channel, the register's value label with `label_text` otherwise.
// Posted to the GUI thread from a worker.
void show_register_value(AppContext& ctx, const Register& reg, int value, const QString& label_text);
void toggle_channel(AppContext& ctx);                             // GUI thread

void send_parameter(AppContext& ctx);
void get_parameter(AppContext& ctx);

void write_connection_params(AppContext& ctx);

}  // namespace ttr
