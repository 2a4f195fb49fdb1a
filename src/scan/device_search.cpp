#include "scan/device_search.h"

#include <QLabel>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/app_text.h"
#include "modbus/modbus.h"
#include "modbus/numbers.h"
#include "modbus/registers.h"

namespace ttr {

namespace {

void enable(const QPointer<QPushButton>& button, bool enabled) {
    if (button) button->setEnabled(enabled);
}

}  // namespace

QString scan_progress_text(int tries) {
    const double progress = static_cast<double>(tries) / kScanTries * 100;
    return QStringLiteral("Сканирование... %1%").arg(progress, 0, 'f', 1);
}

QString scan_combination_line(int baudrate, StopBits stop_bits, Parity parity) {
    const std::string stop_label = long_stop_bits_text(convert_stopbits_constant_to_text(stop_bits));
    return QStringLiteral("🔍 Проверка скорости %1, %2, %3...")
        .arg(QString::number(baudrate), qs(stop_label), qs(convert_parity_constant_to_text(parity)));
}

// The count of tries of one search. Its progress tasks read it when they
// run, so a task that runs late shows the latest figure.
struct DeviceSearch::Progress {
    std::atomic<int> tries{0};
    int shown = 0;  // GUI thread: the count the last task showed

    // Tasks that pile up behind a busy GUI thread all find the same latest
    // count; the first shows it and the others cost next to nothing.
    void show(AppContext& ctx) {
        const int now = tries.load();
        if (now == shown) return;
        shown = now;
        if (QLabel* label = ctx.device_info_label.data()) label->setText(scan_progress_text(now));
    }
};

void DeviceSearch::sleep(SerialPort&, double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

DeviceSearch::DeviceSearch(AppContext& ctx, Sleeper sleeper, std::uint64_t search)
    : ctx_(ctx), sleep_(sleeper ? std::move(sleeper) : Sleeper(&DeviceSearch::sleep)), search_(search) {}

void DeviceSearch::post(std::function<void()> task) {
    AppContext* const ctx = &ctx_;
    ctx_.post([ctx, search = search_, task = std::move(task)] {
        if (ctx->current_search == search) task();
    });
}

void DeviceSearch::set_sleeper(Sleeper sleeper) {
    sleep_ = sleeper ? std::move(sleeper) : Sleeper(&DeviceSearch::sleep);
}

void DeviceSearch::start_auto_scan() {
    // Lowering the stop request must never let an earlier search run on.
    if (ctx_.scanning_thread && ctx_.scanning_thread->running()) return;
    try {
        const std::string port = ctx_.port_var.get().toStdString();
        const QString timeout_text = ctx_.timeout_var.get();
        const auto timeout = parse_interval(timeout_text.toStdString());
        if (!timeout || *timeout < 0) {
            throw std::runtime_error("некорректный таймаут: " + timeout_text.toStdString());
        }
        ctx_.stop_scanning = false;
        // From here on, what earlier searches posted does nothing.
        const std::uint64_t search = ++ctx_.current_search;
        // The thread takes no reference to this object, only to the application.
        ctx_.scanning_thread = Worker::start(
            [ctx = &ctx_, sleeper = sleep_, search, port, timeout_s = *timeout] {
                DeviceSearch(*ctx, sleeper, search).auto_scan_devices(port, timeout_s);
            });
        enable(ctx_.auto_search_btn, false);
        enable(ctx_.stop_search_btn, true);
        enable(ctx_.manual_connect_btn, false);
    } catch (const std::exception& e) {
        ctx_.log(QStringLiteral("❌ Ошибка при сканировании: %1").arg(QString::fromUtf8(e.what())));
    }
}

void DeviceSearch::stop_auto_scan() {
    ctx_.stop_scanning = true;
    ctx_.log(QStringLiteral("⏹️ Автопоиск остановлен пользователем"));
    restore_search_buttons(ctx_);
}

void DeviceSearch::auto_scan_devices(const std::string& port, double timeout_s) {
    ctx_.log(QStringLiteral("🚀 Запуск автоматического сканирования устройств..."));
    ctx_.log(QStringLiteral("📡 Поиск по адресам 1-255, скоростям 9600-115200, стоп-битам 1-2, четности 0-2"));
    const auto progress = std::make_shared<Progress>();
    AppContext* const ctx = &ctx_;
    bool found = false;
    const auto go_on = [&] { return !ctx_.stop_scanning && !found; };

    for (const int baudrate : kScanBaudrates) {
        if (!go_on()) break;
        for (const StopBits stop_bits : kScanStopBits) {
            if (!go_on()) break;
            for (const Parity parity : kScanParities) {
                if (!go_on()) break;
                ctx_.log(scan_combination_line(baudrate, stop_bits, parity));
                const LineSettings line{baudrate, parity, stop_bits, timeout_s};
                SerialPort link;
                try {
                    link.open(port, line);
                    for (int address = 1; address <= kScanLastAddress && go_on(); ++address) {
                        ++progress->tries;
                        post([ctx, progress] { progress->show(*ctx); });
                        if (try_address(link, address, timeout_s)) {
                            found = true;
                            report_find(link, address, line);
                        }
                    }
                    link.close();
                } catch (const std::exception& e) {
                    ctx_.log(QStringLiteral("❌ Ошибка при сканировании: %1").arg(QString::fromUtf8(e.what())));
                    link.close();
                }
            }
        }
    }

    post([ctx] { restore_search_buttons(*ctx); });
    if (!found && !ctx_.stop_scanning) end_without_find();
}

bool DeviceSearch::try_address(SerialPort& link, int address, double timeout_s) {
    try {
        const Bytes request = create_modbus_command(address, fn::kReadHolding, hreg::MB_ADDR, 1);
        // A late or partial reply to the address before is not this one's.
        link.discard_buffers();
        link.write_all(request);
        sleep_(link, timeout_s);
        const std::size_t waiting = link.bytes_waiting();
        if (waiting == 0) return false;
        // Only this address's own answer is a find: a late reply of the
        // address before, an exception or a damaged frame is not.
        return check_reply(request, link.read_exact(waiting)).kind == ReplyKind::Value;
    } catch (const std::exception&) {
        return false;  // a failing try is silence; the next address follows
    }
}

void DeviceSearch::end_without_find() {
    AppContext* const ctx = &ctx_;
    ctx_.log(QStringLiteral("❌ Устройства не найдены. Проверьте подключение и параметры."));
    post([ctx] {
        if (QLabel* label = ctx->device_info_label.data()) {
            label->setText(QStringLiteral("Адрес: --, Скорость: --, Четность: --, Стоп-биты: --"));
        }
    });
    post([ctx] { ctx->show_warning(QStringLiteral("Сканирование"), QStringLiteral("Устройства не найдены!")); });
}

}  // namespace ttr
