// What happens once a device has answered: its settings registers, the
// stored settings and texts, and the hand-over to connecting.
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>

#include "core/app_text.h"
#include "link/waits.h"
#include "modbus/modbus.h"
#include "modbus/registers.h"
#include "scan/device_search.h"

namespace ttr {

namespace {

const QString kUnknown = QStringLiteral("Неизвестно");

struct SettingRegister {
    int reg;
    std::array<const char*, 3> names;  // by register value; null: no name
};
constexpr SettingRegister kParityRegister{hreg::UART_PARITY, {"Нет", "Четность", "Нечетность"}};
constexpr SettingRegister kStopBitsRegister{hreg::UART_STOP_BITS, {nullptr, "1", "2"}};

QString name_of(const SettingRegister& setting, int value) {
    const auto index = static_cast<std::size_t>(value);
    if (value >= 0 && index < setting.names.size() && setting.names[index]) {
        return QString::fromUtf8(setting.names[index]);
    }
    return QStringLiteral("Неизвестно (%1)").arg(value);
}

}  // namespace

void DeviceSearch::report_find(SerialPort& link, int address, const LineSettings& line) {
    ctx_.device_address = address;
    ctx_.device_baudrate = line.baudrate;
    ctx_.device_stop_bits = line.stop_bits;
    ctx_.device_parity = line.parity;

    const auto [parity_text, stop_bits_text] = read_device_settings(link, address, line.timeout_s);
    ctx_.log(QStringLiteral("✅ УСТРОЙСТВО НАЙДЕНО!"));
    ctx_.log(QStringLiteral("📍 Адрес: %1, Скорость: %2").arg(address).arg(line.baudrate));
    ctx_.log(QStringLiteral("🔧 Четность: %1, Стоп-биты: %2").arg(parity_text, stop_bits_text));
    link.close();

    ctx_.parity_text.set(parity_text);
    ctx_.stop_bits_text.set(qs(long_stop_bits_text(stop_bits_text.toStdString())));

    // The settings above are stored before these tasks that read them are posted.
    AppContext* const ctx = &ctx_;
    const QString found_line = QStringLiteral("Адрес: %1, Скорость: %2, Четность: %3, Стоп-биты: %4")
                                   .arg(QString::number(address), QString::number(line.baudrate),
                                        parity_text, stop_bits_text);
    post([ctx, found_line] {
        if (QLabel* label = ctx->device_info_label.data()) label->setText(found_line);
    });
    post([ctx] { update_manual_connection_fields(*ctx); });
    post([ctx] { ctx->connect_with_found_device(); });
}

std::pair<QString, QString> DeviceSearch::read_device_settings(SerialPort& link, int address, double try_wait_s) {
    // The device has just answered within the try's wait; a shorter one
    // would take its answer for silence and leave it to the next read.
    const double wait_s = std::max(kShortestSettingsWait, try_wait_s);
    const auto read = [&](const SettingRegister& setting) {
        const Bytes request = create_modbus_command(address, fn::kReadHolding, setting.reg, 1);
        // Stale bytes (a late reply to the try) would be read as this answer.
        link.discard_buffers();
        link.write_all(request);
        sleep_(link, wait_s);
        const std::size_t waiting = link.bytes_waiting();
        const ReplyCheck reply = waiting == 0 ? ReplyCheck{} : check_reply(request, link.read_exact(waiting));
        // Both registers answer in the same shape: a late answer to this
        // request would pass as the answer to the next one, here or on the
        // connection that follows.
        if (!reply.ok() && reply.kind != ReplyKind::Exception) {
            wait_for_quiet_line(link, to_wait(wait_s), WaitClock::now());
        }
        return reply.kind == ReplyKind::Value ? name_of(setting, reply.value) : kUnknown;
    };
    try {
        QString parity = read(kParityRegister);
        QString stop_bits = read(kStopBitsRegister);
        return {parity, stop_bits};
    } catch (const std::exception& e) {
        ctx_.log(QStringLiteral("❌ Ошибка чтения настроек устройства: %1").arg(QString::fromUtf8(e.what())));
        return {kUnknown, kUnknown};
    }
}

void update_manual_connection_fields(AppContext& ctx) {
    try {
        ctx.address_var.set(QString::number(ctx.device_address.load()));
        ctx.manual_baud_var.set(QString::number(ctx.device_baudrate.load()));
        const QString parity_choice = qs(convert_parity_constant_to_text(ctx.device_parity));
        ctx.manual_parity_var.set(parity_choice);
        const QString stop_bits_choice = qs(convert_stopbits_constant_to_text(ctx.device_stop_bits));
        ctx.manual_stopbits_var.set(stop_bits_choice);
        ctx.log(QStringLiteral("📝 Поля ручного подключения обновлены: Адрес=%1, Скорость=%2, Четность=%3, Стоп-биты=%4")
                    .arg(QString::number(ctx.device_address.load()), QString::number(ctx.device_baudrate.load()),
                         parity_choice, stop_bits_choice));
    } catch (const std::exception& e) {
        ctx.log(QStringLiteral("❌ Ошибка обновления полей ручного подключения: %1").arg(QString::fromUtf8(e.what())));
    }
}

void restore_search_buttons(AppContext& ctx) {
    // A connected device keeps the connected look: a search now could only
    // fail to open the port the connection holds and blank its device line,
    // and "ПОДКЛЮЧИТЬ" would overwrite the live connection's settings.
    const bool idle = !ctx.is_connected;
    if (ctx.auto_search_btn) ctx.auto_search_btn->setEnabled(idle);
    if (ctx.stop_search_btn) ctx.stop_search_btn->setEnabled(false);
    if (ctx.manual_connect_btn) ctx.manual_connect_btn->setEnabled(idle);
}

}  // namespace ttr
