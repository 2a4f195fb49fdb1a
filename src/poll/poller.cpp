#include "poll/poller.h"

#include <QLabel>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "core/app_text.h"
#include "modbus/numbers.h"
#include "ops/ops.h"
#include "ui/look.h"
#include "ui/rs485_interface.h"

namespace ttr {

namespace {

using Seconds = std::chrono::duration<double>;

constexpr double kMinimumInterval = 0.5;
constexpr Seconds kPause{0.2};  // after every read of a pass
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

// A read of the pass, on the worker's own connection only. Once another has
// begun (a disconnect, perhaps a new connection), the read behaves as with
// no connection: an operator read logs that there is none, a quiet read
// does nothing.
void run_read(AppContext& ctx, const Register& reg, ConnectionNumber::Number connection) {
    const bool ran = ctx.connection_number.while_current(connection, [&] {
        if (reg.quiet) {
            run_quiet_read(ctx, reg);
        } else {
            run_register_read(ctx, reg);
        }
    });
    if (!ran && !reg.quiet) ctx.log(kNotConnectedLine);
}

void run_pass(AppContext& ctx, Sleeper& sleeper, int pass, ConnectionNumber::Number connection) {
    const PassReport report(ctx.value_feed(), pass == 1);
    // The pass's reads in the register map's order of a pass: quiet ones and
    // the operator reads (logged, 0.5 s wait).
    for (const Register* reg : kPassRegisters) {
        run_read(ctx, *reg, connection);
        sleeper.sleep_for(to_duration(kPause.count()));
    }
    // The channel is what the operator watches most: once more every third pass.
    if (pass % 3 == 0) {
        run_read(ctx, channel_register(), connection);
        sleeper.sleep_for(to_duration(kPause.count()));
    }
}

}  // namespace

std::shared_ptr<Sleeper> real_sleeper() { return std::make_shared<RealSleeper>(); }

void periodic_polling(AppContext& ctx, std::stop_token stop, Sleeper& sleeper,
                      ConnectionNumber::Number connection) {
    int pass = 0;
    for (;;) {
        if (stop.stop_requested() || !ctx.is_connected || !ctx.auto_polling_enabled) return;
        try {
            if (!ctx.serial_conn.has_port() || !ctx.serial_conn.is_open()) return;
            const auto start = sleeper.now();
            ++pass;
            run_pass(ctx, sleeper, pass, connection);
            // A pass begins every interval, or right after the last one when
            // that took longer: the wait is what is left of the interval,
            // taken as it stands now. A stop request ends it at once: a new
            // interval's worker, waiting for this one, starts right away.
            const auto spent = sleeper.now() - start;
            const auto wait = to_duration(ctx.polling_interval.load()) - spent;
            if (wait > Sleeper::Clock::duration::zero()) sleeper.wait_for(wait, stop);
        } catch (const std::exception& e) {
            ctx.log(QStringLiteral("❌ Ошибка в автоматическом опросе: %1").arg(QString::fromUtf8(e.what())));
            sleeper.wait_for(to_duration(ctx.polling_interval.load()), stop);
        }
    }
}

Poller::Poller(AppContext& ctx, std::shared_ptr<Sleeper> sleeper) : ctx_(ctx), sleeper_(std::move(sleeper)) {}

std::optional<double> Poller::read_interval_entry() {
    const auto number = parse_interval(ctx_.poll_interval_var.get().toStdString());
    if (!number) {
        ctx_.show_error(QStringLiteral("Ошибка"), QStringLiteral("Некорректное значение интервала"));
        return std::nullopt;
    }
    if (*number >= kMinimumInterval) return number;
    ctx_.show_warning(QStringLiteral("Предупреждение"), QStringLiteral("Минимальный интервал опроса - 0.5 секунды"));
    ctx_.poll_interval_var.set(QStringLiteral("0.5"));
    return kMinimumInterval;
}

void Poller::show_on_title() {
    if (ctx_.values_title) {
        ctx_.values_title->setText(QStringLiteral("Текущие значения (автообновление каждые %1 сек)")
                                       .arg(interval_text(ctx_.polling_interval.load())));
    }
    look::set_foreground(ctx_.values_title, look::kGreen);
}

void Poller::toggle_auto_polling() {
    if (!ctx_.auto_poll_var.get()) {
        ctx_.auto_polling_enabled = false;
        ctx_.stop_polling.raise();
        ctx_.log(QStringLiteral("⏹️ Автоматический опрос реле ВЫКЛЮЧЕН"));
        if (ctx_.values_title) ctx_.values_title->setText(kValuesTitleOff);
        look::set_foreground(ctx_.values_title, kValuesTitleOffColour);
        return;
    }
    const auto seconds = read_interval_entry();
    if (!seconds) {
        ctx_.auto_poll_var.set(false);
        return;
    }
    ctx_.auto_polling_enabled = true;
    ctx_.polling_interval = *seconds;
    ctx_.log(QStringLiteral("✅ Автоматический опрос реле ВКЛЮЧЕН (интервал: %1 сек)").arg(interval_text(*seconds)));
    show_on_title();
    if (ctx_.is_connected) ctx_.start_periodic_polling();
}

void Poller::apply_polling_interval() {
    if (!ctx_.auto_polling_enabled) return;
    const auto seconds = read_interval_entry();
    if (!seconds || *seconds == ctx_.polling_interval.load()) return;
    ctx_.polling_interval = *seconds;
    ctx_.log(QStringLiteral("📊 Интервал автоматического опроса изменен на %1 сек").arg(interval_text(*seconds)));
    show_on_title();
    if (ctx_.is_connected && ctx_.auto_polling_enabled) {
        ctx_.stop_polling.raise();
        AppContext& ctx = ctx_;
        ctx_.post([&ctx] { ctx.start_periodic_polling(); }, 100);
    }
}

void Poller::start_periodic_polling() {
    // The earlier worker's request is raised before the new one exists.
    const StopRequest::Flag stop = ctx_.stop_polling.renew();
    const ConnectionNumber::Number connection = ctx_.connection_number.current();
    AppContext& ctx = ctx_;
    ctx_.polling_thread =
        Worker::start([&ctx, stop, connection, sleeper = sleeper_, earlier = ctx_.polling_thread]() mutable {
            // Two workers never share the link: the new one begins its first
            // pass once the earlier has finished its last pass (its wait
            // ends at its stop request, raised above).
            if (earlier) earlier->wait_finished();
            earlier.reset();
            periodic_polling(ctx, stop, *sleeper, connection);
        });
    ctx_.log(QStringLiteral("🔄 Запущен автоматический опрос данных (каждые %1 секунд)")
                 .arg(interval_text(ctx_.polling_interval.load())));
}

}  // namespace ttr
