// "Записать": the device's own address and line settings rewritten through
// the device layer's line-settings change, and the window's link following
// the device to them.
#include <QStringList>
#include <array>

#include "core/app_text.h"
#include "device/line_change.h"
#include "link/line_settings.h"
#include "modbus/numbers.h"
#include "modbus/registers.h"
#include "ops/ops.h"

namespace ttr {

namespace {

// Each write waits out this long for its echo.
constexpr double kPause = 0.2;

QString register_name(const device::LineWrite& write) { return qs(std::string(write.reg->name)); }

QString where_text(const device::Target& t) {
    return QStringLiteral("Адрес: %1, Скорость: %2, Четность: %3, Стоп-биты: %4")
        .arg(t.address)
        .arg(t.line.baudrate)
        .arg(qs(convert_parity_constant_to_text(t.line.parity)), qs(convert_stopbits_constant_to_text(t.line.stop_bits)));
}

ManualRow manual_row_of(const device::Target& t) {
    return {QString::number(t.address), QString::number(t.line.baudrate),
            qs(convert_parity_constant_to_text(t.line.parity)), qs(convert_stopbits_constant_to_text(t.line.stop_bits))};
}

// The stored settings, the device line and the manual-connection row at `t`.
void show_settings(const ConnectionContext& connection, const device::Target& t) {
    AppState& state = connection.state;
    const ManualRow row = manual_row_of(t);
    state.store_device_settings(t.address, t.line.baudrate, row.parity, row.stop_bits);
    connection.view.set_manual_row(row);
}

}  // namespace

void write_connection_params(const OpsContext& ctx, const ConnectionContext& connection) {
    if (!require_connection(ctx)) return;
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
        if (*baudrate < 1 || *baudrate > 1'000'000'000) {
            throw std::runtime_error("скорость " + std::to_string(*baudrate) + " не поддерживается");
        }
        // All four registers, also those that keep their value: the operator
        // asked for the whole row.
        device::NewLine line;
        line.address = static_cast<int>(*address);
        line.baudrate = static_cast<int>(*baudrate);
        line.parity = convert_parity_text_to_constant(parity_text.toStdString());
        line.stop_bits = convert_stopbits_text_to_constant(stopbits_text.toStdString());
        if (const auto refused = device::refuse_new_line(line)) throw std::runtime_error(*refused);

        ctx.log(QStringLiteral("📝 Запись параметров подключения на устройство..."));
        device::Target before;
        before.port = ctx.state.serial_conn.path();
        before.address = static_cast<int>(ctx.state.device_address.load());
        before.line = ctx.state.serial_conn.settings();
        // The window's fixed waits, the echo taken quietly as ever.
        device::Session session(ctx.state.serial_conn, before, device::Call{kPause, nullptr});

        const std::array<QString, 4> write_lines = {
            QStringLiteral("📍 Запись адреса: %1").arg(*address),
            QStringLiteral("📊 Запись скорости: %1").arg(baud_code(*baudrate)),
            QStringLiteral("🔧 Запись четности: %1").arg(parity_text),
            QStringLiteral("⏹️ Запись стоп-битов: %1").arg(stopbits_text),
        };
        device::LineChangeOptions options;
        if (ctx.state.device_barcode) options.known_barcode = static_cast<std::uint32_t>(*ctx.state.device_barcode);
        std::size_t written = 0;
        options.written = [&](const device::LineWrite&) {
            if (written < write_lines.size()) ctx.log(write_lines[written]);
            ++written;
        };
        device::LineChange change;
        // The polling worker waits while each write goes where the device is
        // after the one before and the link follows it; its next read finds
        // the settings stored where the device is.
        ctx.state.connection_number.hold([&] {
            change = device::change_line_settings(session, line, options);
            if (change.outcome == device::Outcome::Ok) {
                show_settings(connection, change.after);
            } else if (!change.address_taken()) {
                // Nothing more goes to where the device is not.
                ctx.state.is_connected = false;
            }
        });
        // Another module answers at the new address: nothing was written, and
        // the device stays where the window talks to it.
        if (change.address_taken()) {
            ctx.log(QStringLiteral("❌ Ошибка записи параметров подключения: %1").arg(qs(change.message)));
            return;
        }

        QStringList confirmed;
        QString refused;
        for (const device::LineWrite& w : change.writes) {
            if (w.exchange.check.ok()) {
                confirmed << register_name(w);
            } else {
                refused = QStringLiteral("%1 (%2)").arg(register_name(w), qs(device::reason_of(w.exchange)));
            }
        }
        if (change.outcome == device::Outcome::Ok) {
            ctx.log(QStringLiteral("✅ Параметры подключения записаны на устройство"));
            connection.view.show_device_line(device_line(ctx.state, ctx.state.device_barcode));
            ctx.log(QStringLiteral("🔗 Устройство отвечает с новыми параметрами (%1), штрих-код тот же; "
                                   "подключение продолжено")
                        .arg(where_text(change.after)));
            return;
        }

        // The device is not where the window can follow it: no green status
        // over a dead link, and the row holds where it should answer.
        if (!refused.isEmpty()) {
            ctx.log(QStringLiteral("⚠️ Устройство не подтвердило запись: %1. Оно может уже работать "
                                   "с новым адресом или параметрами связи.")
                        .arg(refused));
        }
        const device::Target& where = change.moved() ? change.after : change.before;
        ctx.log(QStringLiteral("❌ Ошибка записи параметров подключения: %1").arg(qs(change.message)));
        ctx.log(QStringLiteral("📋 Подтверждено устройством: %1")
                    .arg(confirmed.isEmpty() ? QStringLiteral("ничего") : confirmed.join(QStringLiteral(", "))));
        disconnect_from_device(connection);
        show_settings(connection, where);
        ctx.log(QStringLiteral("📍 Устройство должно отвечать: %1. Эти параметры — в строке ручного "
                               "подключения: нажмите «ПОДКЛЮЧИТЬ»")
                    .arg(where_text(where)));
    } catch (const std::exception& e) {
        ctx.log(QStringLiteral("❌ Ошибка записи параметров подключения: %1").arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace ttr
