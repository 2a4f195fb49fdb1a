/*
 * Remembers a lost connection, watches for its port on a worker and reconnects once the port is
 * back. The caller takes a snapshot with capture() and hands it to start(), which launches the
 * worker through look_for_port(). The worker touches no member itself: it posts port_back() to the
 * GUI thread, which puts the saved settings back and connects. A failed attempt starts another
 * look, so the cycle runs until a connection succeeds or the wait is ended. What ties these steps
 * together is number_, which marks tasks from an earlier look as stale.
 */
#include "connection/replug.h"

#include <condition_variable>
#include <mutex>

#include "core/app_text.h"
#include "link/port_list.h"
#include "link/port_return.h"

namespace ttr {

ReplugWatch::ReplugWatch(ConnectionContext ctx, Connect connect) : ctx_(ctx), connect_(std::move(connect)) {}

ReplugWatch::~ReplugWatch() {
    // Cleared directly rather than through end(), so destruction writes no log line and leaves the
    // button alone.
    waiting_ = false;
    stop_worker();
    if (worker_) worker_->wait_finished(std::chrono::seconds(10));
}

void ReplugWatch::connected(const QString& port) {
    connected_port_ = port;
    const std::string stable = stable_port_name(port.toStdString());
    // A gateway port has no adapter to identify, so the string stays empty.
    connected_adapter_ = is_gateway_port(stable) ? std::string() : adapter_identity(stable);
}

ReplugWatch::Lost ReplugWatch::capture() const {
    Lost lost;
    lost.port = ctx_.view.port_text();
    // The field may name another port by now; the remembered adapter belongs only to the port that
    // was connected.
    if (lost.port == connected_port_) lost.adapter = connected_adapter_;
    lost.stable = stable_port_name(lost.port.toStdString());
    // Taken now: the old node may still stand, and must not pass for the
    // port come back.
    if (!lost.stable.empty() && !is_gateway_port(lost.stable)) lost.identity = port_identity(lost.stable);
    lost.timeout_text = ctx_.view.timeout_text();
    lost.address = ctx_.state.device_address;
    lost.baudrate = ctx_.state.device_baudrate;
    lost.parity = ctx_.state.device_parity;
    lost.stop_bits = ctx_.state.device_stop_bits;
    lost.parity_text = ctx_.state.parity_text.get();
    lost.stop_bits_text = ctx_.state.stop_bits_text.get();
    lost.barcode = ctx_.state.device_barcode;
    lost.polling = ctx_.state.auto_polling_enabled;
    return lost;
}

void ReplugWatch::start(Lost lost) {
    // Must come before lost_ is overwritten, as the closing log line names the old port. It also
    // means a call refused below still ends an earlier wait.
    end();
    if (lost.stable.empty() || !lost.barcode) return;
    lost_ = std::move(lost);
    waiting_ = true;
    ctx_.log(QStringLiteral("⏳ Ожидание возвращения порта %1 для повторного подключения к устройству %2...")
                 .arg(qs(lost_.stable))
                 .arg(*lost_.barcode));
    // "ОТКЛЮЧИТЬ" stays at hand to end the waiting.
    ctx_.view.enable_disconnect(true);
    look_for_port(lost_.identity);
}

void ReplugWatch::end() {
    if (!waiting_) return;
    waiting_ = false;
    stop_worker();
    ctx_.view.enable_disconnect(ctx_.state.is_connected);
    ctx_.log(QStringLiteral("⏹️ Ожидание возвращения порта %1 прекращено").arg(qs(lost_.stable)));
}

void ReplugWatch::port_chosen(const QString& port) {
    if (waiting_ && port != lost_.port) end();
}

void ReplugWatch::stop_worker() {
    // For example, a worker started under number 5 posts port_back(5); ending the wait makes
    // number_ 6, and the task returns without acting.
    ++number_;  // a find already posted is dropped
    stop_.request_stop();
}

void ReplugWatch::look_for_port(std::optional<std::string> identity) {
    stop_worker();
    // A stop source stays stopped once requested, so the new worker needs a fresh one or its loop
    // would never run.
    stop_ = std::stop_source();
    const std::uint64_t number = number_;
    worker_ = Worker::start([this, ctx = ctx_, number, stop = stop_.get_token(), name = lost_.stable,
                             identity = std::move(identity), adapter = lost_.adapter, earlier = worker_]() mutable {
        // Looks never overlap: each worker first waits for its predecessor, here off the GUI
        // thread, then drops the handle.
        if (earlier) earlier->wait_finished();
        earlier.reset();
        PortReturn port(name, identity ? *identity : port_identity(name), adapter);
        // Nothing notifies this variable but the stop request.
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            if (port.back()) {
                ctx.post([this, number] { port_back(number); });
                return;
            }
            if (std::string refused = port.refusal(); !refused.empty()) {
                ctx.post([this, number, text = QString::fromStdString(refused)] {
                    if (waiting_ && number == number_) ctx_.log(text);
                });
            }
            // The predicate is always false, so this sleeps until the next look is due or the stop
            // request cuts it short.
            woken.wait_for(lock, stop, port.next_look(), [] { return false; });
        }
    });
}

void ReplugWatch::port_back(std::uint64_t number) {
    if (!waiting_ || number != number_) return;
    // The operator picked another port, or connected by other means.
    if (ctx_.view.port_text() != lost_.port || ctx_.state.is_connected) {
        end();
        return;
    }
    ctx_.log(QStringLiteral("🔌 Порт %1 снова доступен, повторное подключение...").arg(qs(lost_.stable)));
    ctx_.state.device_address = lost_.address;
    ctx_.state.device_baudrate = lost_.baudrate;
    ctx_.state.device_parity = lost_.parity;
    ctx_.state.device_stop_bits = lost_.stop_bits;
    ctx_.state.parity_text.set(lost_.parity_text);
    ctx_.state.stop_bits_text.set(lost_.stop_bits_text);
    ConnectRequest request{qs(lost_.stable), lost_.timeout_text, lost_.barcode, false};
    const ConnectOutcome outcome = connect_ ? connect_(request) : connect_to_device(ctx_, request);
    if (!waiting_ || number != number_) return;  // ended meanwhile
    if (outcome == ConnectOutcome::Connected) {
        waiting_ = false;
        // Refusal lines still queued from the finished look are dropped too.
        ++number_;
        ctx_.log(QStringLiteral("✅ Соединение с устройством %1 восстановлено").arg(*lost_.barcode));
        if (lost_.polling && ctx_.state.is_connected) {
            ctx_.view.resume_polling();
        }
        return;
    }
    // The same node again would fail the same way: wait for it to change.
    ctx_.log(QStringLiteral("⏳ Ожидание возвращения порта %1 продолжается").arg(qs(lost_.stable)));
    look_for_port(std::nullopt);
}

}  // namespace ttr
