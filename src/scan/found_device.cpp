// What happens in the window once a device has answered: its settings
// registers (read by the device layer), the stored settings and texts, and
// the hand-over to connecting.
#include <QLabel>
#include <QPushButton>

#include "core/app_text.h"
#include "scan/device_search.h"

namespace ttr {

void DeviceSearch::report_find(Transport& link, PortKind kind, int address, const LineSettings& line) {
    ctx_.device_address = address;
    ctx_.device_baudrate = line.baudrate;
    ctx_.device_stop_bits = line.stop_bits;
    ctx_.device_parity = line.parity;

    const auto [parity_text, stop_bits_text] = read_device_settings(link, address, line.timeout_s, kind);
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

std::pair<QString, QString> DeviceSearch::read_device_settings(Transport& link, int address, double try_wait_s,
                                                             PortKind kind) {
    try {
        const device::FoundSettings found = device::read_found_settings(link, kind, address, try_wait_s, device::fixed_wait(sleep_));
        return {qs(found.parity), qs(found.stop_bits)};
    } catch (const std::exception& e) {
        ctx_.log(QStringLiteral("❌ Ошибка чтения настроек устройства: %1").arg(QString::fromUtf8(e.what())));
        const QString unknown = QString::fromUtf8(device::kUnknownSetting);
        return {unknown, unknown};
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
