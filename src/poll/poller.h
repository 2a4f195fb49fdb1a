// Periodic polling: the check button "ВКЛ/ВЫКЛ", the interval, and the
// polling worker that reads the thirteen live values pass after pass.
// Everything but the worker's body runs on the GUI thread. Sees of the
// application only its state, the log, the GUI thread, the boxes, its own
// widgets and the reads a pass makes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

#include "core/app_services.h"
#include "core/app_state.h"
#include "core/value_feed.h"
#include "device/pass.h"
#include "modbus/registers.h"

namespace ttr {

// The clock and the sleeps of the polling loop. Tests put in a clock that
// only their sleeps advance, so that no test waits whole passes.
class Sleeper {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~Sleeper() = default;
    virtual Clock::time_point now() = 0;
    // A pause within a pass: it always runs to its end.
    virtual void sleep_for(Clock::duration duration) = 0;
    // The wait between passes: it ends early once `stop` is requested, so
    // that a new interval or switching off never waits out the old one.
    // Sleepers whose sleeps are not real may simply sleep.
    virtual void wait_for(Clock::duration duration, std::stop_token /*stop*/) { sleep_for(duration); }
};
// The steady clock and real sleeps.
std::shared_ptr<Sleeper> real_sleeper();

// The polling row's widgets and the title of "Текущие значения" (GUI thread).
class PollView {
public:
    virtual ~PollView() = default;
    virtual bool polling_ticked() const = 0;  // "ВКЛ/ВЫКЛ"
    virtual void set_polling_ticked(bool ticked) = 0;
    virtual QString interval_text() const = 0;
    virtual void set_interval_text(const QString& text) = 0;
    // The title of "Текущие значения" while polling, and its own when off.
    virtual void show_polling_title(const QString& text) = 0;
    virtual void show_polling_off_title() = 0;
};

// What a pass reads with, besides the link (any thread).
class PassReads {
public:
    virtual ~PassReads() = default;
    // The operator's read of `reg`, logged, as its button makes it.
    virtual void logged_read(const Register& reg) = 0;
    // A quiet read's value where the window shows its register (posted to
    // the GUI thread from a worker).
    virtual void show_value(const Register& reg, int value, const QString& label_text) = 0;
    // Where the reads report their values; none: nowhere.
    virtual ValueFeed* feed() = 0;
};

// What polling is handed; its worker holds a copy, so everything it refers
// to lives as long as the application.
struct PollContext : AppServices {
    AppState& state;
    PollView& view;
    PassReads& reads;
};

// One of the seven reads of a pass that log nothing (the register map's
// quiet ones): `read` makes its quiet exchange, with a 0.2 s wait. Only a
// reply that passes the full check against its request changes the label
// (posted off the GUI thread); anything else leaves it and logs nothing.
// Returns the reading made, if any.
std::optional<device::Reading> run_quiet_read(const PollContext& ctx, const Register& reg,
                                              const device::PassObserver::Read& read);

// Body of a polling worker that belongs to connection number `connection`;
// ends at the top of a pass once `stop` is requested, the device is
// disconnected, polling is off or the link is not open. The pass under way
// runs to its end; the wait after it ends at the request. Reads of a pass
// under way once another connection has begun behave as with none.
void periodic_polling(const PollContext& ctx, std::stop_token stop, Sleeper& sleeper,
                      ConnectionNumber::Number connection);

// The operations behind the check button, "Применить" and the worker start.
class Poller {
public:
    explicit Poller(PollContext ctx, std::shared_ptr<Sleeper> sleeper = real_sleeper());

    // Workers started later use this sleeper.
    void set_sleeper(std::shared_ptr<Sleeper> sleeper) { sleeper_ = std::move(sleeper); }

    void toggle_auto_polling();
    void apply_polling_interval();
    // Raises the earlier worker's stop request, starts a worker with a fresh
    // one; that worker waits on its own thread until the earlier has ended.
    void start_periodic_polling();

private:
    // The interval entry as a number of seconds, raised to the minimum; no
    // value (after the error box) for invalid text.
    std::optional<double> read_interval_entry();
    void show_on_title();

    PollContext ctx_;
    std::shared_ptr<Sleeper> sleeper_;
};

}  // namespace ttr
