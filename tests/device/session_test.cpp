// The device session against the simulator: each exchange ends at its frame
// with the full check, and every verdict lands on the right outcome.
#include "device/session.h"

#include <gtest/gtest.h>

#include "device_simulator.h"
#include "modbus/registers.h"

namespace ttr::device {
namespace {

using namespace std::chrono_literals;
namespace fault = sim::fault;

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { session.open(); }
    Target target(double timeout_s = 0.3) {
        Target t;
        t.port = sim.port_path();
        t.line.timeout_s = timeout_s;
        return t;
    }
    const Register& reg(const char* name) { return *find_register(name); }

    sim::DeviceSimulator sim;
    Session session{target()};
};

TEST_F(SessionTest, IdentifiesTheDevice) {
    const Identity id = session.identify();
    EXPECT_EQ(id.parity_code, 0);
    EXPECT_EQ(id.stop_bits_code, 1);
    EXPECT_EQ(id.barcode.value, 123456u);
    EXPECT_EQ(id.firmware_time.value, 1700000000u);
    EXPECT_EQ(id.max_response_delay_ms, 5);
    // The window's order: parity, stop bits, barcode low then high, firmware
    // time low then high, delay.
    std::vector<std::pair<int, int>> asked;
    for (const auto& f : sim.received()) asked.emplace_back(f.bytes[1], f.bytes[3]);
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{3, 2}, {3, 3}, {4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}}));
}

TEST_F(SessionTest, ReadsEndAtTheFrameNotAtTheTimeOut) {
    sim.set_input(ireg::INT_TEMP, 0xFFF6);
    const auto start = std::chrono::steady_clock::now();
    const Reading r = session.read(reg("INT_TEMP"));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(value_of(*r.reg, r.raw()), -10);
    ASSERT_TRUE(r.exchange.reply_time.has_value());
    // The time-out is 0.3 s; the instant simulator answers at once.
    EXPECT_LT(took, 250ms);
}

TEST_F(SessionTest, EveryFailedReplyHasItsOutcome) {
    const struct {
        sim::Fault fault;
        Outcome outcome;
        ReplyKind kind;
    } cases[] = {
        {fault::Exception{2}, Outcome::Refused, ReplyKind::Exception},
        {fault::Silence{}, Outcome::NoReply, ReplyKind::Empty},
        {fault::BadCrc{}, Outcome::NoReply, ReplyKind::BadCrc},
        {fault::WrongAddress{}, Outcome::NoReply, ReplyKind::WrongAddress},
        {fault::Cut{4}, Outcome::NoReply, ReplyKind::TooShort},
    };
    for (const auto& c : cases) {
        sim.clear_faults();
        sim.add_fault({c.fault, std::nullopt, ireg::VCC_MV, 0, 1});
        const Reading r = session.read(reg("VCC_MV"));
        EXPECT_EQ(r.exchange.check.kind, c.kind) << r.exchange.check.text();
        EXPECT_EQ(r.exchange.outcome(), c.outcome) << r.exchange.check.text();
        // The next exchange is clean again: nothing late spoils it.
        EXPECT_TRUE(session.read(reg("VCC_MV")).ok()) << r.exchange.check.text();
    }
}

TEST_F(SessionTest, WritesAreCheckedByEchoAndReadBack) {
    const WriteResult kept = session.write(reg("NHWD_TIMEOUT_S"), 60);
    EXPECT_EQ(kept.outcome, Outcome::Ok) << kept.reason;
    EXPECT_EQ(kept.kept_value, 60);
    EXPECT_EQ(sim.holding(hreg::NHWD_TIMEOUT_S), 60);

    // Echoed, but the read-back finds another value: the device did not keep it.
    sim.add_fault({fault::Value{7}, 3, hreg::DO_MODE, 0, 1});
    const WriteResult lost = session.write(reg("DO_MODE"), 3);
    EXPECT_EQ(lost.outcome, Outcome::Refused);
    EXPECT_EQ(lost.kept_value, 7);
    EXPECT_NE(lost.reason.find("не сохранило"), std::string::npos) << lost.reason;

    sim.add_fault({fault::Exception{3}, 6, hreg::INPUT, 0, 1});
    const WriteResult refused = session.write(reg("INPUT"), 1);
    EXPECT_EQ(refused.outcome, Outcome::Refused);
    EXPECT_FALSE(refused.read_back.has_value());
    EXPECT_EQ(sim.holding(hreg::INPUT), 0);

    sim.add_fault({fault::Silence{}, 6, hreg::INPUT, 0, 1});
    EXPECT_EQ(session.write(reg("INPUT"), 1).outcome, Outcome::NoReply);
}

TEST_F(SessionTest, AThirtyTwoBitValueNeedsBothHalves) {
    sim.add_fault({fault::Silence{}, 4, ireg::BARCODE_HI, 0, 1});
    const Reading32 missing = session.read32(ireg::BARCODE_LO, ireg::BARCODE_HI);
    EXPECT_FALSE(missing.value.has_value());
    EXPECT_EQ(missing.outcome, Outcome::NoReply);
    sim.set_input(ireg::BARCODE_LO, 0xFFFF);
    sim.set_input(ireg::BARCODE_HI, 0xFFFF);
    EXPECT_EQ(session.read32(ireg::BARCODE_LO, ireg::BARCODE_HI).value, 4294967295u);
}

}  // namespace
}  // namespace ttr::device

namespace ttr::device {
namespace {

// The high half of a 32-bit value is asked for whenever the low one got any
// bytes, and never after a silent low half; the reason names the half that
// failed, and a silence says it was one.
TEST_F(SessionTest, ThirtyTwoBitReadsAskTheHighHalfOnlyAfterBytes) {
    const struct {
        const char* what;
        sim::FaultRule rule;
        std::size_t asked;
        bool silent;
    } cases[] = {
        {"refused low half", {fault::Exception{2}, std::nullopt, ireg::BARCODE_LO}, 2, false},
        {"silent low half", {fault::Silence{}, std::nullopt, ireg::BARCODE_LO}, 1, true},
        {"silent high half", {fault::Silence{}, std::nullopt, ireg::BARCODE_HI}, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim.clear_faults();
        sim.add_fault(c.rule);
        const std::size_t before = sim.received().size();
        const Reading32 r = session.read32(ireg::BARCODE_LO, ireg::BARCODE_HI);
        EXPECT_FALSE(r.value);
        EXPECT_EQ(sim.received().size() - before, c.asked);
        EXPECT_EQ(r.silent, c.silent);
        EXPECT_FALSE(r.reason.empty());
    }
}

// A session on a link that stays the caller's: the link's own regime (the
// window's fixed wait) and its log lines with the call's reply prefix.
TEST(BorrowedSession, ExchangesOnTheCallersLinkWithItsLogLines) {
    sim::DeviceSimulator sim;
    std::vector<std::string> lines;
    SerialLink link([&lines](const std::string& line) { lines.push_back(line); });
    link.open(sim.port_path(), {});
    Target target;
    target.address = 1;
    Session session(link, target, Call{0.2, nullptr});
    const auto start = std::chrono::steady_clock::now();
    const Exchange quiet = session.read_one(fn::kReadInput, ireg::BARCODE_LO);
    // The window's regime spends the whole wait.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
    EXPECT_TRUE(quiet.check.ok());
    EXPECT_TRUE(lines.empty());
    const Exchange logged = session.read_one(fn::kReadInput, ireg::BARCODE_LO, {0.1, "📥 R: "});
    ASSERT_TRUE(logged.check.ok());
    EXPECT_EQ(lines, (std::vector<std::string>{std::string(kSentLinePrefix) + to_hex(logged.request),
                                               "📥 R: " + to_hex(logged.reply)}));
    EXPECT_TRUE(link.is_open());  // the session leaves the link open
}

}  // namespace
}  // namespace ttr::device
