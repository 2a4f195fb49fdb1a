#include "poll/poller.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "core/app_text.h"
#include "device/pass.h"
#include "modbus/numbers.h"

namespace ttr {

namespace {

using Seconds = std::chrono::duration<double>;

constexpr double kMinimumInterval = 0.5;
// Longer waits than this do not fit the clock's duration; nobody polls
// once in thirty years.
constexpr double kLongestWait = 1e9;

class RealSleeper final : public Sleeper {
public:
    Clock::time_point now() override { return Clock::now(); }
    void sleep_for(Clock::duration duration) override { std::this_thread::sleep_for(duration); }
    void wait_for(Clock::duration duration, std::stop_token stop) override {
        // Nothing notifies this variable but the stop request.
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        woken.wait_for(lock, stop, duration, [] { return false; });
    }
};

Sleeper::Clock::duration to_duration(double seconds) {
    return std::chrono::duration_cast<Sleeper::Clock::duration>(Seconds(std::clamp(seconds, 0.0, kLongestWait)));
}

QString interval_text(double seconds) { return QString::fromStdString(format_interval(seconds)); }

// The window's reads of a pass, on the worker's own connection only. Once
// another has begun (a disconnect, perhaps a new connection), a read
// behaves as with no connection: an operator read logs that there is none,
// a quiet read does nothing.
class WindowPass final : public device::PassObserver {
public:
    WindowPass(const PollContext& ctx, Sleeper& sleeper, ConnectionNumber::Number connection)
        : ctx_(ctx), sleeper_(sleeper), connection_(connection), session_(ctx.state.session()) {}

    device::Session& session() { return session_; }

    std::optional<device::Reading> run_read(const Register& reg, const Read& read) override {
        std::optional<device::Reading> reading;
        const bool ran = ctx_.state.connection_number.while_current(connection_, [&] {
            if (reg.quiet) {
                // At the address stored now: a line-settings write may have
                // moved the device since the pass began.
                session_.set_address(static_cast<int>(ctx_.state.device_address.load()));
                reading = run_quiet_read(ctx_, reg, read);
            } else {
                ctx_.reads.logged_read(reg);  // its own exchange and log lines
            }
        });
        if (!ran && !reg.quiet) ctx_.log(kNotConnectedLine);
        return reading;
    }

    void pause(Sleeper::Clock::duration duration) override { sleeper_.sleep_for(duration); }

private:
    const PollContext& ctx_;
    Sleeper& sleeper_;
    ConnectionNumber::Number connection_;
    device::Session session_;
};

void run_pass(const PollContext& ctx, Sleeper& sleeper, int pass, ConnectionNumber::Number connection) {
    const PassReport report(ctx.reads.feed(), pass == 1);
    WindowPass window(ctx, sleeper, connection);
    device::run_pass(window.session(), pass, device::window_pass(), window);
}

}  // namespace

std::shared_ptr<Sleeper> real_sleeper() { return std::make_shared<RealSleeper>(); }

void periodic_polling(const PollContext& ctx, std::stop_token stop, Sleeper& sleeper,
                      ConnectionNumber::Number connection) {
    AppState& state = ctx.state;
    int pass = 0;
    for (;;) {
        if (stop.stop_requested() || !state.is_connected || !state.auto_polling_enabled) return;
        try {
            if (!state.serial_conn.has_port() || !state.serial_conn.is_open()) return;
            const auto start = sleeper.now();
            ++pass;
            run_pass(ctx, sleeper, pass, connection);
            // A pass begins every interval, or right after the last one when
            // that took longer: the wait is what is left of the interval,
            // taken as it stands now. A stop request ends it at once: a new
            // interval's worker, waiting for this one, starts right away.
            const auto spent = sleeper.now() - start;
            const auto wait = to_duration(state.polling_interval.load()) - spent;
            if (wait > Sleeper::Clock::duration::zero()) sleeper.wait_for(wait, stop);
        } catch (const std::exception& e) {
            ctx.log(QStringLiteral("❌ Ошибка в автоматическом опросе: %1").arg(QString::fromUtf8(e.what())));
            sleeper.wait_for(to_duration(state.polling_interval.load()), stop);
        }
    }
}

Poller::Poller(PollContext ctx, std::shared_ptr<Sleeper> sleeper) : ctx_(ctx), sleeper_(std::move(sleeper)) {}

std::optional<double> Poller::read_interval_entry() {
    const auto number = parse_interval(ctx_.view.interval_text().toStdString());
    if (!number) {
        ctx_.boxes.show_error(QStringLiteral("Ошибка"), QStringLiteral("Некорректное значение интервала"));
        return std::nullopt;
    }
    if (*number >= kMinimumInterval) return number;
    ctx_.boxes.show_warning(QStringLiteral("Предупреждение"), QStringLiteral("Минимальный интервал опроса - 0.5 секунды"));
    ctx_.view.set_interval_text(QStringLiteral("0.5"));
    return kMinimumInterval;
}

void Poller::show_on_title() {
    ctx_.view.show_polling_title(QStringLiteral("Текущие значения (автообновление каждые %1 сек)")
                                     .arg(interval_text(ctx_.state.polling_interval.load())));
}

void Poller::toggle_auto_polling() {
    AppState& state = ctx_.state;
    if (!ctx_.view.polling_ticked()) {
        state.auto_polling_enabled = false;
        state.stop_polling.raise();
        ctx_.log(QStringLiteral("⏹️ Автоматический опрос реле ВЫКЛЮЧЕН"));
        ctx_.view.show_polling_off_title();
        return;
    }
    const auto seconds = read_interval_entry();
    if (!seconds) {
        ctx_.view.set_polling_ticked(false);
        return;
    }
    state.auto_polling_enabled = true;
    state.polling_interval = *seconds;
    ctx_.log(QStringLiteral("✅ Автоматический опрос реле ВКЛЮЧЕН (интервал: %1 сек)").arg(interval_text(*seconds)));
    show_on_title();
    if (state.is_connected) start_periodic_polling();
}

void Poller::apply_polling_interval() {
    AppState& state = ctx_.state;
    if (!state.auto_polling_enabled) return;
    const auto seconds = read_interval_entry();
    if (!seconds || *seconds == state.polling_interval.load()) return;
    state.polling_interval = *seconds;
    ctx_.log(QStringLiteral("📊 Интервал автоматического опроса изменен на %1 сек").arg(interval_text(*seconds)));
    show_on_title();
    if (state.is_connected && state.auto_polling_enabled) {
        state.stop_polling.raise();
        // The application owns this object and ends the event loop before it.
        ctx_.post([this] { start_periodic_polling(); }, 100);
    }
}

void Poller::start_periodic_polling() {
    // The earlier worker's request is raised before the new one exists.
    AppState& state = ctx_.state;
    const StopRequest::Flag stop = state.stop_polling.renew();
    const ConnectionNumber::Number connection = state.connection_number.current();
    state.polling_thread =
        Worker::start([ctx = ctx_, stop, connection, sleeper = sleeper_, earlier = state.polling_thread]() mutable {
            // Two workers never share the link: the new one begins its first
            // pass once the earlier has finished its last pass (its wait
            // ends at its stop request, raised above).
            if (earlier) earlier->wait_finished();
            earlier.reset();
            periodic_polling(ctx, stop, *sleeper, connection);
        });
    ctx_.log(QStringLiteral("🔄 Запущен автоматический опрос данных (каждые %1 секунд)")
                 .arg(interval_text(state.polling_interval.load())));
}

}  // namespace ttr
