// What happens in the window once a device has answered: its settings
// registers (read by the device layer), the stored settings and texts, and
// the hand-over to connecting.
#include "core/app_text.h"
#include "scan/device_search.h"

namespace ttr {

void DeviceSearch::report_find(Transport& link, const PortScheme& scheme, int address, const LineSettings& line) {
    AppState& state = ctx_.state;
    state.device_address = address;
    state.device_baudrate = line.baudrate;
    state.device_stop_bits = line.stop_bits;
    state.device_parity = line.parity;

    const auto [parity_text, stop_bits_text] = read_device_settings(link, address, line.timeout_s, scheme);
    ctx_.log(QStringLiteral("✅ УСТРОЙСТВО НАЙДЕНО!"));
    ctx_.log(QStringLiteral("📍 Адрес: %1, Скорость: %2").arg(address).arg(line.baudrate));
    ctx_.log(QStringLiteral("🔧 Четность: %1, Стоп-биты: %2").arg(parity_text, stop_bits_text));
    link.close();

    state.parity_text.set(parity_text);
    state.stop_bits_text.set(qs(long_stop_bits_text(stop_bits_text.toStdString())));

    // The settings above are stored before these tasks that read them are posted.
    const QString found_line = QStringLiteral("Адрес: %1, Скорость: %2, Четность: %3, Стоп-биты: %4")
                                   .arg(QString::number(address), QString::number(line.baudrate),
                                        parity_text, stop_bits_text);
    post([&view = ctx_.view, found_line] { view.show_device_line(found_line); });
    post([ctx = ctx_] { update_manual_connection_fields(ctx); });
    post([&view = ctx_.view] { view.connect_found_device(); });
}

std::pair<QString, QString> DeviceSearch::read_device_settings(Transport& link, int address, double try_wait_s,
                                                             const PortScheme& scheme) {
    try {
        const device::FoundSettings found = device::read_found_settings(link, scheme, address, try_wait_s, device::fixed_wait(sleep_));
        return {qs(found.parity), qs(found.stop_bits)};
    } catch (const std::exception& e) {
        ctx_.log(QStringLiteral("❌ Ошибка чтения настроек устройства: %1").arg(QString::fromUtf8(e.what())));
        const QString unknown = QString::fromUtf8(device::kUnknownSetting);
        return {unknown, unknown};
    }
}

void update_manual_connection_fields(const SearchContext& ctx) {
    try {
        const AppState& state = ctx.state;
        const ManualRow row{QString::number(state.device_address.load()), QString::number(state.device_baudrate.load()),
                            qs(convert_parity_constant_to_text(state.device_parity)),
                            qs(convert_stopbits_constant_to_text(state.device_stop_bits))};
        ctx.view.set_manual_row(row);
        ctx.log(QStringLiteral("📝 Поля ручного подключения обновлены: Адрес=%1, Скорость=%2, Четность=%3, Стоп-биты=%4")
                    .arg(row.address, row.baudrate, row.parity, row.stop_bits));
    } catch (const std::exception& e) {
        ctx.log(QStringLiteral("❌ Ошибка обновления полей ручного подключения: %1").arg(QString::fromUtf8(e.what())));
    }
}

void restore_search_buttons(const SearchContext& ctx) {
    // A connected device keeps the connected look: a search now could only
    // fail to open the port the connection holds and blank its device line,
    // and "ПОДКЛЮЧИТЬ" would overwrite the live connection's settings.
    const bool idle = !ctx.state.is_connected;
    ctx.view.enable_search_buttons(idle, false, idle);
}

}  // namespace ttr
