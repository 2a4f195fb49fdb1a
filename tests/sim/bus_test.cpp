// Several simulated modules on one bus: only the addressed one answers, each
// with its own barcode and values, as on a multi-drop RS-485 line.
#include "collision.h"
#include "sim_fixture.h"

namespace ttr::sim {
namespace {

// A module's place in this list is the index that sim.holding() and sim.input() take, so address 7
// is module 1. The tests also derive expected values from the place, so reordering the list
// changes which barcode belongs to which address.
const std::vector<int> kAddresses{3, 7, 12};

SimulatorOptions three_modules() {
    SimulatorOptions options;
    options.addresses = kAddresses;
    return options;
}

// Asks through the port as a master would, so a result also covers addressing and framing. The sim
// accessors used in the tests look at a module directly, by index instead of address.
class BusTest : public SimTest {
protected:
    BusTest() : SimTest(three_modules()) {}

    // The value of one register at `address`, or none when nothing valid came.
    std::optional<int> value(int address, int function, int reg) {
        // An exception, a reply that fails its check and plain silence all end up as none, so a
        // test expecting none does not tell them apart.
        const Bytes request = read(function, reg, 1, address);
        const ReplyCheck check = check_reply(request, ask(request));
        return check.kind == ReplyKind::Value ? std::optional<int>(check.value) : std::nullopt;
    }
    // The barcode spans two input registers and is fetched with two requests, low half first.
    // 123456 arrives as 57920 in the low register and 1 in the high one: 1 * 65536 + 57920. If
    // either half is missing there is no barcode, rather than a half-built number.
    std::optional<std::uint32_t> barcode(int address) {
        const auto lo = value(address, fn::kReadInput, ireg::BARCODE_LO);
        const auto hi = value(address, fn::kReadInput, ireg::BARCODE_HI);
        if (!lo || !hi) return std::nullopt;
        return static_cast<std::uint32_t>(*hi) * 65536U + static_cast<std::uint32_t>(*lo);
    }
};

TEST_F(BusTest, EachModuleAnswersAtItsOwnAddressWithItsOwnBarcodeAndValues) {
    ASSERT_EQ(sim.module_count(), 3u);
    for (std::size_t i = 0; i < kAddresses.size(); ++i) {
        const int address = kAddresses[i];
        // Barcodes count up from the first module: address 3 has 123456, address 7 has 123457 and
        // address 12 has 123458. The temperatures step the same way, 25, 26 and 27.
        EXPECT_EQ(barcode(address), 123456U + i) << address;
        EXPECT_EQ(value(address, fn::kReadInput, ireg::INT_TEMP), 25 + static_cast<int>(i)) << address;
        EXPECT_EQ(value(address, fn::kReadHolding, hreg::MB_ADDR), address) << address;
    }
    // A write reaches its module alone.
    const Bytes w = write(hreg::NHWD_TIMEOUT_S, 90, 7);
    EXPECT_EQ(check_reply(w, ask(w)).kind, ReplyKind::WriteEcho);
    // Index 1 is the module at address 7, the one written to. Its neighbours at indexes 0 and 2
    // must still hold the initial 30.
    EXPECT_EQ(sim.holding(hreg::NHWD_TIMEOUT_S, 1), 90);
    EXPECT_EQ(sim.holding(hreg::NHWD_TIMEOUT_S, 0), 30);
    EXPECT_EQ(sim.holding(hreg::NHWD_TIMEOUT_S, 2), 30);
}

TEST_F(BusTest, AForeignAddressOrABroadcastGetsNoAnswer) {
    // 0 is the Modbus broadcast address and 247 the highest a device may have. 4, 8 and 13 each
    // lie one above a module's address, so a near match would show up here.
    for (const int address : {0, 1, 4, 8, 13, 247, 255}) {
        EXPECT_TRUE(ask(read(fn::kReadHolding, hreg::MB_ADDR, 1, address), 0.1).empty()) << address;
    }
    // Silence gives ask() nothing to synchronise on, so the test waits until the simulator has
    // recorded all seven requests, one per address above. Adding an address to the loop means
    // raising this count.
    ASSERT_TRUE(sim.wait_for(Direction::Received, 7, std::chrono::seconds(5)));
    for (const Frame& f : sim.received()) EXPECT_EQ(f.handling, Handling::OtherAddress) << to_hex(f.bytes);
    EXPECT_TRUE(sim.sent().empty());
}

TEST_F(BusTest, ANewAddressMovesOnlyItsModule) {
    const Bytes w = write(hreg::MB_ADDR, 20, 12);
    EXPECT_EQ(check_reply(w, ask(w)).kind, ReplyKind::WriteEcho);  // the echo from 12
    // 123458 is the barcode of the third module, which proves that the module from address 12 is
    // the one answering at 20.
    EXPECT_EQ(barcode(20), 123458U);
    EXPECT_FALSE(value(12, fn::kReadHolding, hreg::MB_ADDR));
    EXPECT_EQ(barcode(3), 123456U);
    EXPECT_EQ(barcode(7), 123457U);
}

TEST_F(BusTest, AFaultHitsEveryModuleOrTheOneItNames) {
    sim.add_fault(parse_fault_rule("silence,reg=" + std::to_string(ireg::VCC_MV) + ",addr=7"));
    EXPECT_EQ(value(3, fn::kReadInput, ireg::VCC_MV), 12000);
    EXPECT_FALSE(value(7, fn::kReadInput, ireg::VCC_MV));
    EXPECT_EQ(value(12, fn::kReadInput, ireg::VCC_MV), 12000);
    // The silence rule has no times limit and would go on matching address 7. It has to go before
    // the next rule, which names no address, can be seen at all three modules.
    sim.clear_faults();
    sim.add_fault(parse_fault_rule("exception:4,reg=" + std::to_string(ireg::VCC_MV)));
    for (const int address : kAddresses) {
        const Bytes request = read(fn::kReadInput, ireg::VCC_MV, 1, address);
        EXPECT_EQ(check_reply(request, ask(request)).exception_code, 4) << address;
    }
}

// Every module at the line hears a damaged frame and counts it.
TEST_F(BusTest, ABadCrcIsCountedByEveryModule) {
    Bytes request = read(fn::kReadInput, ireg::INT_TEMP, 1, 3);
    // Only the last CRC byte is changed, so the frame still carries address 3. The counter rises
    // in all three modules regardless, because a frame with a bad CRC is counted before its
    // address matters.
    request.back() ^= 0xFF;
    EXPECT_TRUE(ask(request, 0.1).empty());
    for (std::size_t m = 0; m < kAddresses.size(); ++m) EXPECT_EQ(sim.input(ireg::MB_ERROR_CNT, m), 1) << m;
}

// Runs collide() on its own, without a simulator or a port, over 16 line settings: four baud
// rates, two parities and two stop bit choices.
TEST(Collision, TwoRepliesAtOnceComeThroughDamagedAtEveryLine) {
    const Bytes reply = {0x01, 0x03, 0x02, 0x00, 0x01, 0x79, 0x84};
    const Bytes request = create_modbus_command(1, fn::kReadHolding, hreg::MB_ADDR, 1);
    // The reply must be valid by itself, otherwise the failed checks below would say nothing about
    // the collision.
    ASSERT_TRUE(check_reply(request, reply).ok());
    for (const int baud : {1200, 9600, 19200, 115200}) {
        for (const Parity parity : {Parity::None, Parity::Even}) {
            for (const StopBits stop : {StopBits::One, StopBits::Two}) {
                const DeviceSettings line{1, baud, parity, stop};
                EXPECT_EQ(collide({reply}, line), reply);
                // The two replies are identical, as they would be from two modules sharing an
                // address. Overlaying them exactly would leave them readable, so this also
                // requires collide() to keep them out of step.
                const Bytes both = collide({reply, reply}, line);
                EXPECT_FALSE(both.empty());
                EXPECT_FALSE(check_reply(request, both).ok()) << baud << ' ' << to_hex(both);
            }
        }
    }
    // Far enough apart that they do not overlap, both come through whole.
    const Bytes one = {0x55};
    // A byte of 10 bits at 115200 baud lasts about 87 microseconds, so the first is over before
    // the second begins. The 7-byte replies above take about 0.6 ms at that rate and still
    // overlap.
    EXPECT_EQ(collide({one, one}, {1, 115200, Parity::None, StopBits::One}), (Bytes{0x55, 0x55}));
}

// Modules 0 to 2 take the addresses in the order given, and the one in more_modules follows as
// module 3. Modules 1, 2 and 3 therefore share address 1, but module 3 listens at 19200 baud.
SimulatorOptions shared_address() {
    SimulatorOptions options;
    options.addresses = {3, 1, 1};
    options.more_modules = {DeviceSettings{1, 19200, Parity::None, StopBits::One}};
    return options;
}

class SharedAddressTest : public SimTest {
protected:
    SharedAddressTest() : SimTest(shared_address()) {}
};

TEST_F(SharedAddressTest, ModulesAtOneAddressCollideAndBothTakeAWrite) {
    ASSERT_EQ(sim.module_count(), 4u);
    const Bytes request = read(fn::kReadHolding, hreg::MB_ADDR, 1, 1);
    const Bytes reply = ask(request);
    EXPECT_FALSE(reply.empty());
    EXPECT_FALSE(check_reply(request, reply).ok()) << to_hex(reply);
    // front() below needs at least one recorded frame, so the test waits for the request to be in
    // the record first.
    ASSERT_TRUE(sim.wait_for(Direction::Received, 1, std::chrono::seconds(5)));
    EXPECT_EQ(sim.received().front().handling, Handling::Collided);
    // Their neighbour answers cleanly.
    const Bytes three = read(fn::kReadHolding, hreg::MB_ADDR, 1, 3);
    EXPECT_EQ(check_reply(three, ask(three)).value, 3);
    // A write reaches both: the master cannot move one without the other.
    ask(write(hreg::MB_ADDR, 9, 1));
    // The echoes collide too, so the reply to the write is ignored and the outcome is read from
    // modules 1 and 2 directly.
    EXPECT_EQ(sim.settings(1).address, 9);
    EXPECT_EQ(sim.settings(2).address, 9);
    // The module at 19200 heard none of it.
    EXPECT_EQ(sim.settings(3).address, 1);
}

}  // namespace
}  // namespace ttr::sim
