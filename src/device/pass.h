// One polling pass: what pass number N reads and in which order, and the
// driver that makes its reads on a session. The window's polling and
// ttr-cli's watch both run it; their regimes differ only in parameters.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "device/catalog.h"
#include "device/session.h"

namespace ttr::device {

struct PassRegime {
    // The channel read once more at the end of every n-th pass; 0: never.
    int channel_again_every = 0;
    // After every read of the pass, made or not; zero: none.
    std::chrono::steady_clock::duration pause{};
};

// The window's: the channel is what its operator watches most, and the
// device gets 0.2 s after each read.
PassRegime window_pass();
// watch's: the live values back to back, each read as soon as the last
// one's reply is in (or its time-out has passed).
PassRegime watch_pass();

// What pass `number` (the first is 1) reads, in order: the live values in
// the pass's order, then whatever the regime adds to this pass.
std::vector<const Register*> pass_reads(int number, const PassRegime& regime);

// How a pass makes its reads and its pauses. Called on the pass's thread.
class PassObserver {
public:
    using Read = std::function<Reading(const Call&)>;
    virtual ~PassObserver() = default;
    // The read of `reg`: `read` makes its exchange on the pass's session.
    // An observer may run it within a scope of its own (a guard, a report),
    // or make the read its own way; it returns the reading that the pass
    // gives back, if any.
    virtual std::optional<Reading> run_read(const Register& /*reg*/, const Read& read) { return read({}); }
    // The regime's pause after a read.
    virtual void pause(std::chrono::steady_clock::duration duration);
};

// Runs pass `number` on `session` in `regime`: each read of pass_reads()
// in turn, each followed by the regime's pause. The pass runs to its end;
// whatever a read or a pause throws (a lost port) ends it and goes out.
// Returns the readings made, in order.
std::vector<Reading> run_pass(Session& session, int number, const PassRegime& regime, PassObserver& observer);

}  // namespace ttr::device
