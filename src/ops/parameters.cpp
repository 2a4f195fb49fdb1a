/*
 * Writes or reads one holding register picked by its parameter name. Both operations take the name
 * from the view, turn it into a register number, make one exchange on the session and log the
 * outcome. No state is kept here between calls, and a std::exception thrown on the way ends as a
 * log line.
 */
#include "core/app_text.h"
#include "modbus/modbus.h"
#include "modbus/value_check.h"
#include "modbus/registers.h"
#include "ops/ops.h"

namespace ttr {

namespace {

const device::Call kCall{0.5, "📥 Получен ответ: "};

// The holding register of the parameter named `param`; none, and said so,
// for a name that is none of the device's parameters.
std::optional<int> known_parameter(const OpsContext& ctx, const QString& param) {
    const auto reg = parameter_register(param.toStdString());
    if (!reg) ctx.log(QStringLiteral("❌ Неизвестный параметр: %1").arg(param));
    return reg;
}

}  // namespace

// The checks run in a fixed order (link, empty text, name, value) and the first to fail picks the
// message; nothing is sent until all four pass.
void send_parameter(const OpsContext& ctx) {
    if (!require_connection(ctx)) return;
    try {
        const QString param = ctx.view.parameter_name();
        // Trimmed first, so a field of spaces alone gets the prompt below, not a refusal from the
        // value check.
        const QString value_text = ctx.view.parameter_value_text().trimmed();
        if (value_text.isEmpty()) {
            ctx.log(QStringLiteral("⚠️ Введите значение параметра"));
            return;
        }
        const auto reg = known_parameter(ctx, param);
        if (!reg) return;
        // Refused before anything is sent: a negative value would go out as
        // its two's complement (-5 as 65531) and be reported as set.
        const CheckedValue checked = check_register_value(holding_register(*reg), value_text.toStdString());
        if (!checked.value) {
            ctx.log(QStringLiteral("❌ Некорректное значение параметра: %1").arg(qs(checked.refusal)));
            return;
        }
        const int value = *checked.value;
        ctx.log(QStringLiteral("📤 Отправка параметра %1 = %2...").arg(param).arg(value));
        const device::Exchange write = ctx.state.session().write_single(*reg, value, kCall);
        // With no reply the value is neither reported as set nor passed to the feed.
        if (write.reply.empty()) return;
        const ReplyCheck& check = write.check;
        if (check.kind == ReplyKind::WriteEcho) {
            // The feed may be null. It gets the number sent, and only after an echo.
            if (ValueFeed* feed = ctx.view.feed()) feed->value_written(*reg, value);
            ctx.log(QStringLiteral("✅ Параметр %1 успешно установлен").arg(param));
        } else {
            ctx.log(QStringLiteral("❌ Ошибка установки параметра: %1").arg(qs(check.text())));
        }
    } catch (const std::exception& e) {
        ctx.log(QStringLiteral("❌ Ошибка отправки параметра: %1").arg(QString::fromUtf8(e.what())));
    }
}

void get_parameter(const OpsContext& ctx) {
    if (!require_connection(ctx)) return;
    try {
        const QString param = ctx.view.parameter_name();
        const auto reg = known_parameter(ctx, param);
        if (!reg) return;
        ctx.log(QStringLiteral("📥 Запрос параметра %1...").arg(param));
        // Opened before the exchange; an early return or a throw leaves it without a value, as
        // only shown() gives it one.
        ReadReport report(ctx.view.feed(), fn::kReadHolding, *reg);
        const device::Exchange read = ctx.state.session().read_one(fn::kReadHolding, *reg, kCall);
        if (read.reply.empty()) return;
        const ReplyCheck& check = read.check;
        if (check.kind != ReplyKind::Value) {
            ctx.log(QStringLiteral("❌ Ошибка получения параметра: %1").arg(qs(check.text())));
            return;
        }
        report.shown(check.value);
        ctx.view.show_parameter_result(QStringLiteral("%1: %2").arg(param).arg(check.value));
        ctx.log(QStringLiteral("📊 Параметр %1: %2").arg(param).arg(check.value));
    } catch (const std::exception& e) {
        ctx.log(QStringLiteral("❌ Ошибка получения параметра: %1").arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace ttr
