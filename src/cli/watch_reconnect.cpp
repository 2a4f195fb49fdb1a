/*
 * Carries a watch across the loss of its port. The constructor records the stable port name, the
 * adapter identity and the barcode while the session still works; recover() closes the session,
 * then alternates between looking for the port and sleeping until reopen() accepts the device or
 * the wait is interrupted. Both exits add the elapsed time to a running total, which add_to() and
 * text() report with the number of successful reconnections.
 */
#include "cli/watch_reconnect.h"

#include <chrono>

#include "link/port_list.h"
#include "link/port_return.h"
#include "modbus/registers.h"

namespace ttr::cli {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// adapter_ is computed from stable_, so stable_ must stay declared before it in the class. The
// context and the session are held by reference and must outlive this object.
WatchReconnect::WatchReconnect(const Context& ctx, device::Session& session)
    : ctx_(ctx),
      session_(session),
      stable_(stable_port_name(session.target().port)),
      adapter_(adapter_identity(stable_)) {
    const device::Reading32 barcode = session_.read32(ireg::BARCODE_LO, ireg::BARCODE_HI);
    barcode_ = barcode.value;
    if (!barcode_) {
        ctx_.note("⚠️ Штрих-код устройства не прочитан: после возвращения порта устройство не будет проверено");
    }
}

bool WatchReconnect::recover(const std::string& cause) {
    const auto lost_at = Clock::now();
    // Called once on either way out of recover(), so refused attempts within one loss are counted
    // as a single gap. It adds to the total, which spans all losses of the watch.
    const auto count_gap = [&] {
        disconnected_s_ += std::chrono::duration<double>(Clock::now() - lost_at).count();
    };
    // The identity while the old node may still stand: it does not count as
    // the port come back.
    PortReturn port(stable_, is_gateway_port(stable_) ? std::string() : port_identity(stable_), adapter_);
    // The identities are taken above, before this close and before the first look at the port.
    session_.close();
    ctx_.note("⚠️ Порт потерян: " + cause + ". Ожидание возвращения порта " + stable_ + "...");
    for (;;) {
        if (port.back()) {
            ctx_.note("🔌 Порт " + stable_ + " снова доступен, повторное подключение...");
            const auto refused = reopen();
            if (!refused) {
                count_gap();
                ++reconnects_;
                ctx_.note("✅ Соединение восстановлено, опрос продолжается (без порта " +
                          decimal_text(std::chrono::duration<double>(Clock::now() - lost_at).count()) + " с)");
                return true;
            }
            ctx_.note(*refused + "; ожидание возвращения порта продолжается");
            // A refused attempt may leave the session open on the wrong device, so it is closed
            // before the wait resumes.
            session_.close();
            port.keep_waiting();
        }
        if (const std::string refused = port.refusal(); !refused.empty()) ctx_.note(refused);
        // A true result means the sleep was cut short by an interruption; otherwise the loop looks
        // at the port again.
        if (ctx_.io.sleep_until(Clock::now() + port.next_look())) {
            interrupted_ = true;
            count_gap();
            return false;
        }
    }
}

std::optional<std::string> WatchReconnect::reopen() {
    device::Target target = session_.target();
    target.port = stable_;
    try {
        session_.retarget(target);
        const device::Reading32 barcode = session_.read32(ireg::BARCODE_LO, ireg::BARCODE_HI);
        // With no barcode from the start there is nothing to compare, so any device is accepted,
        // but the read above must still pass without a LinkError.
        if (!barcode_) return std::nullopt;
        if (!barcode.value) return "❌ Ошибка повторного подключения: штрих-код не прочитан (" + barcode.reason + ")";
        if (*barcode.value != *barcode_) {
            return "❌ Ошибка повторного подключения: на порту " + stable_ + " другое устройство (штрих-код " +
                   std::to_string(*barcode.value) + ", ожидался " + std::to_string(*barcode_) + ")";
        }
        return std::nullopt;
    } catch (const LinkError& e) {
        // A link error becomes a reason to go on waiting; other exceptions leave recover()
        // altogether.
        return std::string("❌ Ошибка повторного подключения: ") + e.what();
    }
}

void WatchReconnect::add_to(Json& summary) const {
    summary["disconnected_s"] = disconnected_s_;
    summary["reconnects"] = reconnects_;
}

std::string WatchReconnect::text() const {
    return "; без порта: " + decimal_text(disconnected_s_) + " с, переподключений: " + std::to_string(reconnects_);
}

}  // namespace ttr::cli
