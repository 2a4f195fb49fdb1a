#include "connection/connection.h"

#include <limits>
#include <stdexcept>

#include "core/app_text.h"
#include "link/line_settings.h"
#include "modbus/numbers.h"

namespace ttr {

QString blank_device_line() {
    return QStringLiteral(
        "Адрес: --, Скорость: --, Четность: --, Стоп-биты: --, Штрих-код: --, "
        "Время сборки ПО: --, Макс. задержка: --");
}

void manual_connect(AppContext& ctx) {
    const WholeNumber typed = read_whole_number(ctx.address_var.get().toStdString());
    const auto baudrate = parse_whole_number(ctx.manual_baud_var.get().toStdString());
    const QString parity = ctx.manual_parity_var.get();
    const QString stopbits = ctx.manual_stopbits_var.get();

    if ((!typed.value && !typed.too_long) || !baudrate) {
        ctx.show_error(QStringLiteral("Ошибка"), QStringLiteral("Некорректные параметры подключения"));
        return;
    }
    // A whole number too long for any integer is out of range like 256.
    const auto& address = typed.value;
    if (!address || *address < 1 || *address > 255) {
        ctx.show_error(QStringLiteral("Ошибка"),
                       QStringLiteral("Адрес устройства должен быть в диапазоне 1-255"));
        return;
    }

    ctx.device_address = *address;
    ctx.device_baudrate = *baudrate;
    ctx.device_parity = convert_parity_text_to_constant(parity.toStdString());
    ctx.device_stop_bits = convert_stopbits_text_to_constant(stopbits.toStdString());
    ctx.parity_text.set(parity);
    ctx.stop_bits_text.set(qs(long_stop_bits_text(stopbits.toStdString())));

    ctx.log(QStringLiteral("🔌 Попытка ручного подключения..."));
    ctx.log(QStringLiteral("📍 Адрес: %1, Скорость: %2").arg(*address).arg(*baudrate));
    ctx.log(QStringLiteral("🔧 Четность: %1, Стоп-биты: %2").arg(parity, stopbits));

    ctx.connect_with_found_device();
}

void connect_with_found_device(AppContext& ctx) {
    connect_to_device(ctx, {ctx.port_var.get(), ctx.timeout_var.get(), std::nullopt, true});
}

ConnectOutcome connect_to_device(AppContext& ctx, const ConnectRequest& request) {
    try {
        const QString& port = request.port;
        const QString& timeout_text = request.timeout_text;
        const auto timeout = parse_interval(timeout_text.toStdString());
        if (!timeout || *timeout < 0) {
            throw std::runtime_error("некорректный таймаут: " + timeout_text.toStdString());
        }

        ctx.log(QStringLiteral("🔌 Подключение к устройству..."));
        ctx.log(QStringLiteral("📍 Адрес: %1, Скорость: %2")
                    .arg(ctx.device_address.load())
                    .arg(ctx.device_baudrate.load()));
        ctx.log(QStringLiteral("🔧 Параметры UART: %1, %2")
                    .arg(ctx.parity_text.get(), ctx.stop_bits_text.get()));

        LineSettings settings;
        const long long baudrate = ctx.device_baudrate;
        if (baudrate < 1 || baudrate > std::numeric_limits<int>::max()) {
            throw LinkError("скорость " + std::to_string(baudrate) + " не поддерживается");
        }
        settings.baudrate = static_cast<int>(baudrate);
        settings.parity = ctx.device_parity;
        settings.stop_bits = ctx.device_stop_bits;
        settings.timeout_s = *timeout;
        ctx.connection_number.begin_next([&] { ctx.serial_conn.open(port.toStdString(), settings); });

        if (!ctx.serial_conn.is_open()) {
            ctx.log(QStringLiteral("❌ Не удалось открыть порт"));
            return ConnectOutcome::Failed;
        }
        ctx.is_connected = true;

        const QString parity_result = read_parity(ctx);
        const QString stop_bits_result = read_stop_bits(ctx);
        const auto barcode = read_additional_device_info(ctx);

        if (barcode && request.expected_barcode && *barcode != *request.expected_barcode) {
            ctx.log(QStringLiteral("❌ Ошибка повторного подключения: на порту %1 другое устройство "
                                   "(штрих-код %2, ожидался %3). Подключение не восстановлено.")
                        .arg(port)
                        .arg(*barcode)
                        .arg(*request.expected_barcode));
            ctx.connection_number.begin_next([&] { ctx.serial_conn.close(); });
            ctx.is_connected = false;
            if (ctx.device_info_label) ctx.device_info_label->setText(blank_device_line());
            return ConnectOutcome::OtherDevice;
        }
        if (barcode) {
            ctx.device_barcode = *barcode;
            ctx.update_connection_status(true);
            ctx.log(QStringLiteral("✅ Успешно подключено к устройству %1")
                        .arg(ctx.device_address.load(), 2, 10, QLatin1Char('0')));
            ctx.log(QStringLiteral("📊 Параметры: %1 бод, %2, %3, таймаут %4с")
                        .arg(QString::number(ctx.device_baudrate.load()), parity_result,
                             stop_bits_result, timeout_text));
            ctx.start_connection_monitoring();
            if (ctx.auto_polling_enabled) ctx.start_periodic_polling();
            return ConnectOutcome::Connected;
        } else {
            ctx.log(QStringLiteral("❌ Не удалось прочитать штрих-код устройства. Подключение прервано."));
            ctx.connection_number.begin_next([&] { ctx.serial_conn.close(); });
            ctx.is_connected = false;
            if (request.boxes) {
                ctx.show_error(QStringLiteral("Ошибка"),
                               QStringLiteral("Не удалось подключиться к устройству. Проверьте параметры соединения."));
            }
            return ConnectOutcome::Refused;
        }
    } catch (const std::exception& e) {
        const QString reason = QString::fromUtf8(e.what());
        ctx.log(QStringLiteral("❌ Ошибка подключения: %1").arg(reason));
        if (request.boxes) {
            ctx.show_error(QStringLiteral("Ошибка"), QStringLiteral("Не удалось подключиться:\n%1").arg(reason));
        }
        return ConnectOutcome::Failed;
    }
}

void disconnect_from_device(AppContext& ctx) {
    ctx.stop_monitoring = true;
    ctx.stop_polling = true;
    ctx.stop_scanning = true;
    try {
        // close() takes the link lock, so an exchange under way ends first;
        // a polling worker's later reads then find another connection.
        ctx.connection_number.begin_next([&] { ctx.serial_conn.close(); });
    } catch (...) {
        // Closing is taken not to fail; the rest must run all the same.
    }
    ctx.is_connected = false;
    ctx.update_connection_status(false);
    if (ctx.device_info_label) ctx.device_info_label->setText(blank_device_line());
    ctx.log(QStringLiteral("📴 Соединение разорвано"));
}

}  // namespace ttr
