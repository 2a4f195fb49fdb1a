// census: every address of one bus at the given line settings, and each
// module that answered, identified as `identify` does.
#include <algorithm>
#include <chrono>
#include <string>

#include "cli/commands.h"
#include "device/census.h"
#include "link/serial_port.h"

namespace ttr::cli {

namespace {

using Clock = std::chrono::steady_clock;

// A bar redrawn in place on a terminal; nothing anywhere else, where the
// modules' lines as they are found tell how far it got.
class CensusProgress {
public:
    explicit CensusProgress(const Context& ctx) : ctx_(ctx) {}

    void show(int address, int tries, std::size_t found) {
        if (!ctx_.io.err_is_terminal) return;
        const auto now = Clock::now();
        if (now - last_draw_ < std::chrono::milliseconds(100) && address != device::kCensusLastAddress) return;
        last_draw_ = now;
        constexpr int kWidth = 30;
        std::string bar(static_cast<std::size_t>(kWidth * tries / device::kCensusTries), '#');
        bar.resize(kWidth, '.');
        const std::string line = "[" + bar + "] адрес " + std::to_string(address) + " из " +
                                 std::to_string(device::kCensusLastAddress) + ", найдено модулей: " +
                                 std::to_string(found);
        ctx_.io.err << "\r" << fitted_line(line, ctx_.io.err_columns()) << std::flush;
        drawn_ = true;
    }
    // Before a line on stdout, which shares the terminal, and at the end.
    void clear() {
        if (drawn_) ctx_.io.err << "\r\033[K" << std::flush;
        drawn_ = false;
    }

private:
    const Context& ctx_;
    Clock::time_point last_draw_{};
    bool drawn_ = false;
};

std::string module_line(const device::CensusModule& m) {
    const auto& id = m.identity;
    const std::string barcode = id.barcode.value ? std::to_string(*id.barcode.value) : std::string("--");
    const std::string firmware = id.firmware_time.value ? std::to_string(*id.firmware_time.value) + " (" +
                                                              utc_date(*id.firmware_time.value) + ")"
                                                        : std::string("--");
    return "Адрес " + std::to_string(m.target.address) + ": штрих-код " + barcode + ", время сборки ПО " + firmware;
}

int cmd_census(const Context& ctx) {
    const device::Target given = ctx.target();
    device::CensusOptions options;
    options.probe_timeout_s = ctx.options.timeout_given ? given.line.timeout_s : device::census_timeout(given);
    // Through a Modbus TCP gateway each read ends with its answer, which may
    // come behind the probes still queued in the gateway: a short wait
    // there would lose a module's identity, not save time.
    options.identify_timeout_s = port_scheme(given.port).mbap
                                     ? std::max(given.line.timeout_s, device::kCensusModbusTcpWait)
                                     : given.line.timeout_s;
    options.stop = ctx.io.interrupted;
    CensusProgress view(ctx);
    std::size_t found = 0;
    options.progress = [&](int address, int tries) { view.show(address, tries, found); };
    options.found = [&](const device::CensusModule& m) {
        ++found;
        view.clear();
        ctx.say(module_line(m));
    };
    options.conflict = [&](const device::CensusConflict& c) {
        view.clear();
        ctx.say("⚠️ Адрес " + std::to_string(c.address) + ": ответ искажён при каждом из " +
                std::to_string(c.tries.size()) + " запросов — возможен конфликт адресов (два модуля с одним адресом)");
    };

    device::Session session(given);
    // Nothing at an address is the rule here, not a fault: the next one
    // need not wait for a quiet line (see SerialLink).
    session.set_quiet_wait_same_address_only(true);
    ctx.open(session);
    const auto start = Clock::now();
    device::CensusResult result;
    try {
        result = device::census(session, options);
    } catch (const LinkError& e) {
        view.clear();
        throw Failure(kExitPort, std::string("порт потерян во время переписи модулей: ") + e.what());
    }
    view.clear();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    Json modules = Json::array();
    for (const auto& m : result.modules) modules.push_back(identity_json(m.target, m.identity));
    Json conflicts = Json::array();
    for (const auto& c : result.conflicts) conflicts.push_back(c.address);
    const Json j{{"modules", modules},
                 {"conflicts", conflicts},
                 {"tries", result.tries},
                 {"elapsed_s", elapsed},
                 {"timeout_s", options.probe_timeout_s},
                 {"stopped", result.stopped}};
    const std::string range = "адреса " + std::to_string(device::kCensusFirstAddress) + "-" +
                              std::to_string(result.tries);
    // Ctrl-C: the addresses not asked may hold modules too.
    const std::string interrupted = "перепись прервана: опрошены только " + range + " из " +
                                    std::to_string(device::kCensusFirstAddress) + "-" +
                                    std::to_string(device::kCensusLastAddress);
    if (result.modules.empty()) {
        return ctx.finish(j, result.stopped ? kExitInterrupted : kExitNoReply,
                          result.stopped ? interrupted + ", модули не найдены"
                                         : "модули не найдены: не ответил ни один адрес " +
                                               std::to_string(device::kCensusFirstAddress) + "-" +
                                               std::to_string(device::kCensusLastAddress) +
                                               ". Проверьте подключение и параметры линии.");
    }
    ctx.say("Найдено модулей: " + std::to_string(result.modules.size()) + " (" + range + ", " +
            decimal_text(elapsed) + " с" + (result.stopped ? ", перепись остановлена" : "") + ")");
    return result.stopped ? ctx.finish(j, kExitInterrupted, interrupted) : ctx.finish(j, kExitOk);
}

}  // namespace

void add_census(Commands& commands) {
    commands.add("census", "все модули на шине: адреса 1-247 при заданных настройках линии",
                 [](const Context& c) { return cmd_census(c); });
}

}  // namespace ttr::cli
