#include "device/census.h"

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
        const ReplyKind kind = reading.exchange.check.kind;
        if (!reading.exchange.reply.empty() && kind != ReplyKind::Value && kind != ReplyKind::Exception) {
            // Noise, or a late answer from the address before that spoiled
            // this one's: asked once more, after a quiet line.
            reading = session.read(probe);
        }
        if (!reading.ok()) continue;
        session.set_timeout(options.identify_timeout_s);
        CensusModule module{session.target(), session.identify()};
        if (options.found) options.found(module);
        result.modules.push_back(std::move(module));
    }
    return result;
}

}  // namespace ttr::device
