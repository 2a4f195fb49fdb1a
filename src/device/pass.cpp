/*
 * Builds the ordered register list for one numbered pass and reads it through the observer, which
 * decides how each read is made and whether its reading is kept.
 */
#include "device/pass.h"

#include <thread>

#include "modbus/registers.h"

namespace ttr::device {

using namespace std::chrono_literals;

PassRegime window_pass() { return {.channel_again_every = 3, .pause = 200ms}; }

PassRegime watch_pass() { return {}; }

std::vector<const Register*> pass_reads(int number, const PassRegime& regime) {
    std::vector<const Register*> reads(kPassRegisters.begin(), kPassRegisters.end());
    // The zero test comes first because it also keeps the remainder from dividing by zero. With 3,
    // passes 3, 6 and 9 get the extra channel read; passes 1 and 2 do not.
    if (regime.channel_again_every > 0 && number % regime.channel_again_every == 0) {
        reads.push_back(&channel_register());
    }
    return reads;
}

void PassObserver::pause(std::chrono::steady_clock::duration duration) { std::this_thread::sleep_for(duration); }

std::vector<Reading> run_pass(Session& session, int number, const PassRegime& regime, PassObserver& observer) {
    std::vector<Reading> readings;
    for (const Register* reg : pass_reads(number, regime)) {
        const auto reading = observer.run_read(*reg, [&session, reg](const Call& call) { return session.read(*reg, call); });
        if (reading) readings.push_back(*reading);
        if (regime.pause > std::chrono::steady_clock::duration::zero()) observer.pause(regime.pause);
    }
    return readings;
}

}  // namespace ttr::device
