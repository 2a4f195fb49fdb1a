// The census of a bus against the simulator: every module found with its
// identity and values, two modules at one address reported as a conflict
// and noise at neighbouring addresses not.
#include "device/census.h"

#include <gtest/gtest.h>

#include "device_simulator.h"
#include "modbus/registers.h"

namespace ttr::device {
namespace {

namespace fault = sim::fault;

sim::SimulatorOptions bus(std::vector<int> addresses) {
    sim::SimulatorOptions options;
    options.addresses = std::move(addresses);
    return options;
}

struct Census {
    // The simulator has to exist before the target can be filled in, because the port path comes
    // from it; that is why the session is an optional, emplaced here and opened afterwards.
    explicit Census(std::vector<int> addresses) : sim(bus(std::move(addresses))) {
        Target t;
        t.port = sim.port_path();
        t.line.timeout_s = 0.3;
        session.emplace(t);
        session->set_quiet_wait_same_address_only(true);
        session->open();
        // Most of the 15 addresses are silent, so the wait for a first answer is kept short:
        // twelve silent ones at 0.05 s cost about 0.6 s.
        options.probe_timeout_s = 0.05;
        options.identify_timeout_s = 0.3;
        options.last_address = 15;  // the bus's addresses lie below
    }
    CensusResult run() { return census(*session, options); }

    sim::DeviceSimulator sim;
    std::optional<Session> session;
    CensusOptions options;
};

std::vector<int> addresses_of(const CensusResult& r) {
    std::vector<int> out;
    for (const auto& m : r.modules) out.push_back(m.target.address);
    return out;
}

TEST(CensusTest, FindsEveryModuleWithItsIdentityValuesAndReplyTime) {
    Census c({3, 7, 12});
    c.options.reads = {&input_register(ireg::INT_TEMP), &input_register(ireg::VCC_MV)};
    std::vector<int> found;
    c.options.found = [&](const CensusModule& m) { found.push_back(m.target.address); };
    const CensusResult r = c.run();
    EXPECT_EQ(addresses_of(r), (std::vector<int>{3, 7, 12}));
    EXPECT_EQ(found, addresses_of(r));
    EXPECT_TRUE(r.conflicts.empty());
    // One try for each address from 1 to 15: a silent address is not asked again, and the reads of
    // identity and values are not counted.
    EXPECT_EQ(r.tries, 15);
    ASSERT_EQ(r.modules.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const CensusModule& m = r.modules[i];
        // Barcodes run 123456, 123457, 123458 and temperatures 25, 26, 27 from module to module,
        // so a value credited to the wrong module would show.
        EXPECT_EQ(m.identity.barcode.value, 123456u + i);
        EXPECT_TRUE(m.reply_time.has_value());
        ASSERT_EQ(m.values.size(), 2u);
        EXPECT_TRUE(m.values[0].ok());
        EXPECT_EQ(m.values[0].raw(), 25 + static_cast<int>(i));
        EXPECT_EQ(m.values[1].raw(), 12000);
    }
    EXPECT_EQ(c.session->target().address, 1);  // its own again
}

TEST(CensusTest, TwoModulesAtOneAddressAreAConflictNotAGap) {
    Census c({3, 9, 9, 12});
    std::vector<int> told;
    c.options.conflict = [&](const CensusConflict& conflict) { told.push_back(conflict.address); };
    const CensusResult r = c.run();
    EXPECT_EQ(addresses_of(r), (std::vector<int>{3, 12}));
    ASSERT_EQ(r.conflicts.size(), 1u);
    EXPECT_EQ(r.conflicts[0].address, 9);
    // Both modules at 9 answer together, so no try gives a good reply. The bytes that do arrive
    // set this apart from silence, and the address goes to the conflicts instead of the modules.
    EXPECT_EQ(r.conflicts[0].tries.size(), static_cast<std::size_t>(kConflictTries));
    for (const Exchange& e : r.conflicts[0].tries) EXPECT_FALSE(e.reply.empty());
    EXPECT_EQ(told, std::vector<int>{9});
}

TEST(CensusTest, DamageAtNeighbouringAddressesIsNoiseAndAOnceDamagedReplyIsAsked) {
    Census c({5, 6, 10});
    // 5 and 6 keep failing together: noise, not a conflict. 10's first
    // reply is spoiled once: asked again, it is found.
    c.sim.add_fault({fault::BadCrc{}, {}, {}, 0, -1, 5});
    // The last three numbers are the matching requests let through first, how many are then
    // spoiled (-1 for no limit) and the address.
    c.sim.add_fault({fault::BadCrc{}, {}, {}, 0, -1, 6});
    c.sim.add_fault({fault::BadCrc{}, {}, {}, 0, 1, 10});
    const CensusResult r = c.run();
    EXPECT_TRUE(r.conflicts.empty());
    EXPECT_EQ(addresses_of(r), std::vector<int>{10});
}

TEST(CensusTest, AStopEndsTheSweepWhereItIs) {
    Census c({3, 7, 12});
    int asked = 0;
    // The count reaches 5 once address 5 has been asked, and the stop, looked at before the next
    // try, ends the sweep there. The module at 3 was already found and is kept; 7 and 12 are not
    // reached.
    c.options.progress = [&](int, int tries) { asked = tries; };
    c.options.stop = [&] { return asked == 5; };  // before address 6
    const CensusResult r = c.run();
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.tries, 5);
    EXPECT_EQ(addresses_of(r), std::vector<int>{3});
}

}  // namespace
}  // namespace ttr::device
