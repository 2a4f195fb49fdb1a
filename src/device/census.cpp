#include "device/census.h"

#include <algorithm>

#include "link/transport.h"
#include "modbus/registers.h"

namespace ttr::device {

namespace {

constexpr int kRequestBytes = 8;
constexpr int kReplyBytes = 7;  // one register read

// Restores the session's own address and time-out on leaving, also when the
// port is lost on the way.
class SessionTarget {
public:
    explicit SessionTarget(Session& session) : session_(session), saved_(session.target()) {}
    ~SessionTarget() {
        session_.set_address(saved_.address);
        session_.set_timeout(saved_.line.timeout_s);
    }
    SessionTarget(const SessionTarget&) = delete;
    SessionTarget& operator=(const SessionTarget&) = delete;

private:
    Session& session_;
    Target saved_;
};

}  // namespace

double census_timeout(const Target& target) {
    const PortScheme& scheme = port_scheme(target.port);
    if (scheme.answers_for_absent_unit) return kCensusModbusTcpWait;
    const double on_line =
        std::chrono::duration<double>(transfer_time(kRequestBytes + kReplyBytes, target.line)).count();
    return on_line + kCensusReplyMargin + scheme.extra_reply_margin_s;
}

CensusResult census(Session& session, const CensusOptions& options) {
    const SessionTarget restore(session);
    CensusResult result;
    const Register& probe = holding_register(hreg::MB_ADDR);  // what the search asks too
    const auto damaged = [](const Reading& r) {
        const ReplyKind kind = r.exchange.check.kind;
        return !r.exchange.reply.empty() && kind != ReplyKind::Value && kind != ReplyKind::Exception;
    };
    // An address whose every try was damaged, waiting for its next
    // neighbour's verdict; and whether the address before kept failing.
    std::optional<CensusConflict> candidate;
    bool before_damaged = false;
    const auto report = [&](CensusConflict conflict) {
        if (options.conflict) options.conflict(conflict);
        result.conflicts.push_back(std::move(conflict));
    };
    const auto identify = [&](int address, std::optional<std::chrono::microseconds> reply_time) {
        session.set_address(address);
        session.set_timeout(options.identify_timeout_s);
        CensusModule module{session.target(), session.identify(), reply_time, {}};
        for (const Register* reg : options.reads) module.values.push_back(session.read(*reg));
        if (options.found) options.found(module);
        result.modules.push_back(std::move(module));
    };
    // Through a Modbus TCP gateway slower than the wait, a module's answer
    // comes during a later address's exchange; it names its transaction, so
    // it is that address's find.
    std::vector<std::pair<int, std::optional<std::chrono::microseconds>>> late_finds;
    const auto note_late = [&](const Exchange& exchange) {
        for (const auto& late : exchange.late) {
            if (late.request.size() < 4 || late.request[1] != fn::kReadHolding || late.request[3] != probe.number) continue;
            if (check_reply(late.request, late.reply).kind == ReplyKind::Value) {
                late_finds.emplace_back(late.request[0], std::nullopt);
            }
        }
    };
    for (int address = kCensusFirstAddress; address <= std::min(options.last_address, kCensusLastAddress); ++address) {
        if (options.stop && options.stop()) {
            result.stopped = true;
            break;
        }
        ++result.tries;
        if (options.progress) options.progress(address, result.tries);
        session.set_address(address);
        session.set_timeout(options.probe_timeout_s);
        std::vector<Exchange> tries;
        Reading reading = session.read(probe);
        tries.push_back(reading.exchange);
        note_late(reading.exchange);
        // Noise, a late answer from the address before that spoiled this
        // one's, or modules answering together: asked again, after a quiet
        // line each time.
        while (damaged(reading) && static_cast<int>(tries.size()) < kConflictTries) {
            reading = session.read(probe);
            tries.push_back(reading.exchange);
            note_late(reading.exchange);
        }
        const bool kept_failing = damaged(reading);
        if (candidate) {
            if (!kept_failing) report(std::move(*candidate));
            candidate.reset();
        }
        if (kept_failing && !before_damaged) candidate = CensusConflict{address, std::move(tries)};
        before_damaged = kept_failing;
        for (const auto& [late, time] : late_finds) identify(late, time);
        late_finds.clear();
        if (reading.ok()) identify(address, reading.exchange.reply_time);
    }
    // The last one asked has no neighbour after it to tell noise by.
    if (candidate) report(std::move(*candidate));
    // By address, the late finds among them.
    std::sort(result.modules.begin(), result.modules.end(),
              [](const CensusModule& a, const CensusModule& b) { return a.target.address < b.target.address; });
    return result;
}

}  // namespace ttr::device
