#include <QLabel>
#include <array>

#include "core/app_text.h"
#include "modbus/modbus.h"
#include "modbus/registers.h"
#include "ops/ops.h"

namespace ttr {

namespace {

enum class Format { Temperature, Voltage, Channel, InternalMask, PowerMask, Decimal };

struct ReadSpec {
    RegisterRead which;
    int function;
    int reg;
    Format format;
    QPointer<QLabel> Rs485Widgets::*label;  // none for the channel: it has its own display
    const char* request_line;                // %1 parity text, %2 stop-bit text
    const char* value_line;                  // %1 value text
    const char* no_reply_line;
    const char* failure_line;                // %1 reason
};

using W = Rs485Widgets;

const std::array<ReadSpec, 9> kReads = {{
    {RegisterRead::Temperature, fn::kReadInput, ireg::INT_TEMP, Format::Temperature,
     &W::temp_value_label, "🌡️ Запрос текущей температуры с параметрами %1, %2...",
     "🌡️ Температура реле: %1 °C", "⏳ Ответ на запрос температуры не получен",
     "❌ Ошибка чтения температуры: %1"},
    {RegisterRead::ProtectionTemperature, fn::kReadInput, ireg::INT_TEMP_OFF, Format::Temperature,
     &W::temp_protection_label, "🛡️ Запрос температуры защиты с параметрами %1, %2...",
     "🛡️ Температура защиты: %1 °C", "⏳ Ответ на запрос температуры защиты не получен",
     "❌ Ошибка чтения температуры защиты: %1"},
    {RegisterRead::Voltage, fn::kReadInput, ireg::VCC_MV, Format::Voltage, &W::voltage_value_label,
     "⚡ Запрос напряжения питания с параметрами %1, %2...", "⚡ Напряжение питания: %1 В",
     "⏳ Ответ на запрос напряжения не получен", "❌ Ошибка чтения напряжения: %1"},
    {RegisterRead::ChannelStatus, fn::kReadHolding, hreg::INPUT, Format::Channel, nullptr,
     "🔌 Запрос статуса силового канала с параметрами %1, %2...", "🔌 Статус канала: %1",
     "⏳ Ответ на запрос статуса канала не получен", "❌ Ошибка чтения статуса канала: %1"},
    {RegisterRead::InternalMask, fn::kReadInput, ireg::SYS_STATUS, Format::InternalMask,
     &W::internal_mask_label, "🎭 Запрос маски внутренней с параметрами %1, %2...",
     "SYS_STATUS: %1", "⏳ Ответ на запрос маски внутренней не получен",
     "❌ Ошибка чтения маски внутренней: %1"},
    {RegisterRead::MbErrors, fn::kReadInput, ireg::MB_ERROR_CNT, Format::Decimal,
     &W::mb_errors_label, "⚠️ Запрос ошибок MB с параметрами %1, %2...", "⚠️ MB_ERROR_CNT: %1",
     "⏳ Ответ на запрос ошибок MB не получен", "❌ Ошибка чтения ошибок MB: %1"},
    {RegisterRead::LowerTemp, fn::kReadInput, ireg::INT_TEMP_ON, Format::Temperature,
     &W::lower_temp_label, "📉 Запрос нижней температуры с параметрами %1, %2...",
     "📉 Нижняя температура: %1 °C", "⏳ Ответ на запрос нижней температуры не получен",
     "❌ Ошибка чтения нижней температуры: %1"},
    {RegisterRead::PowerMask, fn::kReadInput, ireg::FUNC_STATUS, Format::PowerMask,
     &W::power_mask_label, "⚡ Запрос маски силовой с параметрами %1, %2...",
     "⚡ Маска силовая: %1", "⏳ Ответ на запрос маски силовой не получен",
     "❌ Ошибка чтения маски силовой: %1"},
    {RegisterRead::LastError, fn::kReadInput, ireg::MB_LAST_ERROR, Format::Decimal,
     &W::last_error_label, "🔍 Запрос последней ошибки с параметрами %1, %2...",
     "🔍 Последняя ошибка: %1", "⏳ Ответ на запрос последней ошибки не получен",
     "❌ Ошибка чтения последней ошибки: %1"},
}};

struct Shown {
    QString value;  // as the value line shows it
    QString label;  // as the label shows it
};

Shown format_value(Format format, const Bytes& reply) {
    switch (format) {
    case Format::Temperature: {
        const QString t = QString::number(*parse_temperature_response(reply));
        return {t, t + QStringLiteral(" °C")};
    }
    case Format::Voltage: {
        const QString v = qs(format_voltage(*parse_voltage_response(reply)));
        return {v, v + QStringLiteral(" В")};
    }
    case Format::Channel: {
        const bool open = channel_is_open(*parse_channel_status_response(reply));
        return {open ? QStringLiteral("СИЛОВОЙ КАНАЛ ОТКРЫТ") : QStringLiteral("СИЛОВОЙ КАНАЛ ЗАКРЫТ"), {}};
    }
    case Format::InternalMask: {
        const QString m = qs(format_internal_mask(*parse_single_register_response(reply)));
        return {m, m};
    }
    case Format::PowerMask: {
        const QString m = qs(format_power_mask(*parse_single_register_response(reply)));
        return {m, m};
    }
    case Format::Decimal: {
        const QString d = QString::number(*parse_single_register_response(reply));
        return {d, d};
    }
    }
    return {};
}

}  // namespace

void run_register_read(AppContext& ctx, RegisterRead which) {
    const ReadSpec& read = kReads[static_cast<std::size_t>(which)];
    if (!ctx.is_connected) {
        ctx.log(kNotConnectedLine);
        return;
    }
    ReadReport report(ctx.value_feed(), read.function, read.reg);
    try {
        ctx.log(QString::fromUtf8(read.request_line).arg(ctx.parity_text.get(), ctx.stop_bits_text.get()));
        const Bytes frame = create_modbus_command(ctx.device_address, read.function, read.reg, 1);
        const Bytes reply = ctx.serial_conn.exchange(frame, 0.5, "📥 Получен ответ от slave: ");
        if (reply.empty()) {
            ctx.log(QString::fromUtf8(read.no_reply_line));
            return;
        }
        if (!passes_length_test(reply)) return;  // the reply line says it all
        const ReplyCheck check = check_reply(frame, reply);
        if (!check.ok()) {
            ctx.log(QString::fromUtf8(read.failure_line).arg(qs(check.text())));
            return;
        }
        const Shown shown = format_value(read.format, reply);
        report.shown(check.value);
        if (read.format == Format::Channel) {
            if (ctx.on_gui_thread()) {
                ctx.update_channel_status_display(check.value);
            } else {
                ctx.post([&ctx, status = check.value] { ctx.update_channel_status_display(status); }, 0);
            }
        } else {
            set_label_text(ctx, read.label, shown.label);
        }
        ctx.log(QString::fromUtf8(read.value_line).arg(shown.value));
    } catch (const std::exception& e) {
        ctx.log(QString::fromUtf8(read.failure_line).arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace ttr
