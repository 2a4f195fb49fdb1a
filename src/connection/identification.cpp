// The five identification reads. A value counts only when the reply is the
// device's answer to that very request (address, function, byte count, length
// and CRC); otherwise the log says what was wrong.
#include <QLabel>

#include "connection/connection.h"
#include "core/app_text.h"
#include "modbus/modbus.h"
#include "modbus/registers.h"

namespace ttr {

namespace {

constexpr double kSettingsWait = 0.5;
constexpr double kInfoWait = 0.2;
const char* const kSlavePrefix = "📥 Получен ответ от slave: ";

// One logged read of a holding register for parity or stop bits.
struct SettingRead {
    int reg;
    const char* request_line;
    const char* no_reply_line;
    const char* undecided_line;
    const char* failure_line;
};

// Returns the register value, or no value after logging why.
std::optional<int> logged_setting_read(const ConnectionContext& ctx, const SettingRead& read) {
    try {
        ctx.log(QString::fromUtf8(read.request_line));
        const Bytes frame = create_modbus_command(ctx.state.device_address, fn::kReadHolding, read.reg, 1);
        const Bytes reply = ctx.state.serial_conn.exchange(frame, kSettingsWait, kSlavePrefix);
        if (reply.empty()) {
            ctx.log(QString::fromUtf8(read.no_reply_line));
            return std::nullopt;
        }
        const ReplyCheck check = check_reply(frame, reply);
        if (!check.ok()) {
            ctx.log(QStringLiteral("%1: %2").arg(QString::fromUtf8(read.undecided_line), qs(check.text())));
            return std::nullopt;
        }
        return check.value;
    } catch (const std::exception& e) {
        ctx.log(QString::fromUtf8(read.failure_line).arg(QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

// A quiet read of one input register. Empty reply -> no value and no reason;
// a reply that fails the check -> no value and the reason.
struct QuietResult {
    bool answered = false;
    std::optional<int> value;
    std::string reason;
};

QuietResult quiet_input_read(const ConnectionContext& ctx, int reg) {
    const Bytes frame = create_modbus_command(ctx.state.device_address, fn::kReadInput, reg, 1);
    const Bytes reply = ctx.state.serial_conn.exchange_quiet(frame, kInfoWait);
    QuietResult result;
    result.answered = !reply.empty();
    if (!result.answered) return result;
    const ReplyCheck check = check_reply(frame, reply);
    if (check.ok()) {
        result.value = check.value;
    } else {
        result.reason = check.text();
    }
    return result;
}

struct InfoRead {
    int lo_reg;
    int hi_reg;  // -1 for a single register
    const char* start_line;
    const char* success_line;  // %1 = value
    const char* nothing_line;
    const char* failure_line;  // %1 = reason
};

std::optional<long long> info_read(const ConnectionContext& ctx, const InfoRead& read) {
    auto nothing = [&](const std::string& reason) -> std::optional<long long> {
        QString line = QString::fromUtf8(read.nothing_line);
        if (!reason.empty()) line += QStringLiteral(": ") + qs(reason);
        ctx.log(line);
        return std::nullopt;
    };
    try {
        ctx.log(QString::fromUtf8(read.start_line));
        const QuietResult lo = quiet_input_read(ctx, read.lo_reg);
        if (!lo.answered) return nothing({});
        long long value = 0;
        if (read.hi_reg < 0) {
            if (!lo.value) return nothing(lo.reason);
            value = *lo.value;
        } else {
            // The high word is asked for whenever the low one got any bytes.
            const QuietResult hi = quiet_input_read(ctx, read.hi_reg);
            if (!hi.answered) return nothing({});
            if (!lo.value) return nothing(lo.reason);
            if (!hi.value) return nothing(hi.reason);
            value = static_cast<long long>(*hi.value) * 65536 + *lo.value;
        }
        ctx.log(QString::fromUtf8(read.success_line).arg(value));
        return value;
    } catch (const std::exception& e) {
        ctx.log(QString::fromUtf8(read.failure_line).arg(QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

const InfoRead kBarcode{ireg::BARCODE_LO, ireg::BARCODE_HI, "📇 Запрос штрих-кода устройства...",
                        "📇 Штрих-код устройства: %1", "⚠️ Не удалось прочитать штрих-код",
                        "❌ Ошибка чтения штрих-кода: %1"};
const InfoRead kFirmwareTime{ireg::FW_TIME_LO, ireg::FW_TIME_HI, "🕒 Запрос времени сборки ПО...",
                             "🕒 Время сборки ПО: %1", "⚠️ Не удалось прочитать время сборки ПО",
                             "❌ Ошибка чтения времени сборки ПО: %1"};
const InfoRead kMaxDelay{ireg::MAX_RESP_DELAY_MS, -1, "⏱️ Запрос максимальной задержки ответа...",
                         "⏱️ Максимальная задержка ответа: %1 мс",
                         "⚠️ Не удалось прочитать максимальную задержку ответа",
                         "❌ Ошибка чтения максимальной задержки ответа: %1"};

QString or_dashes(const std::optional<long long>& value, const QString& suffix = {}) {
    return value ? QString::number(*value) + suffix : QStringLiteral("--");
}

}  // namespace

QString read_parity(const ConnectionContext& ctx) {
    static const SettingRead read{hreg::UART_PARITY, "🔧 Запрос четности UART...",
                                  "⏳ Ответ на запрос четности не получен",
                                  "⚠️ Не удалось определить четность", "❌ Ошибка чтения четности: %1"};
    const auto value = logged_setting_read(ctx, read);
    if (!value) return QStringLiteral("Неизвестно");
    const QString text = qs(parity_text_from_code(*value));
    switch (*value) {
    case 1: ctx.state.device_parity = Parity::Even; break;
    case 2: ctx.state.device_parity = Parity::Odd; break;
    default: ctx.state.device_parity = Parity::None; break;
    }
    ctx.state.parity_text.set(text);
    ctx.log(QStringLiteral("🔧 Четность UART: %1").arg(text));
    return text;
}

QString read_stop_bits(const ConnectionContext& ctx) {
    static const SettingRead read{hreg::UART_STOP_BITS, "🔧 Запрос количества стоп-битов UART...",
                                  "⏳ Ответ на запрос стоп-битов не получен",
                                  "⚠️ Не удалось определить количество стоп-битов",
                                  "❌ Ошибка чтения стоп-битов: %1"};
    const auto value = logged_setting_read(ctx, read);
    if (!value) return QStringLiteral("Неизвестно");
    const std::string short_text = stop_bits_text_from_code(*value);
    ctx.state.device_stop_bits = *value == 2 ? StopBits::Two : StopBits::One;
    ctx.state.stop_bits_text.set(qs(long_stop_bits_text(short_text)));
    ctx.log(QStringLiteral("🔧 Количество стоп-битов UART: %1").arg(ctx.state.stop_bits_text.get()));
    return qs(short_text);
}

std::optional<long long> read_barcode(const ConnectionContext& ctx) { return info_read(ctx, kBarcode); }
std::optional<long long> read_firmware_time(const ConnectionContext& ctx) { return info_read(ctx, kFirmwareTime); }
std::optional<long long> read_max_response_delay(const ConnectionContext& ctx) { return info_read(ctx, kMaxDelay); }

std::optional<long long> read_additional_device_info(const ConnectionContext& ctx) {
    try {
        ctx.log(QStringLiteral("📋 Чтение дополнительной информации об устройстве..."));
        const auto barcode = read_barcode(ctx);
        const auto firmware_time = read_firmware_time(ctx);
        const auto max_delay = read_max_response_delay(ctx);
        const QString line =
            QStringLiteral("Адрес: %1, Скорость: %2, Четность: %3, Стоп-биты: %4, Штрих-код: %5, "
                           "Время сборки ПО: %6, Макс. задержка: %7")
                .arg(QString::number(ctx.state.device_address.load()),
                     QString::number(ctx.state.device_baudrate.load()), ctx.state.parity_text.get(),
                     ctx.state.stop_bits_text.get(), or_dashes(barcode), or_dashes(firmware_time),
                     or_dashes(max_delay, QStringLiteral(" мс")));
        ctx.view.show_device_line(line);
        ctx.log(QStringLiteral("✅ Дополнительная информация об устройстве получена"));
        return barcode;
    } catch (const std::exception& e) {
        ctx.log(QStringLiteral("❌ Ошибка чтения дополнительной информации: %1").arg(QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

}  // namespace ttr
