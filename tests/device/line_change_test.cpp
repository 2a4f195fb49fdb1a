// Changing the device's own address and line: followed write by write, then
// confirmed by the barcode; never a success that was not seen.
#include "device/line_change.h"

#include <gtest/gtest.h>

#include "device_simulator.h"
#include "modbus/registers.h"

namespace ttr::device {
namespace {

namespace fault = sim::fault;

class LineChangeTest : public ::testing::Test {
protected:
    void SetUp() override { session.open(); }
    Target target() {
        Target t;
        t.port = sim.port_path();
        t.line.timeout_s = 0.2;
        return t;
    }
    sim::DeviceSimulator sim;
    Session session{target()};
};

TEST_F(LineChangeTest, ValuesOutsideTheDevicesListsAreRefused) {
    // A NewLine holds address, baud rate, parity and stop bits; an empty field leaves that setting
    // alone. The rate has to be one of a fixed list, so 4800 is refused though it is a usual
    // speed, and 9601 is not rounded to 9600.
    const struct {
        NewLine line;
        bool refused;
    } cases[] = {
        {{0, {}, {}, {}}, true},         {{256, {}, {}, {}}, true},   {{255, {}, {}, {}}, false},
        {{{}, 4800, {}, {}}, true},      {{{}, 9601, {}, {}}, true},  {{{}, 115200, {}, {}}, false},
        {{{}, {}, Parity::Odd, StopBits::Two}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(refuse_new_line(c.line).has_value(), c.refused);
}

TEST_F(LineChangeTest, FollowsTheDeviceToANewAddressAndRateAndBack) {
    // The new address takes effect with its own write, so the session has to switch its target
    // before the next write goes out, or that write would reach nobody. Four fields are given,
    // hence four writes.
    const LineChange there = change_line_settings(session, {5, 19200, Parity::Even, StopBits::Two});
    ASSERT_EQ(there.outcome, Outcome::Ok) << there.message;
    EXPECT_EQ(sim.settings().address, 5);
    EXPECT_EQ(sim.settings().baudrate, 19200);
    EXPECT_EQ(sim.settings().stop_bits, StopBits::Two);
    EXPECT_EQ(sim.holding(hreg::UART_PARITY), 1);
    EXPECT_EQ(there.after.address, 5);
    EXPECT_EQ(there.after.line.baudrate, 19200);
    EXPECT_EQ(there.writes.size(), 4u);
    EXPECT_EQ(there.barcode_after.value, 123456u);
    EXPECT_EQ(session.target().address, 5);

    // This starts where the first change left the session, at address 5 and 19200 baud, so it also
    // shows that the session really followed the device.
    const LineChange back = change_line_settings(session, {1, 9600, Parity::None, StopBits::One});
    ASSERT_EQ(back.outcome, Outcome::Ok) << back.message;
    EXPECT_EQ(sim.settings().address, 1);
    EXPECT_EQ(sim.settings().baudrate, 9600);
    EXPECT_EQ(sim.settings().stop_bits, StopBits::One);
}

TEST_F(LineChangeTest, SilentAfterTheChangeTriesTheOldSettingsAndFails) {
    // The barcode answers once (before the change), then never again.
    sim.add_fault({fault::Silence{}, 4, ireg::BARCODE_LO, 1, -1});
    // The fault lets one barcode read through and silences the later ones. The address write still
    // succeeds, so the device is at 7 although the change ends as NoReply: a failed outcome does
    // not mean that nothing was written.
    const LineChange change = change_line_settings(session, {7, {}, {}, {}});
    EXPECT_EQ(change.outcome, Outcome::NoReply);
    EXPECT_EQ(sim.settings().address, 7);
    ASSERT_TRUE(change.barcode_at_old.has_value());
    EXPECT_FALSE(change.barcode_at_old->value.has_value());
    EXPECT_NE(change.message.find("не отвечает с новыми настройками"), std::string::npos) << change.message;
    EXPECT_EQ(session.target().address, 1);  // back at the old settings
}

TEST_F(LineChangeTest, AnUnconfirmedWriteStopsTheChange) {
    sim.add_fault({fault::Exception{3}, 6, hreg::UART_BAUD, 0, 1});
    const LineChange change = change_line_settings(session, {3, 38400, {}, {}});
    EXPECT_EQ(change.outcome, Outcome::Refused);
    // The refused write is counted too. The address write before it stands, as nothing is rolled
    // back: the device is left at address 3 and still at 9600 baud.
    ASSERT_EQ(change.writes.size(), 2u);
    EXPECT_NE(change.message.find("UART_BAUD"), std::string::npos) << change.message;
    EXPECT_EQ(sim.settings().address, 3);
    EXPECT_EQ(sim.settings().baudrate, 9600);
    // Nothing after the refused write went out.
    for (const auto& f : sim.received()) EXPECT_FALSE(f.bytes[1] == 6 && f.bytes[3] > 1) << to_hex(f.bytes);
}

TEST_F(LineChangeTest, NothingIsWrittenWithoutTheBarcodeFirst) {
    // Here even the first barcode read is silenced. Without a barcode from before the change there
    // is nothing to compare the later one with, so the change stops before its first write.
    sim.add_fault({fault::Silence{}, 4, ireg::BARCODE_LO, 0, -1});
    const LineChange change = change_line_settings(session, {9, {}, {}, {}});
    EXPECT_EQ(change.outcome, Outcome::NoReply);
    EXPECT_TRUE(change.writes.empty());
    EXPECT_EQ(sim.settings().address, 1);
}

// A bus with modules at 1 and 7: the new address is asked first.
class AddressCheckTest : public ::testing::Test {
protected:
    void SetUp() override { session.open(); }
    static sim::SimulatorOptions bus() {
        sim::SimulatorOptions options;
        options.addresses = {1, 7};
        return options;
    }
    Target target() {
        Target t;
        t.port = sim.port_path();
        t.line.timeout_s = 0.2;
        return t;
    }
    std::size_t writes_received() const {
        std::size_t n = 0;
        // Counts single-register writes to any module on the bus. The size test comes first
        // because a frame shorter than two bytes has no function code to look at.
        for (const auto& f : sim.received()) n += f.bytes.size() > 1 && f.bytes[1] == fn::kWriteSingle;
        return n;
    }
    sim::DeviceSimulator sim{bus()};
    Session session{target()};
};

TEST_F(AddressCheckTest, AnAddressAnotherModuleAnswersIsRefusedAndNothingIsWritten) {
    // Two modules at one address would answer together and neither could be reached alone, so an
    // answer at 7 ends the change before any write. The session, which had to ask at 7, is back at
    // 1 afterwards.
    const LineChange change = change_line_settings(session, {7, {}, {}, {}});
    EXPECT_EQ(change.outcome, Outcome::Refused);
    ASSERT_TRUE(change.address_check.has_value());
    EXPECT_TRUE(change.address_check->taken);
    EXPECT_NE(change.message.find("адрес 7 занят"), std::string::npos) << change.message;
    EXPECT_NE(change.message.find("ничего не записано"), std::string::npos) << change.message;
    EXPECT_TRUE(change.writes.empty());
    EXPECT_EQ(writes_received(), 0u);
    EXPECT_EQ(sim.settings(0).address, 1);
    EXPECT_EQ(sim.settings(1).address, 7);
    EXPECT_EQ(session.target().address, 1);
}

TEST_F(AddressCheckTest, AFreeAddressIsAskedFirstThenWritten) {
    const LineChange change = change_line_settings(session, {5, {}, {}, {}});
    ASSERT_EQ(change.outcome, Outcome::Ok) << change.message;
    ASSERT_TRUE(change.address_check.has_value());
    EXPECT_FALSE(change.address_check->taken);
    EXPECT_EQ(sim.settings(0).address, 5);
    // The first request of all went to the new address.
    const auto received = sim.received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front().bytes[0], 5);
    EXPECT_EQ(received.front().bytes[1], fn::kReadHolding);
}

TEST_F(AddressCheckTest, DamagedOrRefusingAnswersAtTheAddressCountAsTaken) {
    // An answer need not be a good one to show that somebody is there: lasting damage may be
    // replies colliding, and an exception is itself a reply.
    const struct {
        sim::Fault fault;
        const char* words;
    } cases[] = {
        {fault::BadCrc{}, "искажён"},
        {fault::Exception{2}, "отвечает другой модуль"},
    };
    for (const auto& c : cases) {
        // The faults in this table have no limit, so without this the one from the round before
        // would still be in force.
        sim.clear_faults();
        sim.add_fault({c.fault, {}, {}, 0, -1, 7});
        const AddressCheck check = check_address_free(session, 7);
        EXPECT_TRUE(check.taken);
        EXPECT_NE(check.message.find(c.words), std::string::npos) << check.message;
        EXPECT_EQ(session.target().address, 1);
    }
    // Damage once only is noise: asked again, the address is taken by its answer.
    sim.clear_faults();
    sim.add_fault({fault::BadCrc{}, {}, {}, 0, 1, 7});
    const AddressCheck once = check_address_free(session, 7);
    EXPECT_TRUE(once.taken);
    // The spoiled reply and then the good one: damage leads to a second question, while silence,
    // as below, does not.
    EXPECT_EQ(once.tries.size(), 2u);
    EXPECT_TRUE(once.tries.back().check.ok());
    // Silence: free, after one question.
    const AddressCheck free = check_address_free(session, 9);
    EXPECT_FALSE(free.taken);
    EXPECT_EQ(free.tries.size(), 1u);
}

TEST(UnfindableAddress, OnlyTheCensusRangeIsFoundAgain) {
    // Modbus gives single devices the addresses 1 to 247. This check is separate from
    // refuse_new_line, which accepts 255 as a value the device can take; here 255 is refused
    // because a census would not find the module again.
    for (const int address : {1, 247}) EXPECT_FALSE(refuse_unfindable_address(address)) << address;
    for (const int address : {0, 248, 255}) EXPECT_TRUE(refuse_unfindable_address(address)) << address;
}

}  // namespace
}  // namespace ttr::device

namespace ttr::device {
namespace {

// With the barcode known from the identification, the change begins with
// the first write, and tells each write before the next goes out.
TEST_F(LineChangeTest, AKnownBarcodeIsNotReadFirstAndEachWriteIsTold) {
    LineChangeOptions options;
    options.known_barcode = 123456u;
    std::vector<std::size_t> heard_when;  // frames the simulator had when each write was told
    // This is called before the next write goes out, so the number of frames at each call shows
    // the order: 2 after the address check and the first write, 3 after the second write.
    options.written = [&](const LineWrite& w) {
        EXPECT_TRUE(w.exchange.check.ok()) << w.reg->name;
        heard_when.push_back(sim.received().size());
    };
    const LineChange change = change_line_settings(session, {7, 19200, {}, {}}, options);
    ASSERT_EQ(change.outcome, Outcome::Ok) << change.message;
    const auto frames = sim.received();
    // The new address asked (nobody there), two writes, then the barcode at
    // the new settings.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].bytes[0], 7);
    EXPECT_EQ(frames[0].bytes[1], fn::kReadHolding);
    EXPECT_EQ(frames[1].bytes[1], fn::kWriteSingle);
    // The address is written first, so the write of the rate already goes to 7.
    EXPECT_EQ(frames[2].bytes[0], 7);
    EXPECT_EQ(frames[2].bytes[1], fn::kWriteSingle);
    EXPECT_EQ(heard_when, (std::vector<std::size_t>{2, 3}));

    // Another barcode known than the one that answers: not the same device.
    options.known_barcode = 654321u;
    options.written = {};
    // A known barcode is not checked before the writes, so a mismatch comes out only at the end,
    // when 123456 answers instead of 654321. Unlike the refusal of a taken address, Refused here
    // does not mean that nothing was written.
    const LineChange other = change_line_settings(session, {8, {}, {}, {}}, options);
    EXPECT_EQ(other.outcome, Outcome::Refused);
    EXPECT_EQ(other.barcode_after.value, 123456u);
}

}  // namespace
}  // namespace ttr::device
