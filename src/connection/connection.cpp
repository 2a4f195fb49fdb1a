/*
 * Takes a connection from typed parameters to an identified device, and back to closed.
 * manual_connect only validates and stores the settings, then hands over to the view;
 * connect_to_device reads them back from the shared AppState, opens the port, identifies the
 * device and decides whether to keep the link. A connection is kept only once a barcode has been
 * read, and only then do monitoring and polling start. Opening and closing both go through
 * connection_number.begin_next, so work begun on an earlier connection can tell that it has been
 * replaced.
 */
#include "connection/connection.h"

#include <limits>
#include <stdexcept>

#include "core/app_text.h"
#include "link/line_settings.h"
#include "modbus/numbers.h"

namespace ttr {

// Keeps the fields and their order in step with device_line(), which fills the same line with
// values.
QString blank_device_line() {
    return QStringLiteral(
        "Адрес: --, Скорость: --, Четность: --, Стоп-биты: --, Штрих-код: --, "
        "Время сборки ПО: --, Макс. задержка: --");
}

void manual_connect(const ConnectionContext& ctx) {
    const ManualRow row = ctx.view.manual_row();
    const WholeNumber typed = read_whole_number(row.address.toStdString());
    const auto baudrate = parse_whole_number(row.baudrate.toStdString());
    const QString& parity = row.parity;
    const QString& stopbits = row.stop_bits;

    // Text that is no number stops here. A number too long to hold has no value but sets too_long,
    // so it passes on to the range message below.
    if ((!typed.value && !typed.too_long) || !baudrate) {
        ctx.boxes.show_error(QStringLiteral("Ошибка"), QStringLiteral("Некорректные параметры подключения"));
        return;
    }
    // A whole number too long for any integer is out of range like 256.
    const auto& address = typed.value;
    if (!address || *address < 1 || *address > 255) {
        ctx.boxes.show_error(QStringLiteral("Ошибка"),
                       QStringLiteral("Адрес устройства должен быть в диапазоне 1-255"));
        return;
    }

    // Stored only after both checks, so a rejected row leaves the previous settings in place.
    ctx.state.store_device_settings(*address, *baudrate, parity, stopbits);

    ctx.log(QStringLiteral("🔌 Попытка ручного подключения..."));
    ctx.log(QStringLiteral("📍 Адрес: %1, Скорость: %2").arg(*address).arg(*baudrate));
    ctx.log(QStringLiteral("🔧 Четность: %1, Стоп-биты: %2").arg(parity, stopbits));

    ctx.view.connect_found_device();
}

void connect_with_found_device(const ConnectionContext& ctx) {
    // No barcode is expected, so whichever device answers with one is accepted.
    connect_to_device(ctx, {ctx.view.port_text(), ctx.view.timeout_text(), std::nullopt, true});
}

ConnectOutcome connect_to_device(const ConnectionContext& ctx, const ConnectRequest& request) {
    // Connecting holds the window for up to a few seconds: it says so.
    struct Busy {
        ConnectionView& view;
        // Makes end() act once: after an explicit call before a box, the destructor finds it false
        // and leaves the view alone.
        bool on = true;
        explicit Busy(ConnectionView& v) : view(v) { view.show_connecting(true); }
        ~Busy() { end(); }
        // Before a box: the operator is asked, the window waits no more.
        void end() {
            if (on) view.show_connecting(false);
            on = false;
        }
        // A copy would run end() a second time from its own destructor.
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
    } busy(ctx.view);
    try {
        const QString& port = request.port;
        const QString& timeout_text = request.timeout_text;
        const auto timeout = parse_interval(timeout_text.toStdString());
        // Zero is accepted; unreadable or negative text throws and ends in the handler below as
        // Failed, before the port is touched.
        if (!timeout || *timeout < 0) {
            throw std::runtime_error("некорректный таймаут: " + timeout_text.toStdString());
        }

        ctx.log(QStringLiteral("🔌 Подключение к устройству..."));
        ctx.log(QStringLiteral("📍 Адрес: %1, Скорость: %2")
                    .arg(ctx.state.device_address.load())
                    .arg(ctx.state.device_baudrate.load()));
        ctx.log(QStringLiteral("🔧 Параметры UART: %1, %2")
                    .arg(ctx.state.parity_text.get(), ctx.state.stop_bits_text.get()));

        LineSettings settings;
        const long long baudrate = ctx.state.device_baudrate;
        // The stored speed is a long long. The range is checked before the cast to int, which
        // could otherwise change the value silently: 4294976896 would typically become 9600.
        if (baudrate < 1 || baudrate > std::numeric_limits<int>::max()) {
            throw LinkError("скорость " + std::to_string(baudrate) + " не поддерживается");
        }
        settings.baudrate = static_cast<int>(baudrate);
        settings.parity = ctx.state.device_parity;
        settings.stop_bits = ctx.state.device_stop_bits;
        settings.timeout_s = *timeout;
        ctx.state.connection_number.begin_next([&] { ctx.state.serial_conn.open(port.toStdString(), settings); });

        if (!ctx.state.serial_conn.is_open()) {
            ctx.log(QStringLiteral("❌ Не удалось открыть порт"));
            return ConnectOutcome::Failed;
        }
        // Must be set before the monitor starts, since monitor_connection returns at once when it
        // finds this false.
        ctx.state.is_connected = true;

        // Identification may overwrite the stored parity and stop bits with what the device
        // reports; the open port keeps the copy in `settings`.
        const DeviceIdentity identity = identify_device(ctx);
        const QString& parity_result = identity.parity;
        const QString& stop_bits_result = identity.stop_bits;
        const auto& barcode = identity.barcode;

        // Both barcodes must be known for a mismatch. Expecting 123456, a reading of 123457 gives
        // OtherDevice, while no reading at all falls through to Refused below.
        if (barcode && request.expected_barcode && *barcode != *request.expected_barcode) {
            ctx.log(QStringLiteral("❌ Ошибка повторного подключения: на порту %1 другое устройство "
                                   "(штрих-код %2, ожидался %3). Подключение не восстановлено.")
                        .arg(port)
                        .arg(*barcode)
                        .arg(*request.expected_barcode));
            ctx.state.connection_number.begin_next([&] { ctx.state.serial_conn.close(); });
            ctx.state.is_connected = false;
            ctx.view.show_device_line(blank_device_line());
            return ConnectOutcome::OtherDevice;
        }
        if (barcode) {
            // Stored only for an accepted device, so a refused one does not replace the last
            // barcode.
            ctx.state.device_barcode = *barcode;
            ctx.view.show_device_line(identity.device_line);
            ctx.view.show_connection_status(true);
            // Pads to two digits: address 7 is logged as 07, 12 as 12 and 255 as 255.
            ctx.log(QStringLiteral("✅ Успешно подключено к устройству %1")
                        .arg(ctx.state.device_address.load(), 2, 10, QLatin1Char('0')));
            // The four strings go into one arg() call, which substitutes them in a single pass, so
            // a percent sign in the time-out text is not taken for a placeholder.
            ctx.log(QStringLiteral("📊 Параметры: %1 бод, %2, %3, таймаут %4с")
                        .arg(QString::number(ctx.state.device_baudrate.load()), parity_result,
                             stop_bits_result, timeout_text));
            start_connection_monitoring(ctx);
            if (ctx.state.auto_polling_enabled) ctx.view.start_polling();
            return ConnectOutcome::Connected;
        } else {
            ctx.log(QStringLiteral("❌ Не удалось прочитать штрих-код устройства. Подключение прервано."));
            ctx.state.connection_number.begin_next([&] { ctx.state.serial_conn.close(); });
            ctx.state.is_connected = false;
            // Nothing was found: no settings under "Найдено:".
            ctx.view.show_device_line(blank_device_line());
            // Ends the busy look before the box opens, and also when no box is wanted; the
            // destructor then has nothing left to do.
            busy.end();
            if (request.boxes) {
                ctx.boxes.show_error(QStringLiteral("Ошибка"),
                               QStringLiteral("Не удалось подключиться к устройству. Проверьте параметры соединения."));
            }
            return ConnectOutcome::Refused;
        }
    } catch (const std::exception& e) {
        // The messages thrown above are UTF-8 std::strings, so they are decoded as such to keep
        // the Cyrillic readable.
        const QString reason = QString::fromUtf8(e.what());
        ctx.log(QStringLiteral("❌ Ошибка подключения: %1").arg(reason));
        busy.end();
        if (request.boxes) {
            ctx.boxes.show_error(QStringLiteral("Ошибка"), QStringLiteral("Не удалось подключиться:\n%1").arg(reason));
        }
        return ConnectOutcome::Failed;
    }
}

void disconnect_from_device(const ConnectionContext& ctx) {
    // The flags go up before the port closes. The monitor tests its stop flag ahead of is_open(),
    // so raising it afterwards could let a deliberate disconnect be posted as link_lost().
    ctx.state.stop_monitoring = true;
    ctx.state.stop_polling = true;
    ctx.state.stop_scanning = true;
    try {
        // close() takes the link lock, so an exchange under way ends first;
        // a polling worker's later reads then find another connection.
        ctx.state.connection_number.begin_next([&] { ctx.state.serial_conn.close(); });
    } catch (...) {
        // Closing is taken not to fail; the rest must run all the same.
    }
    // Placed after the try block so that the state and the window show a disconnect even when
    // closing threw.
    ctx.state.is_connected = false;
    ctx.view.show_connection_status(false);
    ctx.view.show_device_line(blank_device_line());
    ctx.log(QStringLiteral("📴 Соединение разорвано"));
}

}  // namespace ttr
