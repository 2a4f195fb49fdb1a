#include <QLabel>
#include <array>

#include "core/app_text.h"
#include "modbus/modbus.h"
#include "modbus/registers.h"
#include "poll/poller.h"

namespace ttr {

namespace {

constexpr double kQuietWait = 0.2;

enum class Shown { Temperature, Voltage, Channel, Decimal };

struct QuietSpec {
    QuietRead which;
    bool guarded;  // returns at once when not connected
    int function;
    int reg;
    Shown shown;
    QPointer<QLabel> Rs485Widgets::*label;  // none for the channel: it has its own display
};

using W = Rs485Widgets;

const std::array<QuietSpec, 7> kQuietReads = {{
    {QuietRead::Temperature, false, fn::kReadInput, ireg::INT_TEMP, Shown::Temperature, &W::temp_value_label},
    {QuietRead::Voltage, false, fn::kReadInput, ireg::VCC_MV, Shown::Voltage, &W::voltage_value_label},
    {QuietRead::ChannelStatus, false, fn::kReadHolding, hreg::INPUT, Shown::Channel, nullptr},
    {QuietRead::NhwdTimeout, true, fn::kReadHolding, hreg::NHWD_TIMEOUT_S, Shown::Decimal, &W::nhwd_timeout_label},
    {QuietRead::NhwdSafeState, true, fn::kReadHolding, hreg::NHWD_SAFE_STATE, Shown::Decimal,
     &W::nhwd_safe_state_label},
    {QuietRead::DoMode, true, fn::kReadHolding, hreg::DO_MODE, Shown::Decimal, &W::do_mode_label},
    {QuietRead::Cmd, true, fn::kReadHolding, hreg::CMD, Shown::Decimal, &W::cmd_label},
}};

QString label_text(Shown shown, const Bytes& reply, int value) {
    switch (shown) {
    case Shown::Temperature:
        return QString::number(*parse_temperature_response(reply)) + QStringLiteral(" °C");
    case Shown::Voltage:
        return qs(format_voltage(*parse_voltage_response(reply))) + QStringLiteral(" В");
    case Shown::Channel:
    case Shown::Decimal:
        break;
    }
    return QString::number(value);
}

}  // namespace

std::optional<int> run_quiet_read(AppContext& ctx, QuietRead which) {
    const QuietSpec& read = kQuietReads[static_cast<std::size_t>(which)];
    if (read.guarded && !ctx.is_connected) return std::nullopt;
    ReadReport report(ctx.value_feed(), read.function, read.reg);
    try {
        const Bytes frame = create_modbus_command(ctx.device_address, read.function, read.reg, 1);
        const Bytes reply = ctx.serial_conn.exchange_quiet(frame, kQuietWait);
        // A foreign, corrupt or late reply must not become a live value.
        const ReplyCheck check = check_reply(frame, reply);
        if (!check.ok()) return std::nullopt;
        report.shown(check.value);
        if (read.shown == Shown::Channel) {
            if (ctx.on_gui_thread()) {
                ctx.update_channel_status_display(check.value);
            } else {
                ctx.post([&ctx, status = check.value] { ctx.update_channel_status_display(status); }, 0);
            }
        } else {
            set_label_text(ctx, read.label, label_text(read.shown, reply, check.value));
        }
        return check.value;
    } catch (...) {
        // Background reads fail without a trace; the label keeps its text.
        return std::nullopt;
    }
}

}  // namespace ttr
