// Faults on demand: their text form, what each does to a reply, and which
// requests a rule hits.
#include "faults.h"

#include "sim_fixture.h"

namespace ttr::sim {
namespace {

using namespace std::chrono_literals;

const Bytes kReadTemp = create_modbus_command(1, fn::kReadInput, ireg::INT_TEMP, 1);
const Bytes kTempReply{0x01, 0x04, 0x02, 0x00, 0x19, 0x78, 0xFA};

Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FaultRuleText, ParsesKindsArgumentsAndFilters) {
    const FaultRule late = parse_fault_rule("late:600,fn=3,reg=8,times=1");
    EXPECT_EQ(std::get<fault::Late>(late.fault).delay, 600ms);
    EXPECT_EQ(late.function, 3);
    EXPECT_EQ(late.reg, 8);
    EXPECT_EQ(late.after, 0);
    EXPECT_EQ(late.times, 1);

    const FaultRule split = parse_fault_rule("split:2:40");
    EXPECT_EQ(std::get<fault::Split>(split.fault).first, 2u);
    EXPECT_EQ(std::get<fault::Split>(split.fault).gap, 40ms);
    EXPECT_EQ(split.times, -1);

    const FaultRule hangup = parse_fault_rule("hangup:3");
    EXPECT_TRUE(std::holds_alternative<fault::HangUp>(hangup.fault));
    EXPECT_EQ(hangup.after, 3);
    EXPECT_EQ(std::get<fault::Garbage>(parse_fault_rule("garbage:0aFF").fault).bytes, (Bytes{0x0A, 0xFF}));

    const auto babble = std::get<fault::Babble>(parse_fault_rule("babble").fault);
    EXPECT_EQ(babble.every, 100ms);
    EXPECT_FALSE(babble.lasting);
    const auto paced = std::get<fault::Babble>(parse_fault_rule("babble:20:500,times=1").fault);
    EXPECT_EQ(paced.every, 20ms);
    EXPECT_EQ(paced.lasting, 500ms);
}

TEST(FaultRuleText, RejectsWhatItCannotRead) {
    for (const char* text : {"", "loud", "late", "late:x", "late:-1", "cut:1:2", "exception:0",
                             "garbage:ABC", "garbage:XY", "silence:1", "silence,reg", "silence,reg=",
                             "silence,page=1", "silence,times=-2", "bad-crc,fn=256", "twice:2",
                             "byte-count", "byte-count:256", "value:65536", "babble:0", "babble:1:2:3",
                             "babble:x"}) {
        EXPECT_THROW(parse_fault_rule(text), std::invalid_argument) << '"' << text << '"';
    }
}

class FaultPlay : public SimTest {};

TEST_F(FaultPlay, EachFaultSpoilsTheReplyItsWay) {
    const struct {
        const char* rule;
        Bytes expected;
    } cases[] = {
        {"silence", {}},
        {"cut:3", {0x01, 0x04, 0x02}},
        {"split:3:30", kTempReply},
        {"bad-crc", {0x01, 0x04, 0x02, 0x00, 0x19, 0x78, 0x05}},
        {"wrong-address", with_crc({0x02, 0x04, 0x02, 0x00, 0x19})},
        {"wrong-address:7", with_crc({0x07, 0x04, 0x02, 0x00, 0x19})},
        {"exception:4", with_crc({0x01, 0x84, 0x04})},
        {"garbage", join({0xFF, 0x00, 0xA5}, kTempReply)},
        {"garbage:0102", join({0x01, 0x02}, kTempReply)},
        {"echo", join(kReadTemp, kTempReply)},
        {"twice", join(kTempReply, kTempReply)},
        {"byte-count:4", with_crc({0x01, 0x04, 0x04, 0x00, 0x19})},
        {"value:300", with_crc({0x01, 0x04, 0x02, 0x01, 0x2C})},
    };
    for (const auto& c : cases) {
        sim.clear_faults();
        sim.add_fault(parse_fault_rule(c.rule));
        EXPECT_EQ(to_hex(ask(kReadTemp, 0.3)), to_hex(c.expected)) << c.rule;
    }
}

TEST_F(FaultPlay, SplitReplyGoesOutInTwoChunksAndLateReplyAfterTheWait) {
    sim.add_fault(parse_fault_rule("split:3:30,times=1"));
    sim.add_fault(parse_fault_rule("late:300,times=1"));
    ask(kReadTemp, 0.2);
    std::vector<std::size_t> chunks;
    for (const auto& frame : sim.sent()) chunks.push_back(frame.bytes.size());
    EXPECT_EQ(chunks, (std::vector<std::size_t>{3, 4}));

    EXPECT_TRUE(ask(kReadTemp, 0.1).empty());
    ASSERT_TRUE(sim.wait_for(Direction::Sent, 3, 5s));
    EXPECT_EQ(sim.sent().back().bytes, kTempReply);
}

TEST_F(FaultPlay, RulesHitOnlyTheirRequestsAndCount) {
    const Bytes read_input = create_modbus_command(1, fn::kReadHolding, hreg::INPUT, 1);
    sim.add_fault(parse_fault_rule("silence,fn=3,reg=8,times=1"));
    sim.add_fault(parse_fault_rule("cut:2,fn=4,after=1"));
    sim.add_fault(parse_fault_rule("exception:6,fn=4"));

    // The cut lets one through first, so the exception hits it.
    EXPECT_EQ(check_reply(kReadTemp, ask(kReadTemp)).exception_code, 6);
    EXPECT_TRUE(ask(read_input).empty());  // silenced once
    EXPECT_EQ(ask(read_input).size(), 7u);
    // Both due now: the first rule added hits, for good (times=-1).
    EXPECT_EQ(ask(kReadTemp).size(), 2u);
    EXPECT_EQ(ask(kReadTemp).size(), 2u);
    sim.clear_faults();
    EXPECT_EQ(ask(kReadTemp).size(), 7u);
}

TEST_F(FaultPlay, AnotherValueInAWriteEchoKeepsItsCrcRight) {
    sim.add_fault(parse_fault_rule("value:5,fn=6"));
    const Bytes reply = ask(write(hreg::CMD, 7));
    EXPECT_EQ(to_hex(reply), to_hex(with_crc({0x01, 0x06, 0x00, 0x07, 0x00, 0x05})));
    EXPECT_EQ(check_reply(write(hreg::CMD, 7), reply).kind, ReplyKind::EchoMismatch);
}

TEST_F(FaultPlay, FaultsThatRefuseAWriteLeaveItUndone) {
    sim.add_fault(parse_fault_rule("exception:4,times=1"));
    sim.add_fault(parse_fault_rule("silence,times=1"));
    sim.add_fault(parse_fault_rule("cut:2,times=1"));
    EXPECT_EQ(check_reply(write(hreg::CMD, 7), ask(write(hreg::CMD, 7))).kind, ReplyKind::Exception);
    EXPECT_TRUE(ask(write(hreg::CMD, 8)).empty());
    EXPECT_EQ(sim.holding(hreg::CMD), 0);
    EXPECT_EQ(ask(write(hreg::CMD, 9)).size(), 2u);  // a spoilt echo of a write that was done
    EXPECT_EQ(sim.holding(hreg::CMD), 9);
}

TEST_F(FaultPlay, HangUpAfterNRequestsClosesThePort) {
    sim.add_fault(parse_fault_rule("hangup:2"));
    EXPECT_EQ(ask(kReadTemp), kTempReply);
    EXPECT_EQ(ask(kReadTemp), kTempReply);
    // The third request goes out; collecting its reply finds the port gone.
    // The wait leaves a slow simulator thread time to hang up within it.
    EXPECT_THROW(ask(kReadTemp, 1.0), LinkError);
    EXPECT_TRUE(sim.hung_up());
    EXPECT_FALSE(link.is_open());
    EXPECT_EQ(sim.received().back().handling, Handling::HungUp);
}

// Noise on the tool's side of the line, as it arrives.
class Listener {
public:
    explicit Listener(const std::string& path) { port_.open(path, {}); }
    // Counts the noise bytes that arrive until at least `count` have come
    // or `span` has passed.
    std::size_t listen(std::chrono::milliseconds span, std::size_t count = SIZE_MAX) {
        std::size_t heard = 0;
        const auto end = std::chrono::steady_clock::now() + span;
        for (auto now = std::chrono::steady_clock::now(); now < end && heard < count;
             now = std::chrono::steady_clock::now()) {
            if (!port_.wait_readable(std::chrono::ceil<std::chrono::milliseconds>(end - now))) continue;
            for (const auto b : port_.read_exact(port_.bytes_waiting())) {
                EXPECT_EQ(b, 0xFF);
                ++heard;
            }
        }
        return heard;
    }
    // Reads and drops whatever comes within `span`.
    void drain(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
            if (port_.wait_readable(std::chrono::ceil<std::chrono::milliseconds>(end - now))) {
                port_.read_exact(port_.bytes_waiting());
            }
        }
    }
    SerialPort& port() { return port_; }

private:
    SerialPort port_;
};

// A babbling device gives the request no reply and then sends a byte at its
// pace until told to stop; it goes on answering meanwhile.
TEST(Babble, SendsNoiseAtItsPaceUntilStopped) {
    DeviceSimulator sim;
    Listener line(sim.port_path());
    sim.add_fault(parse_fault_rule("babble:20,reg=0,times=1"));
    const auto asked = std::chrono::steady_clock::now();
    line.port().write_all(create_modbus_command(1, fn::kReadInput, 0, 1));
    ASSERT_TRUE(sim.wait_for(Direction::Received, 1, 5s));
    EXPECT_EQ(sim.received()[0].handling, Handling::Babbling);
    EXPECT_TRUE(sim.sent().empty());

    // A loaded machine may wake the simulator late, never early: no more
    // than one byte per 20 ms since the request.
    const std::size_t heard = line.listen(5s, 10);
    const auto elapsed = std::chrono::steady_clock::now() - asked;
    EXPECT_GE(heard, 10u);  // read as they come, a few at a time
    EXPECT_LE(heard, static_cast<std::size_t>(elapsed / 20ms));

    line.port().write_all(create_modbus_command(1, fn::kReadInput, ireg::INT_TEMP, 1));
    EXPECT_TRUE(sim.wait_for(Direction::Sent, 1, 5s));

    sim.stop_babbling();
    const std::size_t babbled = sim.babbled();
    EXPECT_GE(babbled, heard);
    line.drain(200ms);  // the answer and what noise was already on its way
    EXPECT_EQ(line.listen(200ms), 0u);
    EXPECT_EQ(sim.babbled(), babbled);
}

TEST(Babble, EndsAfterItsSpanOrWithTheFaults) {
    for (const char* rule : {"babble:10:100", "babble:10"}) {
        SCOPED_TRACE(rule);
        DeviceSimulator sim;
        Listener line(sim.port_path());
        sim.add_fault(parse_fault_rule(rule));
        line.port().write_all(create_modbus_command(1, fn::kReadInput, 0, 1));
        ASSERT_TRUE(sim.wait_for(Direction::Received, 1, 5s));
        EXPECT_EQ(line.listen(5s, 1), 1u);
        if (std::string(rule) == "babble:10") sim.clear_faults();
        // The span ends the first; clearing the faults the second.
        line.drain(200ms);
        EXPECT_EQ(line.listen(200ms), 0u);
    }
}

}  // namespace
}  // namespace ttr::sim
