/*
 * Switches the power channel to the opposite of what the window shows, then reads the register
 * back so that the display follows the device. The switch control is disabled around the write and
 * enabled again by a posted task, whether the write succeeds or throws.
 */
#include "core/app_text.h"
#include "modbus/modbus.h"
#include "modbus/registers.h"
#include "ops/ops.h"

namespace ttr {

void update_channel_status_display(const OpsContext& ctx, int status) { ctx.view.show_channel(channel_is_open(status)); }

void toggle_channel(const OpsContext& ctx) {
    if (!require_connection(ctx)) return;
    // Posted tasks hold a copy of the context: the caller's may be gone.
    auto enable_later = [&ctx] {
        ctx.post([ctx] {
            ctx.view.enable_channel_switch(true);
        }, 100);
    };
    try {
        const std::optional<bool> shown_open = ctx.view.channel_shown_open();
        // With no state shown there is no opposite to write, so the call only reads the channel.
        if (!shown_open) {
            run_register_read(ctx, RegisterRead::ChannelStatus);
            return;
        }
        const int value = *shown_open ? 0 : 1;
        const QString line = value == 0
            ? QStringLiteral("🔄 ВЫКЛЮЧЕНИЕ силового канала с параметрами %1, %2...")
            : QStringLiteral("🔄 ВКЛЮЧЕНИЕ силового канала с параметрами %1, %2...");
        ctx.log(line.arg(ctx.state.parity_text.get(), ctx.state.stop_bits_text.get()));
        // Comes after the early returns, which do not enable the control again.
        ctx.view.enable_channel_switch(false);

        ctx.state.session().write_single(hreg::INPUT, value, {0.1, kSlaveReplyPrefix});
        enable_later();
        ctx.post([ctx] { run_register_read(ctx, RegisterRead::ChannelStatus); }, 100);
    } catch (const std::exception& e) {
        ctx.log(QStringLiteral("❌ Ошибка переключения канала: %1").arg(QString::fromUtf8(e.what())));
        // The exception may have come after the control was disabled.
        enable_later();
    }
}

}  // namespace ttr
