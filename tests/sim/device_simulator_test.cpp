// The simulated device's Modbus behaviour, seen through a real port.
#include <thread>

#include "sim_fixture.h"

namespace ttr::sim {
namespace {

using namespace std::chrono_literals;

// The rows share one simulator and run in order, and the checks after the loop depend on that.
// Nine of the thirteen rows end in an exception, hence the error count of 9, and the last row's
// code 3 is the last error kept. Adding or moving an exception row means updating those numbers.
TEST_F(SimTest, AnswersLikeTheDevice) {
    const struct {
        const char* name;
        Bytes request;
        ReplyKind kind;
        // Compared with the exception code when the reply is an exception, otherwise with the
        // register value. Values are unsigned here, so a temperature of -10 is written as 0xFFF6.
        int value_or_code;
    } cases[] = {
        {"read VCC_MV", read(fn::kReadInput, ireg::VCC_MV), ReplyKind::Value, 12000},
        {"read INT_TEMP_ON", read(fn::kReadInput, ireg::INT_TEMP_ON), ReplyKind::Value, 0xFFF6},
        {"read UART_BAUD", read(fn::kReadHolding, hreg::UART_BAUD), ReplyKind::Value, 96},
        {"write a parameter", write(hreg::NHWD_TIMEOUT_S, 600), ReplyKind::WriteEcho, 600},
        {"unknown function", create_modbus_command(1, 5, 0, 0xFF00), ReplyKind::Exception, 1},
        {"read past the holding map", read(fn::kReadHolding, hreg::kCount), ReplyKind::Exception, 2},
        {"read across the input map's end", read(fn::kReadInput, ireg::FUNC_STATUS, 2), ReplyKind::Exception, 2},
        {"read no register", read(fn::kReadHolding, 0, 0), ReplyKind::Exception, 3},
        {"write past the map", write(hreg::kCount, 1), ReplyKind::Exception, 2},
        {"write address 0", write(hreg::MB_ADDR, 0), ReplyKind::Exception, 3},
        {"write baud code 97", write(hreg::UART_BAUD, 97), ReplyKind::Exception, 3},
        {"write parity code 3", write(hreg::UART_PARITY, 3), ReplyKind::Exception, 3},
        {"write channel 2", write(hreg::INPUT, 2), ReplyKind::Exception, 3},
    };
    for (const auto& c : cases) {
        const ReplyCheck check = check_reply(c.request, ask(c.request));
        EXPECT_EQ(check.kind, c.kind) << c.name;
        EXPECT_EQ(check.kind == ReplyKind::Exception ? check.exception_code : check.value, c.value_or_code) << c.name;
    }
    EXPECT_EQ(sim.holding(hreg::NHWD_TIMEOUT_S), 600);
    EXPECT_EQ(sim.input(ireg::MB_LAST_ERROR), 3);  // as a device keeps its errors
    EXPECT_EQ(sim.input(ireg::MB_ERROR_CNT), 9);
}

TEST_F(SimTest, ServesMultiRegisterReadsWithRealisticValues) {
    const Bytes reply = ask(read(fn::kReadInput, 0, ireg::kCount));
    // Address, function and byte count take 3 bytes, each register 2 and the CRC 2.
    ASSERT_EQ(reply.size(), 3u + 2 * ireg::kCount + 2);
    EXPECT_TRUE(passes_crc_test(reply));
    // Register n starts at byte 3 + 2n, high byte first. INT_TEMP is register 8, so its value is
    // in bytes 19 and 20. This works because the read starts at register 0.
    auto reg = [&](int n) { return register_value_unsigned(reply[3 + 2 * n], reply[4 + 2 * n]); };
    EXPECT_EQ(reg(ireg::BARCODE_HI) * 65536 + reg(ireg::BARCODE_LO), 123456);
    EXPECT_GT(reg(ireg::FW_TIME_HI), 0);
    EXPECT_EQ(reg(ireg::INT_TEMP), 25);
    // The same bits that read as 0xFFF6 unsigned give -10 when taken as a signed 16-bit value.
    EXPECT_EQ(register_value_signed(reply[3 + 2 * ireg::INT_TEMP_ON], reply[4 + 2 * ireg::INT_TEMP_ON]), -10);
    EXPECT_EQ(reg(ireg::SYS_STATUS), 16);
}

TEST_F(SimTest, ChannelWriteSwitchesTheChannel) {
    // write() only builds the frame and ask() sends it, so calling write() twice still puts a
    // single request on the line.
    EXPECT_EQ(check_reply(write(hreg::INPUT, 1), ask(write(hreg::INPUT, 1))).kind, ReplyKind::WriteEcho);
    EXPECT_EQ(sim.holding(hreg::INPUT), 1);
    EXPECT_EQ(parse_channel_status_response(ask(read(fn::kReadHolding, hreg::INPUT))), 1);
}

TEST_F(SimTest, NewAddressTakesEffectAfterItsEcho) {
    const Bytes request = write(hreg::MB_ADDR, 5);
    EXPECT_EQ(ask(request), request);  // the echo still comes from address 1
    EXPECT_TRUE(ask(read(fn::kReadHolding, hreg::MB_ADDR, 1, 1)).empty());
    // The silence must come from the address no longer matching, not from a lost or damaged
    // request.
    EXPECT_EQ(sim.received().back().handling, Handling::OtherAddress);
    const Bytes reply = ask(read(fn::kReadHolding, hreg::MB_ADDR, 1, 5));
    EXPECT_EQ(check_reply(read(fn::kReadHolding, hreg::MB_ADDR, 1, 5), reply).value, 5);
}

TEST_F(SimTest, NewBaudRateTakesEffectAfterItsEcho) {
    // The register holds the baud rate divided by 100: 192 stands for 19200, as 96 does for 9600.
    const Bytes request = write(hreg::UART_BAUD, 192);
    EXPECT_EQ(ask(request), request);  // at 9600 still
    // The link is still at 9600 while the device has moved to 19200, so the request is recorded as
    // WrongLine and gets no reply.
    EXPECT_TRUE(ask(read(fn::kReadInput, ireg::INT_TEMP)).empty());
    EXPECT_EQ(sim.received().back().handling, Handling::WrongLine);

    LineSettings fast;
    fast.baudrate = 19200;
    link.close();  // a link's new port opens before its old one closes
    link.open(sim.port_path(), fast);
    EXPECT_EQ(parse_temperature_response(ask(read(fn::kReadInput, ireg::INT_TEMP))), 25);
}

TEST_F(SimTest, AnswersOnlyAtItsOwnBaudRateAndStopBits) {
    // Setting the register directly changes the device's line at once, with no echo to wait for.
    // From here on the link opened by the fixture no longer matches, so each case opens its own.
    sim.set_holding(hreg::UART_STOP_BITS, 2);
    const struct {
        int baudrate;
        StopBits stop_bits;
        Parity parity;
        bool answered;
    } cases[] = {
        {9600, StopBits::Two, Parity::None, true},
        {19200, StopBits::Two, Parity::None, false},
        {9600, StopBits::One, Parity::None, false},
        {9600, StopBits::Two, Parity::Odd, true},  // parity cannot be seen on a pseudo-terminal
    };
    for (const auto& c : cases) {
        link.close();
        link.open(sim.port_path(), {c.baudrate, c.parity, c.stop_bits, 0.1});
        EXPECT_EQ(ask(read(fn::kReadInput, ireg::INT_TEMP)).empty(), !c.answered)
            << c.baudrate << " baud, stop bits " << (c.stop_bits == StopBits::Two ? 2 : 1);
    }
}

TEST_F(SimTest, IgnoresOtherAddressesBadCrcAndNoise) {
    Bytes bad_crc = read(fn::kReadInput, ireg::INT_TEMP);
    // Flipping one bit is enough to fail the CRC, while address and function stay those of a valid
    // request.
    bad_crc.back() ^= 0x01;
    EXPECT_TRUE(ask(read(fn::kReadInput, ireg::INT_TEMP, 1, 2)).empty());
    EXPECT_TRUE(ask(bad_crc).empty());
    // Noise, then a silence, then a request: the silence ends the noise's frame.
    link.write_and_wait({0x55, 0xAA, 0x55}, 0.1);
    // The last request is answered only if the three noise bytes were closed off as a frame of
    // their own. Otherwise they would run into it and spoil its CRC.
    EXPECT_EQ(parse_temperature_response(ask(read(fn::kReadInput, ireg::INT_TEMP))), 25);

    std::vector<Handling> handled;
    for (const auto& frame : sim.received()) handled.push_back(frame.handling);
    // The noise is recorded as one BadCrc frame, not three, after the request to address 2 and the
    // damaged one.
    EXPECT_EQ(handled, (std::vector<Handling>{Handling::OtherAddress, Handling::BadCrc, Handling::BadCrc,
                                              Handling::Answered}));
    // The damaged request and the noise count as errors. The intact request for another address
    // does not.
    EXPECT_EQ(sim.input(ireg::MB_ERROR_CNT), 2);
}

class RealisticSimTest : public SimTest {
protected:
    // Uses the default device but swaps in realistic timing, so replies are delayed as on a real
    // serial line.
    RealisticSimTest() : SimTest({DeviceSettings{}, realistic_timing(), {}, {}}) {}
};

TEST_F(RealisticSimTest, ReplyTakesBothTransfersAndTheResponseDelay) {
    EXPECT_EQ(ask(read(fn::kReadInput, ireg::INT_TEMP)).size(), 7u);
    const auto frames = sim.frames();
    // The record holds both directions in order: the request is frame 0 and the reply frame 1.
    ASSERT_EQ(frames.size(), 2u);
    // 8 + 7 bytes of 10 bits at 9600 baud, and 5 ms: 20.6 ms at the least.
    EXPECT_GE(frames[1].time - frames[0].time, 20ms);
}

}  // namespace
}  // namespace ttr::sim
