// The polling pass that the window and watch share: what pass N reads, in
// which order, with which pauses, and what ends it.
#include "device/pass.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "device_simulator.h"
#include "modbus/registers.h"

namespace ttr::device {
namespace {

using namespace std::chrono_literals;

// Turns registers into names so that a failed comparison prints a readable list in place of
// pointers.
std::vector<std::string> names(const std::vector<const Register*>& regs) {
    std::vector<std::string> out;
    for (const Register* reg : regs) out.emplace_back(reg->name);
    return out;
}

// Taken from the same list that the pass uses, so these tests fix when the channel joins in and in
// which order reads go out, not which registers are live.
std::vector<std::string> live_values() {
    return names({pass_registers().begin(), pass_registers().end()});
}

TEST(PassReads, TheWindowReadsTheChannelAgainEveryThirdPassAndWatchNever) {
    std::vector<std::string> with_channel = live_values();
    with_channel.emplace_back("INPUT");
    const struct {
        PassRegime regime;
        int number;
        // The channel is due when the number divides by three, so 3 and 6 have it and 1, 2 and 4
        // do not. It comes last, after the live values.
        std::vector<std::string> reads;
    } cases[] = {
        {window_pass(), 1, live_values()},  {window_pass(), 2, live_values()},
        {window_pass(), 3, with_channel},   {window_pass(), 4, live_values()},
        {window_pass(), 6, with_channel},   {watch_pass(), 3, live_values()},
        {watch_pass(), 6, live_values()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(pass_reads(c.number, c.regime)), c.reads) << "pass " << c.number;
    }
    EXPECT_EQ(window_pass().pause, 200ms);
    EXPECT_EQ(watch_pass().pause, 0ms);
}

// Reads as the session makes them, but leaves out the registers named, and
// counts the pauses.
class Recorder : public PassObserver {
public:
    std::optional<Reading> run_read(const Register& reg, const Read& read) override {
        // Noted before the skip is decided, so asked holds the whole plan, while the simulator's
        // record holds just the reads that were made.
        asked.emplace_back(reg.name);
        if (skipped.count(reg.name) != 0) return std::nullopt;
        return read({});
    }
    // Returns at once, so a pass with 200 ms pauses costs the test no waiting.
    void pause(std::chrono::steady_clock::duration d) override { pauses.push_back(d); }

    std::set<std::string, std::less<>> skipped;
    std::vector<std::string> asked;
    std::vector<std::chrono::steady_clock::duration> pauses;
};

class PassRun : public ::testing::Test {
protected:
    void SetUp() override {
        Target t;
        t.port = sim.port_path();
        t.line.timeout_s = 0.3;
        // The port's name comes from the running simulator, so the session is built here and not
        // as a plain member.
        session.emplace(t);
        session->open();
    }
    // The registers the device was asked for, as "function/register".
    std::vector<std::string> asked_on_the_wire() const {
        std::vector<std::string> out;
        // Byte 1 is the function and byte 3 the low half of the register number, so this matches
        // on_the_wire() for registers up to 255.
        for (const auto& f : sim.received()) out.push_back(std::to_string(f.bytes[1]) + "/" + std::to_string(f.bytes[3]));
        return out;
    }
    static std::vector<std::string> on_the_wire(const std::vector<const Register*>& regs) {
        std::vector<std::string> out;
        for (const Register* reg : regs) out.push_back(std::to_string(reg->read_function()) + "/" + std::to_string(reg->number));
        return out;
    }

    // Declared before the session so that it is destroyed after it: the session then closes while
    // its port still exists.
    sim::DeviceSimulator sim;
    std::optional<Session> session;
    Recorder recorder;
};

TEST_F(PassRun, ReadsThePlanInOrderWithAPauseAfterEveryReadMadeOrNot) {
    sim.set_input(ireg::VCC_MV, 12345);
    recorder.skipped = {"VCC_MV", "CMD"};
    const std::vector<Reading> readings = run_pass(*session, 3, window_pass(), recorder);

    const auto plan = pass_reads(3, window_pass());
    EXPECT_EQ(recorder.asked, names(plan));
    // One pause for each planned read, including the two left out and the last one. Skipping a
    // register must not quicken the pass.
    EXPECT_EQ(recorder.pauses, std::vector<std::chrono::steady_clock::duration>(plan.size(), 200ms));
    std::vector<const Register*> made;
    for (const Register* reg : plan) {
        if (recorder.skipped.count(reg->name) == 0) made.push_back(reg);
    }
    EXPECT_EQ(asked_on_the_wire(), on_the_wire(made));
    ASSERT_EQ(readings.size(), made.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        // Compares pointers: a reading must refer to the very register in the plan, not to an
        // equal copy.
        EXPECT_EQ(readings[i].reg, made[i]);
        EXPECT_TRUE(readings[i].ok()) << made[i]->name;
    }
    EXPECT_EQ(readings.back().reg->name, std::string("INPUT"));
}

TEST_F(PassRun, WatchReadsBackToBackAndHandsBackEveryReading) {
    sim.set_input(ireg::VCC_MV, 12345);
    // One register stays silent in the middle of the pass. Unlike a lost port, this must not end
    // it: the later registers are still asked, and the silent one is handed back with an empty
    // reply.
    sim.add_fault({sim::fault::Silence{}, fn::kReadInput, ireg::INT_TEMP});
    const std::vector<Reading> readings = run_pass(*session, 3, watch_pass(), recorder);
    EXPECT_TRUE(recorder.pauses.empty());
    EXPECT_EQ(asked_on_the_wire(), on_the_wire(pass_reads(3, watch_pass())));
    ASSERT_EQ(readings.size(), pass_registers().size());
    for (const Reading& r : readings) {
        // Input and holding registers are numbered separately, so a number names a register only
        // together with its function.
        if (r.reg->number == ireg::INT_TEMP && r.reg->read_function() == fn::kReadInput) {
            EXPECT_EQ(r.exchange.check.kind, ReplyKind::Empty);
        } else {
            EXPECT_TRUE(r.ok()) << r.reg->name;
        }
        if (r.reg->number == ireg::VCC_MV && r.reg->read_function() == fn::kReadInput) {
            EXPECT_EQ(r.raw(), 12345);
        }
    }
}

// A lost port ends the pass where it happens: the rest of its reads never
// go out, and the failure reaches the caller (watch's reconnection).
TEST_F(PassRun, ALostPortEndsThePassAndGoesOut) {
    // The two empty fields match any function and register; the 2 lets two exchanges through, and
    // the 1 makes the third hang up. That third request still reaches the simulator, so both
    // counts below are 3.
    sim.add_fault({sim::fault::HangUp{}, std::nullopt, std::nullopt, 2, 1});
    EXPECT_THROW(run_pass(*session, 1, watch_pass(), recorder), LinkError);
    EXPECT_EQ(recorder.asked.size(), 3u);
    EXPECT_EQ(sim.received().size(), 3u);
}

// A pause that fails (the window's clock) ends the pass as well.
TEST_F(PassRun, AFailedPauseEndsThePass) {
    class FailingPause : public PassObserver {
    public:
        // run_read is left as the base class has it, which makes the read. One request therefore
        // goes out before the first pause throws, and none after.
        void pause(std::chrono::steady_clock::duration) override { throw std::runtime_error("часы остановились"); }
    } failing;
    EXPECT_THROW(run_pass(*session, 1, window_pass(), failing), std::runtime_error);
    EXPECT_EQ(sim.received().size(), 1u);
}

}  // namespace
}  // namespace ttr::device
