// Every module on one bus: each address at the session's line settings is
// asked once, with a short wait, and each module that answered is
// identified. The sweep over line settings (the search) is another thing:
// a census knows the line and looks for all the modules on it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "device/session.h"
#include "link/frame_codec.h"

namespace ttr::device {

// The unicast addresses of Modbus: 248 to 255 are reserved.
inline constexpr int kCensusFirstAddress = 1;
inline constexpr int kCensusLastAddress = 247;
inline constexpr int kCensusTries = kCensusLastAddress - kCensusFirstAddress + 1;

// The default wait for one address: the request (8 bytes) and its reply (7)
// on the line at its speed, and kCensusReplyMargin for the device's own
// response delay and the adapter's latency (an FTDI adapter without low
// latency holds a reply up to 16 ms); through a gateway, its scheme's
// extra reply margin more for the network and the gateway's turn-around. 9600 baud: 51 ms, so
// that 247 silent addresses take about 13 s. A Modbus TCP gateway answers
// every request itself, 0x0B for a silent unit once its own time-out has
// passed, and takes the next request only then: the census waits
// kCensusModbusTcpWait for that answer, which ends the wait as soon as it
// comes (a census then takes 247 of the gateway's time-outs).
inline constexpr double kCensusReplyMargin = 0.035;
inline constexpr double kCensusModbusTcpWait = kGatewayAnswerWait;
double census_timeout(const Target& target);

struct CensusModule {
    Target target;  // the session's, at the module's address
    Identity identity;
    // From the request's end to the answer's, of the probe it answered.
    std::optional<std::chrono::microseconds> reply_time;
    std::vector<Reading> values;  // CensusOptions::reads, in their order
};

// Two modules at one address answer together: their replies collide and
// fail their check. An address whose replies failed every one of
// kConflictTries tries, between neighbours whose last try was clean
// (silent or a good answer), is reported as such a conflict; damage at the
// neighbours too is noise on the line, not a conflict. So two conflicts at
// neighbouring addresses hide each other.
inline constexpr int kConflictTries = 3;
struct CensusConflict {
    int address = 0;
    std::vector<Exchange> tries;
};

struct CensusOptions {
    double probe_timeout_s = 0.05;     // each address's wait
    double identify_timeout_s = 0.5;   // each exchange of a found module's identification
    int last_address = kCensusLastAddress;  // asks kCensusFirstAddress to this one
    // Read from each found module after its identification.
    std::vector<const Register*> reads;
    std::function<void(int address, int tries)> progress;  // before each address
    std::function<void(const CensusModule&)> found;         // once a module is identified
    std::function<void(const CensusConflict&)> conflict;    // once its neighbour is asked
    std::function<bool()> stop;                             // asked before each address
};

struct CensusResult {
    std::vector<CensusModule> modules;  // by address
    std::vector<CensusConflict> conflicts;  // by address
    int tries = 0;                      // addresses asked
    bool stopped = false;
};

// Runs on an open session; the session's address and time-out are its own
// again afterwards. LinkError when the port is lost.
CensusResult census(Session& session, const CensusOptions& options);

}  // namespace ttr::device
