#include "scan/device_search.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/app_text.h"
#include "modbus/numbers.h"

namespace ttr {

namespace {

// The manual-connection row's line settings: a gateway's search keeps them
// (its serial side has its own); what cannot be read stays at the default.
LineSettings standing_line(const ManualRow& row) {
    LineSettings line;
    if (const auto baud = parse_whole_number(row.baudrate.toStdString());
        baud && *baud > 0 && *baud <= std::numeric_limits<int>::max()) {
        line.baudrate = static_cast<int>(*baud);
    }
    line.parity = convert_parity_text_to_constant(row.parity.toStdString());
    line.stop_bits = convert_stopbits_text_to_constant(row.stop_bits.toStdString());
    return line;
}

}  // namespace

QString scan_progress_text(int tries, int total) {
    const double progress = static_cast<double>(tries) / total * 100;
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
    explicit Progress(int total) : total(total) {}
    const int total;  // the tries of the whole plan
    std::atomic<int> tries{0};
    int shown = 0;  // GUI thread: the count the last task showed

    // Tasks that pile up behind a busy GUI thread all find the same latest
    // count; the first shows it and the others cost next to nothing.
    void show(SearchView& view) {
        const int now = tries.load();
        if (now == shown) return;
        shown = now;
        view.show_device_line(scan_progress_text(now, total));
    }
};

void DeviceSearch::sleep(Transport&, double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

DeviceSearch::DeviceSearch(SearchContext ctx, Sleeper sleeper, std::uint64_t search)
    : ctx_(ctx), sleep_(sleeper ? std::move(sleeper) : Sleeper(&DeviceSearch::sleep)), search_(search) {}

void DeviceSearch::post(std::function<void()> task) {
    AppState& state = ctx_.state;
    ctx_.post([&state, search = search_, task = std::move(task)] {
        if (state.stop_scanning.is_current(search)) task();
    });
}

void DeviceSearch::set_sleeper(Sleeper sleeper) {
    sleep_ = sleeper ? std::move(sleeper) : Sleeper(&DeviceSearch::sleep);
}

void DeviceSearch::start_auto_scan() {
    // A search whose thread is still ending keeps the port: nothing starts.
    AppState& state = ctx_.state;
    if (state.scanning_thread && state.scanning_thread->running()) return;
    try {
        const std::string port = ctx_.view.port_text().toStdString();
        const QString timeout_text = ctx_.view.timeout_text();
        const auto timeout = parse_interval(timeout_text.toStdString());
        if (!timeout || *timeout < 0) {
            throw std::runtime_error("некорректный таймаут: " + timeout_text.toStdString());
        }
        const LineSettings standing = standing_line(ctx_.view.manual_row());
        // From here on, what earlier searches posted does nothing.
        const device::SearchTurns::Turn turn = state.stop_scanning.begin();
        // The thread takes no reference to this object, only to what the
        // application owns.
        state.scanning_thread = Worker::start(
            [ctx = ctx_, sleeper = sleep_, transports = transports_, turn, port, timeout_s = *timeout, standing] {
                DeviceSearch search(ctx, sleeper, turn.number);
                search.set_transports(transports);
                search.auto_scan_devices(port, timeout_s, turn, standing);
            });
        ctx_.view.enable_search_buttons(false, true, false);
    } catch (const std::exception& e) {
        ctx_.log(QStringLiteral("❌ Ошибка при сканировании: %1").arg(QString::fromUtf8(e.what())));
    }
}

void DeviceSearch::stop_auto_scan() {
    ctx_.state.stop_scanning = true;
    ctx_.log(QStringLiteral("⏹️ Автопоиск остановлен пользователем"));
    restore_search_buttons(ctx_);
}

void DeviceSearch::auto_scan_devices(const std::string& port, double timeout_s, const device::SearchTurns::Turn& turn,
                                     const LineSettings& standing) {
    const bool gateway = is_gateway_port(port);
    ctx_.log(QStringLiteral("🚀 Запуск автоматического сканирования устройств..."));
    ctx_.log(gateway ? QStringLiteral("📡 Поиск по адресам 1-255")
                     : QStringLiteral("📡 Поиск по адресам 1-255, скоростям 9600-115200, стоп-битам 1-2, четности 0-2"));
    const auto stopped = [this, &turn] { return turn.stop ? turn.stopped() : ctx_.state.stop_scanning.load(); };

    device::SearchOptions options;
    options.port = port;
    options.timeout_s = timeout_s;
    options.standing = standing;
    options.wait = device::fixed_wait(sleep_);
    options.end_when_lost = false;  // every failing try is silence
    options.transports = transports_;
    options.stop = stopped;
    const auto progress =
        std::make_shared<Progress>(device::plan_tries(device::search_plan(port, false, standing)));
    options.combination = [this](const device::SearchSegment& s) {
        ctx_.log(scan_combination_line(s.baudrate, s.stop_bits, s.parity));
    };
    options.refused = [this](const device::SearchSegment&, const std::exception& e) {
        ctx_.log(QStringLiteral("❌ Ошибка при сканировании: %1").arg(QString::fromUtf8(e.what())));
    };
    options.progress = [this, progress](const device::SearchProgress& p) {
        progress->tries = p.tries;
        post([&view = ctx_.view, progress] { progress->show(view); });
    };
    options.found = [this](Transport& link, const device::Target& found) {
        report_find(link, port_scheme(found.port), found.address, found.line);
    };
    device::SearchResult result;
    try {
        result = device::search(options);
    } catch (const std::exception& e) {
        ctx_.log(QStringLiteral("❌ Ошибка при сканировании: %1").arg(QString::fromUtf8(e.what())));
    }

    post([ctx = ctx_] { restore_search_buttons(ctx); });
    if (!result.found && !stopped()) end_without_find();
}

void DeviceSearch::end_without_find() {
    ctx_.log(QStringLiteral("❌ Устройства не найдены. Проверьте подключение и параметры."));
    post([&view = ctx_.view] {
        view.show_device_line(QStringLiteral("Адрес: --, Скорость: --, Четность: --, Стоп-биты: --"));
    });
    post([&boxes = ctx_.boxes] {
        boxes.show_warning(QStringLiteral("Сканирование"), QStringLiteral("Устройства не найдены!"));
    });
}

}  // namespace ttr
