#include <QStringList>
#include <array>

#include "core/app_text.h"
#include "link/line_settings.h"
#include "modbus/modbus.h"
#include "modbus/numbers.h"
#include "modbus/registers.h"
#include "ops/ops.h"

namespace ttr {

namespace {

constexpr double kPause = 0.2;

struct Write {
    int reg;
    long long value;
    QString line;
};

}  // namespace

void write_connection_params(const OpsContext& ctx) {
    if (!ctx.state.is_connected) {
        ctx.log(kNotConnectedLine);
        return;
    }
    try {
        const ManualRow row = ctx.view.line_settings_row();
        const QString& address_text = row.address;
        const QString& baud_text = row.baudrate;
        const QString& parity_text = row.parity;
        const QString& stopbits_text = row.stop_bits;

        const WholeNumber typed = read_whole_number(address_text.toStdString());
        if (!typed.value && !typed.too_long) {
            throw std::runtime_error("адрес «" + address_text.toStdString() + "» не число");
        }
        // An address the device cannot take would leave it unreachable.
        const auto& address = typed.value;
        if (!address || *address < 1 || *address > 255) {
            const std::string shown = address ? std::to_string(*address) : address_text.trimmed().toStdString();
            throw std::runtime_error("адрес " + shown + " вне диапазона 1-255");
        }
        const auto baudrate = parse_whole_number(baud_text.toStdString());
        if (!baudrate) throw std::runtime_error("скорость «" + baud_text.toStdString() + "» не число");
        const int code = baud_code(*baudrate);

        ctx.log(QStringLiteral("📝 Запись параметров подключения на устройство..."));
        // Every write goes to the address in use when the writing began.
        device::Session session = ctx.state.session();
        const std::array<Write, 4> writes = {{
            {hreg::MB_ADDR, *address, QStringLiteral("📍 Запись адреса: %1").arg(*address)},
            {hreg::UART_BAUD, code, QStringLiteral("📊 Запись скорости: %1").arg(code)},
            {hreg::UART_PARITY, parity_code_from_text(parity_text.toStdString()),
             QStringLiteral("🔧 Запись четности: %1").arg(parity_text)},
            {hreg::UART_STOP_BITS, stop_bits_code_from_text(stopbits_text.toStdString()),
             QStringLiteral("⏹️ Запись стоп-битов: %1").arg(stopbits_text)},
        }};
        QStringList unconfirmed;
        for (const Write& write : writes) {
            const device::Exchange echo = session.write_single(write.reg, static_cast<int>(write.value), {kPause});
            ctx.log(write.line);
            const ReplyCheck& check = echo.check;
            if (check.kind != ReplyKind::WriteEcho) {
                unconfirmed << QStringLiteral("%1 (%2)").arg(qs(std::string(holding_register_name(write.reg))),
                                                            qs(check.text()));
            }
        }
        if (unconfirmed.isEmpty()) {
            ctx.log(QStringLiteral("✅ Параметры подключения записаны на устройство"));
        } else {
            ctx.log(QStringLiteral("⚠️ Устройство не подтвердило запись: %1. Оно может уже работать "
                                   "с новым адресом или параметрами связи.")
                        .arg(unconfirmed.join(QStringLiteral(", "))));
        }

        // The writes went out, so the record follows them; the open link stays.
        ctx.state.store_device_settings(*address, *baudrate, parity_text, stopbits_text);
    } catch (const std::exception& e) {
        ctx.log(QStringLiteral("❌ Ошибка записи параметров подключения: %1").arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace ttr
