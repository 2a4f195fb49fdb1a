// Several simulated modules on one bus: only the addressed one answers, each
// with its own barcode and values, as on a multi-drop RS-485 line.
#include "sim_fixture.h"

namespace ttr::sim {
namespace {

const std::vector<int> kAddresses{3, 7, 12};

SimulatorOptions three_modules() {
    SimulatorOptions options;
    options.addresses = kAddresses;
    return options;
}

class BusTest : public SimTest {
protected:
    BusTest() : SimTest(three_modules()) {}

    // The value of one register at `address`, or none when nothing valid came.
    std::optional<int> value(int address, int function, int reg) {
        const Bytes request = read(function, reg, 1, address);
        const ReplyCheck check = check_reply(request, ask(request));
        return check.kind == ReplyKind::Value ? std::optional<int>(check.value) : std::nullopt;
    }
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
        EXPECT_EQ(barcode(address), 123456U + i) << address;
        EXPECT_EQ(value(address, fn::kReadInput, ireg::INT_TEMP), 25 + static_cast<int>(i)) << address;
        EXPECT_EQ(value(address, fn::kReadHolding, hreg::MB_ADDR), address) << address;
    }
    // A write reaches its module alone.
    const Bytes w = write(hreg::NHWD_TIMEOUT_S, 90, 7);
    EXPECT_EQ(check_reply(w, ask(w)).kind, ReplyKind::WriteEcho);
    EXPECT_EQ(sim.holding(hreg::NHWD_TIMEOUT_S, 1), 90);
    EXPECT_EQ(sim.holding(hreg::NHWD_TIMEOUT_S, 0), 30);
    EXPECT_EQ(sim.holding(hreg::NHWD_TIMEOUT_S, 2), 30);
}

TEST_F(BusTest, AForeignAddressOrABroadcastGetsNoAnswer) {
    for (const int address : {0, 1, 4, 8, 13, 247, 255}) {
        EXPECT_TRUE(ask(read(fn::kReadHolding, hreg::MB_ADDR, 1, address), 0.1).empty()) << address;
    }
    ASSERT_TRUE(sim.wait_for(Direction::Received, 7, std::chrono::seconds(5)));
    for (const Frame& f : sim.received()) EXPECT_EQ(f.handling, Handling::OtherAddress) << to_hex(f.bytes);
    EXPECT_TRUE(sim.sent().empty());
}

TEST_F(BusTest, ANewAddressMovesOnlyItsModule) {
    const Bytes w = write(hreg::MB_ADDR, 20, 12);
    EXPECT_EQ(check_reply(w, ask(w)).kind, ReplyKind::WriteEcho);  // the echo from 12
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
    request.back() ^= 0xFF;
    EXPECT_TRUE(ask(request, 0.1).empty());
    for (std::size_t m = 0; m < kAddresses.size(); ++m) EXPECT_EQ(sim.input(ireg::MB_ERROR_CNT, m), 1) << m;
}

}  // namespace
}  // namespace ttr::sim
