// search: every line setting and address until the device answers.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "link/serial_port.h"

namespace ttr::cli {

namespace {

using Clock = std::chrono::steady_clock;

// The window's default wait per try; --timeout overrides it.
constexpr double kDefaultSearchTimeout = 0.1;

std::string segment_text(const device::SearchSegment& s) {
    return std::to_string(s.baudrate) + " бод, " + long_stop_bits_text(convert_stopbits_constant_to_text(s.stop_bits)) +
           ", " + convert_parity_constant_to_text(s.parity) + ", адреса " + std::to_string(s.first_address) + "-" +
           std::to_string(s.last_address);
}

// The 100.0 makes the division floating-point: 1 try of 8 gives 12.5, where integers would give 0.
std::string percent(int tries, int total) { return decimal_text(100.0 * tries / total); }

std::string minutes_seconds(double seconds) {
    const long s = std::lround(std::max(seconds, 0.0));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// A bar redrawn in place on a terminal, with the time left at the pace so
// far; a line per combination anywhere else (a log, a pipe).
class ProgressView {
public:
    ProgressView(const Context& ctx, int total) : ctx_(ctx), total_(total), start_(Clock::now()) {}

    void show(const device::SearchProgress& progress) {
        // The plan's place: the tries of combinations the port refused count as passed.
        device::SearchProgress p = progress;
        p.tries += p.skipped;
        if (!ctx_.io.err_is_terminal) {
            // The reported try counts itself, so one is taken off: a first report with tries at 1
            // shows 0%.
            if (p.segment_start) ctx_.note("Сканирование... " + percent(p.tries - 1, total_) + "%: " + segment_text(*p.segment));
            return;
        }
        const auto now = Clock::now();
        // Redraws are at least 100 ms apart, except that a new segment is drawn at once so its
        // settings are not missed.
        if (now - last_draw_ < std::chrono::milliseconds(100) && !p.segment_start) return;
        last_draw_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        // The pace comes from the tries before this one; the first has none, which also avoids
        // dividing by zero. With 11 tries after 2 s the pace is 0.2 s, so a plan of 111 tries
        // shows 0:20 left.
        const double per_try = p.tries > 1 ? elapsed / (p.tries - 1) : 0;
        constexpr int kWidth = 30;
        // Multiplying before the integer division matters: 30 * 50 / 200 gives 7 marks, while 50 /
        // 200 first would give 0.
        const int filled = kWidth * p.tries / total_;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(kWidth, '.');
        const std::string line = "[" + bar + "] " + percent(p.tries, total_) + "% " + std::to_string(p.tries) + "/" +
                                 std::to_string(total_) + ", осталось ~" +
                                 minutes_seconds(per_try * (total_ - p.tries)) + "  " + segment_text(*p.segment) +
                                 ", адрес " + std::to_string(p.address);
        // The carriage return goes back to the start of the same line; the padding from
        // fitted_line then covers what is left of a longer previous text.
        ctx_.io.err << "\r" << fitted_line(line, ctx_.io.err_columns()) << std::flush;
        drawn_ = true;
    }
    void end() {
        // Closes the bar's line so that later output starts on a new one. If no bar was drawn,
        // nothing is written.
        if (drawn_) ctx_.io.err << '\n' << std::flush;
    }

private:
    const Context& ctx_;
    const int total_;  // the tries of the whole plan
    Clock::time_point start_;
    Clock::time_point last_draw_{};
    bool drawn_ = false;
};

// Checks the options, searches with a progress view, then opens a session at the settings found to
// identify the device. The JSON object starts with found as null, so each unsuccessful ending can
// return it as it stands.
int cmd_search(const Context& ctx, bool fast) {
    const device::Target given = ctx.target();  // the port, and checks the other options
    device::SearchOptions options;
    options.port = given.port;
    options.timeout_s = ctx.options.timeout_given ? given.line.timeout_s : kDefaultSearchTimeout;
    options.fast = fast;
    options.standing = given.line;  // what a gateway is searched at
    options.wait = ctx.io.search_wait;
    options.stop = ctx.io.interrupted;
    const auto plan = device::search_plan(options.port, fast, options.standing);
    // The total is taken from a plan built with the same port, fast flag and standing settings as
    // the search gets; if these differed, the percentages and the refused count below would not
    // match the search.
    ProgressView view(ctx, device::plan_tries(plan));
    options.progress = [&view](const device::SearchProgress& p) { view.show(p); };

    const auto start = Clock::now();
    device::SearchResult result;
    try {
        result = device::search(options);
    } catch (const LinkError& e) {
        // The bar is closed before the exception leaves, so the error message does not land on the
        // bar's line.
        view.end();
        throw Failure(kExitPort, std::string("порт потерян во время поиска: ") + e.what());
    }
    view.end();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    Json j;
    // Skipped tries are included here, as in the progress view, while the success line below
    // reports result.tries alone.
    j["tries"] = result.tries + result.skipped;
    j["elapsed_s"] = elapsed;
    j["found"] = nullptr;
    if (!result.found) {
        // When as many combinations were refused as the plan holds, the port is at fault and not
        // the device, hence kExitPort and the port's own error. This test comes before the stopped
        // and not-found endings, which share kExitNoReply.
        if (result.combinations_refused == static_cast<int>(plan.size())) {
            return ctx.finish(j, kExitPort, "не удалось открыть порт: " + result.port_error);
        }
        if (result.stopped) return ctx.finish(j, kExitNoReply, "поиск остановлен, устройство не найдено");
        return ctx.finish(j, kExitNoReply, "Устройства не найдены. Проверьте подключение и параметры.");
    }

    // Identified at the find's settings with the exchange time-out of the
    // other commands, as they will talk to it.
    device::Target found = *result.found;
    found.line.timeout_s = given.line.timeout_s;
    device::Session session(found);
    ctx.open(session);
    const device::Identity id = session.identify();
    ctx.say("✅ УСТРОЙСТВО НАЙДЕНО! (попыток: " + std::to_string(result.tries) + ")");
    for (const auto& line : identity_lines(found, id)) ctx.say(line);
    const std::string use = target_options(found);
    ctx.say("Параметры для ttr-cli: " + use);
    j["found"] = identity_json(found, id);
    j["options"] = use;
    if (!id.barcode.value) {
        std::string message;
        // finish takes message by reference, so it sees the text barcode_refusal fills in,
        // whichever argument is evaluated first. The device found stays in the JSON although the
        // command fails.
        return ctx.finish(j, barcode_refusal(id, message), message);
    }
    return ctx.finish(j, kExitOk);
}

}  // namespace

void add_search(Commands& commands) {
    // The bool kept for the command is value-initialised, so fast is false unless the flag is
    // given.
    const auto [search, fast] = commands.add<bool>("search", "найти устройство: 7650 сочетаний настроек и адресов", cmd_search);
    search->add_flag("--fast", *fast, "сначала заводские и самые вероятные настройки");
}

}  // namespace ttr::cli
