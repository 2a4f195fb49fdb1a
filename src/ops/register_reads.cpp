/*
 * Runs an operator's read of one register and puts the value where the window shows it. The
 * register entry supplies what differs between reads, so one routine serves them all. A value
 * reaches the feed, the window and the log only after the reply passes both the length test and
 * the check.
 */
#include "core/app_text.h"
#include "modbus/modbus.h"
#include "modbus/register_text.h"
#include "modbus/registers.h"
#include "ops/ops.h"

namespace ttr {

namespace {

QString text(std::string_view line) { return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())); }

}  // namespace

void show_register_value(const OpsContext& ctx, const Register& reg, int value, const QString& label_text) {
    if (reg.shown != Shown::Channel) {
        ctx.view.show_register_text(reg.name, label_text);
    } else if (ctx.gui.on_gui_thread()) {
        update_channel_status_display(ctx, value);
    } else {
        // The task may run after this call has returned, so it holds copies of the context and the
        // value.
        ctx.post([ctx, value] { update_channel_status_display(ctx, value); }, 0);
    }
}

void run_register_read(const OpsContext& ctx, RegisterRead which) {
    // The enumerator is the table index, so both must keep one order: Voltage picks entry 2.
    run_register_read(ctx, *kReadButtonRegisters[static_cast<std::size_t>(which)]);
}

void run_register_read(const OpsContext& ctx, const Register& reg) {
    const ReadLines& lines = reg.lines;
    if (!require_connection(ctx)) return;
    ReadReport report(ctx.view.feed(), reg.read_function(), reg.number);
    try {
        ctx.log(text(lines.request).arg(ctx.state.parity_text.get(), ctx.state.stop_bits_text.get()));
        const device::Exchange read = ctx.state.session().read(reg, {0.5, kSlaveReplyPrefix}).exchange;
        const Bytes& reply = read.reply;
        if (reply.empty()) {
            ctx.log(text(lines.no_reply));
            return;
        }
        if (!passes_length_test(reply)) return;  // the reply line says it all
        const ReplyCheck& check = read.check;
        if (!check.ok()) {
            ctx.log(text(lines.failure).arg(qs(check.text())));
            return;
        }
        report.shown(check.value);
        // The log takes this text for every register; the channel's display works from the number
        // instead.
        const QString shown = qs(text_of(reg, check.value));
        show_register_value(ctx, reg, check.value, shown);
        ctx.log(text(lines.value).arg(shown));
    } catch (const std::exception& e) {
        ctx.log(text(lines.failure).arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace ttr
