#include <QLabel>
#include <QPushButton>

#include "core/app_text.h"
#include "modbus/modbus.h"
#include "modbus/register_text.h"
#include "modbus/registers.h"
#include "ops/ops.h"
#include "ui/look.h"

namespace ttr {


void update_channel_status_display(const OpsContext& ctx, int status) {
    const bool open = channel_is_open(status);
    if (QLabel* label = ctx.view.widgets().channel_status_label) {
        label->setText(qs(text_of(channel_register(), status)));
        look::set_background(label, QLatin1String(open ? look::kGreen : look::kRed));
    }
    if (QPushButton* button = ctx.view.widgets().channel_button) {
        button->setText(open ? QStringLiteral("Выключить") : QStringLiteral("Включить"));
        look::set_background(button, QLatin1String(open ? look::kRed : look::kGreen));
    }
}

void toggle_channel(const OpsContext& ctx) {
    if (!ctx.state.is_connected) {
        ctx.log(kNotConnectedLine);
        return;
    }
    // Posted tasks hold a copy of the context: the caller's may be gone.
    auto enable_later = [&ctx] {
        ctx.post([ctx] {
            if (ctx.view.widgets().channel_button) ctx.view.widgets().channel_button->setEnabled(true);
        }, 100);
    };
    try {
        const QString text = ctx.view.widgets().channel_button ? ctx.view.widgets().channel_button->text() : QString();
        if (text == QStringLiteral("Статус")) {
            run_register_read(ctx, RegisterRead::ChannelStatus);
            return;
        }
        // "Выключить" stands on the button while the channel is open.
        const int value = text == QStringLiteral("Выключить") ? 0 : 1;
        const QString line = value == 0
            ? QStringLiteral("🔄 ВЫКЛЮЧЕНИЕ силового канала с параметрами %1, %2...")
            : QStringLiteral("🔄 ВКЛЮЧЕНИЕ силового канала с параметрами %1, %2...");
        ctx.log(line.arg(ctx.state.parity_text.get(), ctx.state.stop_bits_text.get()));
        if (ctx.view.widgets().channel_button) ctx.view.widgets().channel_button->setEnabled(false);

        ctx.state.session().write_single(hreg::INPUT, value, {0.1, kSlaveReplyPrefix});
        enable_later();
        ctx.post([ctx] { run_register_read(ctx, RegisterRead::ChannelStatus); }, 100);
    } catch (const std::exception& e) {
        ctx.log(QStringLiteral("❌ Ошибка переключения канала: %1").arg(QString::fromUtf8(e.what())));
        enable_later();
    }
}

}  // namespace ttr
