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
    if (port_kind(target.port) == PortKind::ModbusTcp) return kCensusModbusTcpWait;
    const double on_line =
        std::chrono::duration<double>(transfer_time(kRequestBytes + kReplyBytes, target.line)).count();
    return on_line + kCensusReplyMargin + (is_gateway_port(target.port) ? kCensusGatewayMargin : 0.0);
}

CensusResult census(Session& session, const CensusOptions& options) {
    const SessionTarget restore(session);
    CensusResult result;
    const Register& probe = holding_register(hreg::MB_ADDR);  // what the search asks too
    const auto identify = [&](int address) {
        session.set_address(address);
        session.set_timeout(options.identify_timeout_s);
        CensusModule module{session.target(), session.identify()};
        if (options.found) options.found(module);
        result.modules.push_back(std::move(module));
    };
    // Through a Modbus TCP gateway slower than the wait, a module's answer
    // comes during a later address's exchange; it names its transaction, so
    // it is that address's find.
    std::vector<int> late_finds;
    const auto note_late = [&](const Exchange& exchange) {
        for (const auto& late : exchange.late) {
            if (late.request.size() < 4 || late.request[1] != fn::kReadHolding || late.request[3] != probe.number) continue;
            if (check_reply(late.request, late.reply).kind == ReplyKind::Value) late_finds.push_back(late.request[0]);
        }
    };
    for (int address = kCensusFirstAddress; address <= kCensusLastAddress; ++address) {
        if (options.stop && options.stop()) {
            result.stopped = true;
            break;
        }
        ++result.tries;
        if (options.progress) options.progress(address, result.tries);
        session.set_address(address);
        session.set_timeout(options.probe_timeout_s);
        Reading reading = session.read(probe);
        note_late(reading.exchange);
        const ReplyKind kind = reading.exchange.check.kind;
        if (!reading.exchange.reply.empty() && kind != ReplyKind::Value && kind != ReplyKind::Exception) {
            // Noise, or a late answer from the address before that spoiled
            // this one's: asked once more, after a quiet line.
            reading = session.read(probe);
            note_late(reading.exchange);
        }
        for (const int late : late_finds) identify(late);
        late_finds.clear();
        if (reading.ok()) identify(address);
    }
    // By address, the late finds among them.
    std::sort(result.modules.begin(), result.modules.end(),
              [](const CensusModule& a, const CensusModule& b) { return a.target.address < b.target.address; });
    return result;
}

}  // namespace ttr::device
