// Device operations on the connected link: the operator's register reads, the
// power channel, the holding-register parameters and the line-settings write.
#pragma once

#include "core/app_context.h"

namespace ttr {

// The nine operator reads. Each may run on the GUI thread or (the six that
// polling reuses) on a worker, which posts its label changes.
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

void update_channel_status_display(AppContext& ctx, int status);  // GUI thread
void toggle_channel(AppContext& ctx);                             // GUI thread

void send_parameter(AppContext& ctx);
void get_parameter(AppContext& ctx);

void write_connection_params(AppContext& ctx);

}  // namespace ttr
