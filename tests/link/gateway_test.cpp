// The link through Ethernet gateways: Modbus TCP (MBAP framing) and RTU over
// TCP, each against the simulator behind its TCP gateway, with the faults a
// field engineer meets (replies split over segments, idle sockets closed,
// gateway exceptions, broadcast, a gateway that refuses the connection).
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <mutex>

#include "device/session.h"
#include "device_simulator.h"
#include "link/frame_codec.h"
#include "link/serial_link.h"
#include "link/tcp_transport.h"
#include "modbus/registers.h"
#include "support/loopback.h"
#include "tcp_gateway.h"

namespace ttr {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kSlavePrefix = "📥 Получен ответ от slave: ";
const Bytes kReadTemp = create_modbus_command(1, fn::kReadInput, ireg::INT_TEMP, 1);
const Bytes kTempReply{0x01, 0x04, 0x02, 0x00, 0x19, 0x78, 0xFA};  // 25 °C

TEST(MbapFraming, RequestCarriesTransactionLengthAndUnitInPlaceOfTheCrc) {
    EXPECT_EQ(to_hex(mbap_wrap(kReadTemp, 0x1234)), "123400000006010400080001");
    FrameCodec codec(PortKind::ModbusTcp);
    EXPECT_EQ(to_hex(codec.wrap(kReadTemp)), "000100000006010400080001");
    EXPECT_EQ(to_hex(codec.wrap(kReadTemp)), "000200000006010400080001");
    FrameCodec rtu(PortKind::RtuOverTcp);
    EXPECT_EQ(rtu.wrap(kReadTemp), kReadTemp);
}

TEST(MbapFraming, ReplyIsTakenOnlyWhenItsHeaderAnswersTheRequest) {
    const Bytes request = mbap_wrap(kReadTemp, 7);
    struct Case {
        const char* name;
        const char* reply;
        const char* unit_and_pdu;  // of the RTU form; empty: refused by its header
    };
    const Case cases[] = {
        {"the answer", "0007000000050104020019", "0104020019"},
        {"another transaction", "0006000000050104020019", ""},
        {"protocol not Modbus", "0007000100050104020019", ""},
        {"length says more than came", "0007000000060104020019", ""},
        // What follows the frame is not part of it: a second frame in the
        // same read, or the rest of a shorter one that the check refuses.
        {"a second frame after the answer", "000700000005010402001900080000000301840B", "0104020019"},
        {"length says less than came", "000700000004010402001900", "01040200"},
        {"length says less than a header", "000700000001010402001900", ""},
        // Passed on in RTU form: the reply check refuses them as it would
        // on a serial line.
        {"another unit", "0007000000050204020019", "0204020019"},
        {"an exception", "00070000000301840B", "01840B"},
    };
    for (const auto& c : cases) {
        Bytes reply;
        for (std::size_t i = 0; c.reply[i]; i += 2) {
            reply.push_back(static_cast<std::uint8_t>(std::stoi(std::string(c.reply + i, 2), nullptr, 16)));
        }
        const auto rtu = mbap_unwrap(request, reply);
        if (std::string(c.unit_and_pdu).empty()) {
            EXPECT_FALSE(rtu) << c.name;
            continue;
        }
        ASSERT_TRUE(rtu) << c.name;
        // The CRC is the gateway's to drop and ours to add back.
        EXPECT_EQ(to_hex(Bytes(rtu->begin(), rtu->end() - 2)), c.unit_and_pdu) << c.name;
        EXPECT_TRUE(passes_crc_test(*rtu)) << c.name;
    }
    EXPECT_EQ(check_reply(kReadTemp, *mbap_unwrap(request, {0, 7, 0, 0, 0, 5, 2, 4, 2, 0, 0x19})).kind,
              ReplyKind::WrongAddress);
}

TEST(GatewayNames, MalformedNamesAreToldApart) {
    EXPECT_TRUE(gateway_name_error("tcp://plc.local").empty());
    EXPECT_EQ(parse_gateway("tcp://plc.local")->port, kModbusTcpPort);
    EXPECT_EQ(parse_gateway("tcp://[::1]:1502")->host, "::1");
    EXPECT_EQ(parse_gateway("rtuovertcp://10.0.0.5:4001")->port, 4001);
    for (const char* bad : {"rtuovertcp://10.0.0.5", "tcp://", "tcp://host:0", "tcp://host:70000", "tcp://[::1"}) {
        EXPECT_FALSE(gateway_name_error(bad).empty()) << bad;
        EXPECT_FALSE(parse_gateway(bad)) << bad;
    }
}

// The simulator behind a gateway of the kind under test.
// A late answer to an earlier request (a gateway answers a silent unit
// after its own time-out) heads the bytes of the next exchange: it is
// dropped, and the answer to this request is the one after it.
TEST(MbapFraming, LateAnswersToEarlierRequestsAreSkipped) {
    const Bytes request = mbap_wrap(kReadTemp, 7);
    const auto bytes = [](const std::string& hex) {
        Bytes b;
        for (std::size_t i = 0; i < hex.size(); i += 2) b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return b;
    };
    struct Case {
        const char* name;
        std::string reply;
        std::size_t stale;
        bool complete;
        const char* unit_and_pdu;  // of the RTU form; empty: none
    };
    const std::string late5 = "00050000000301840B", late6 = "00060000000301840B", own = "0007000000050104020019";
    const Case cases[] = {
        {"the answer alone", own, 0, true, "0104020019"},
        {"one late answer first", late6 + own, late6.size() / 2, true, "0104020019"},
        {"two late answers first", late5 + late6 + own, (late5.size() + late6.size()) / 2, true, "0104020019"},
        {"a late answer, ours still on its way", late6 + own.substr(0, 10), late6.size() / 2, false, ""},
        {"only a late answer", late6, late6.size() / 2, false, ""},
        {"a late answer not yet whole", late6.substr(0, 12), 0, false, ""},
    };
    FrameCodec codec(PortKind::ModbusTcp);
    for (const auto& c : cases) {
        const Bytes reply = bytes(c.reply);
        EXPECT_EQ(mbap_stale_length(request, reply), c.stale) << c.name;
        EXPECT_EQ(FrameCodec::complete(request, reply), c.complete) << c.name;
        const Bytes rtu = codec.unwrap(request, reply);
        EXPECT_EQ(rtu.empty() ? "" : to_hex(Bytes(rtu.begin(), rtu.end() - 2)), c.unit_and_pdu) << c.name;
    }
}

class GatewayTest : public ::testing::TestWithParam<PortKind> {
protected:
    explicit GatewayTest(std::chrono::milliseconds idle_close = 0ms) {
        sim::GatewayOptions options;
        options.kind = GetParam();
        options.idle_close = idle_close;
        gateway = std::make_unique<sim::TcpGateway>(device.port_path(), LineSettings{}, options);
    }
    void open(SerialLink::ReplyWait wait = SerialLink::ReplyWait::FrameEnd) {
        link.set_reply_wait(wait);
        link.open(gateway->url(), {});
    }
    Lines lines() {
        std::lock_guard lock(mutex);
        return logged;
    }
    bool mbap() const { return GetParam() == PortKind::ModbusTcp; }

    sim::DeviceSimulator device;
    std::unique_ptr<sim::TcpGateway> gateway;
    std::mutex mutex;  //!< guards logged
    Lines logged;
    SerialLink link{[this](const std::string& line) {
        std::lock_guard lock(mutex);
        logged.push_back(line);
    }};
};

TEST_P(GatewayTest, LogShowsTheFramesAsOnTheWireAndCallersGetRtuFrames) {
    open(SerialLink::ReplyWait::Fixed);
    EXPECT_EQ(link.exchange(kReadTemp, 0.3, kSlavePrefix), kTempReply);
    EXPECT_EQ(link.exchange(kReadTemp, 0.3, kSlavePrefix), kTempReply);
    const Lines expected = mbap() ? Lines{"📤 Отправлена команда: 000100000006010400080001",
                                          "📥 Получен ответ от slave: 0001000000050104020019",
                                          "📤 Отправлена команда: 000200000006010400080001",
                                          "📥 Получен ответ от slave: 0002000000050104020019"}
                                  : Lines{"📤 Отправлена команда: 010400080001B008",
                                          "📥 Получен ответ от slave: 010402001978FA",
                                          "📤 Отправлена команда: 010400080001B008",
                                          "📥 Получен ответ от slave: 010402001978FA"};
    EXPECT_EQ(lines(), expected);
}

TEST_P(GatewayTest, ReplySplitOverSegmentsIsPutBackTogether) {
    open();
    device.add_fault({sim::fault::Split{4, 80ms}});
    // The frame-end wait would end at the first segment if it took it for
    // the whole reply; the long bound shows it waited for the rest.
    EXPECT_EQ(link.exchange_quiet(kReadTemp, 5.0), kTempReply);
    EXPECT_EQ(link.exchange_quiet(kReadTemp, 5.0), kTempReply);
}

TEST_P(GatewayTest, BroadcastWaitsForNoReply) {
    open();
    // Bounded far above any exchange: a link that waited for an answer to a
    // broadcast would spend the whole two minutes.
    auto broadcast = std::async(std::launch::async, [&] {
        return link.exchange_quiet(create_modbus_command(0, fn::kWriteSingle, hreg::CMD, 1), 120.0);
    });
    ASSERT_EQ(broadcast.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(broadcast.get().empty());
    EXPECT_TRUE(device.wait_for(sim::Direction::Received, 1, 5s));
    EXPECT_EQ(device.received().front().bytes[0], 0);
    EXPECT_EQ(link.exchange_quiet(kReadTemp, 5.0), kTempReply);
}

TEST_P(GatewayTest, GatewayThatRefusesAfterTheModuleHungUpLosesTheLink) {
    open();
    EXPECT_EQ(link.exchange_quiet(kReadTemp, 5.0), kTempReply);
    device.hang_up();
    // The gateway notices at the next request and closes, then refuses.
    EXPECT_THROW(
        {
            for (int i = 0; i < 3; ++i) link.exchange_quiet(kReadTemp, 1.0);
        },
        LinkError);
    EXPECT_FALSE(link.is_open());
}

INSTANTIATE_TEST_SUITE_P(BothKinds, GatewayTest, ::testing::Values(PortKind::ModbusTcp, PortKind::RtuOverTcp),
                         [](const auto& info) { return info.param == PortKind::ModbusTcp ? "ModbusTcp" : "RtuOverTcp"; });

// A peer on a loopback port that does `serve` with each connection it
// takes: the gateways that misbehave.
class LoopbackPeer {
public:
    explicit LoopbackPeer(std::function<void(int client, const std::atomic<bool>& stop)> serve) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, serve = std::move(serve)] {
            for (;;) {
                const int client = ::accept(listener_, nullptr, nullptr);
                if (client < 0) return;
                serve(client, stop_);
                ::close(client);
            }
        });
    }
    ~LoopbackPeer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A gateway that takes the connection and closes it at once: the error
// names that, not the closed socket it leaves behind.
TEST(GatewayConnection, AGatewayThatClosesAtOnceIsNamed) {
    LoopbackPeer peer([](int, const std::atomic<bool>&) {});
    for (const std::string scheme : {"tcp://", "rtuovertcp://"}) {
        for (const auto wait : {SerialLink::ReplyWait::Fixed, SerialLink::ReplyWait::FrameEnd}) {
            SerialLink link;
            link.set_reply_wait(wait);
            link.open(scheme + "127.0.0.1:" + std::to_string(peer.port()), {});
            try {
                for (int i = 0; i < 3; ++i) link.exchange_quiet(kReadTemp, 0.3);
                ADD_FAILURE() << scheme << ": no error";
            } catch (const LinkError& e) {
                EXPECT_NE(std::string(e.what()).find("шлюз закрыл соединение"), std::string::npos)
                    << scheme << ": " << e.what();
            }
        }
    }
}

// A gateway that streams bytes without end (garbage, or a bus's foreign
// frames): one exchange keeps no more than a frame's worth and counts the
// rest, and no log line shows more than that, in either wait of the link.

TEST(GatewayStream, AStreamingGatewayCostsOneFrameAnExchange) {
    for (const std::string scheme : {"tcp://", "rtuovertcp://"}) {
        for (const auto wait : {SerialLink::ReplyWait::Fixed, SerialLink::ReplyWait::FrameEnd}) {
            const std::string name = scheme + (wait == SerialLink::ReplyWait::Fixed ? " fixed" : " frame end");
            LoopbackPeer peer([](int client, const std::atomic<bool>& stop) {
                const std::vector<std::uint8_t> chunk(64 * 1024, 0x55);
                while (!stop && ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
                }
            });
            std::mutex mutex;
            Lines logged;
            SerialLink link([&](const std::string& line) {
                std::lock_guard lock(mutex);
                logged.push_back(line);
            });
            std::vector<SerialLink::ExchangeRecord> records;
            link.set_observer([&](const SerialLink::ExchangeRecord& r) { records.push_back(r); });
            link.set_reply_wait(wait);
            link.open(scheme + "127.0.0.1:" + std::to_string(peer.port()), {});
            for (int i = 0; i < 2; ++i) link.exchange(kReadTemp, 0.3, kSlavePrefix);
            link.close();
            ASSERT_EQ(records.size(), 2u) << name;
            std::size_t seen = 0;
            for (const auto& r : records) {
                EXPECT_FALSE(r.check.ok()) << name;
                EXPECT_LE(r.received.size(), kMaxMbapFrame) << name;
                seen += r.received.size() + r.discarded + r.stale_dropped;
            }
            // Far more came than one frame, and it was all counted.
            EXPECT_GT(seen, 10 * kMaxMbapFrame) << name;
            std::lock_guard lock(mutex);
            bool says_more = false;
            for (const auto& line : logged) {
                EXPECT_LT(line.size(), 2 * kMaxMbapFrame + 100) << name;
                says_more = says_more || line.find("… (ещё байт: ") != std::string::npos;
            }
            EXPECT_TRUE(says_more) << name;
        }
    }
}

TEST(GatewayStream, ALogExcerptShowsAWholeFrameAndCountsTheRest) {
    EXPECT_EQ(hex_excerpt({0x01, 0x02}), "0102");
    EXPECT_EQ(hex_excerpt(Bytes(kMaxMbapFrame, 0xAB)), to_hex(Bytes(kMaxMbapFrame, 0xAB)));  // a frame shows whole
    EXPECT_EQ(hex_excerpt(Bytes(kMaxMbapFrame + 5, 0xAB), 10), to_hex(Bytes(kMaxMbapFrame, 0xAB)) + "… (ещё байт: 15)");
    EXPECT_EQ(hex_excerpt({0x01}, 7), "01… (ещё байт: 7)");
}

class IdleClosingGatewayTest : public GatewayTest {
protected:
    IdleClosingGatewayTest() : GatewayTest(150ms) {}
};

TEST_P(IdleClosingGatewayTest, ClosedIdleSocketIsReconnectedBeforeTheNextExchange) {
    open();
    EXPECT_EQ(link.exchange_quiet(kReadTemp, 5.0), kTempReply);
    ASSERT_TRUE(gateway->wait_closed(1, 10s));
    // The monitor must not take a dropped idle socket for a lost port.
    EXPECT_TRUE(link.is_open());
    EXPECT_EQ(link.exchange_quiet(kReadTemp, 5.0), kTempReply);
    EXPECT_EQ(gateway->accepted(), 2u);
    EXPECT_TRUE(lines().empty());  // transparent: nothing in the log
}

INSTANTIATE_TEST_SUITE_P(BothKinds, IdleClosingGatewayTest,
                         ::testing::Values(PortKind::ModbusTcp, PortKind::RtuOverTcp),
                         [](const auto& info) { return info.param == PortKind::ModbusTcp ? "ModbusTcp" : "RtuOverTcp"; });

TEST(GatewayConnection, RefusedConnectionSaysSoInRussian) {
    for (const std::string scheme : {"tcp://", "rtuovertcp://"}) {
        SerialLink link;
        try {
            link.open(scheme + "127.0.0.1:" + std::to_string(testing::free_loopback_port()), {});
            ADD_FAILURE() << scheme << " opened";
        } catch (const LinkError& e) {
            EXPECT_NE(std::string(e.what()).find("соединение отклонено"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(link.is_open());
    }
}

TEST(GatewayConnection, UnknownHostNameSaysSo) {
    SerialLink link;
    try {
        link.open("tcp://no-such-host.invalid", {});
        ADD_FAILURE() << "opened";
    } catch (const LinkError& e) {
        EXPECT_NE(std::string(e.what()).find("имя узла не найдено"), std::string::npos) << e.what();
    }
}

// The session's verdicts through a Modbus TCP gateway: its exceptions 0x0A
// and 0x0B say the unit behind it is absent or silent, not that it refused.
TEST(GatewaySession, GatewayExceptionsCountAsNoReply) {
    sim::DeviceSimulator device;
    sim::TcpGateway gateway(device.port_path(), LineSettings{}, {});
    device::Target target;
    target.port = gateway.url();
    target.line.timeout_s = 2;
    device::Session session(target);
    session.open();
    const auto& reg = *find_register("INT_TEMP");
    struct Case {
        std::optional<sim::Fault> fault;
        int code;
    };
    for (const Case& c : {Case{sim::fault::Exception{0x0A}, 0x0A}, Case{sim::fault::Silence{}, 0x0B},
                          Case{sim::fault::BadCrc{}, 0x0B}}) {
        device.clear_faults();
        device.add_fault({*c.fault});
        const auto r = session.read(reg);
        EXPECT_EQ(r.exchange.check.kind, ReplyKind::Exception);
        EXPECT_EQ(r.exchange.check.exception_code, c.code);
        EXPECT_EQ(r.exchange.outcome(), device::Outcome::NoReply);
    }
    device.clear_faults();
    device.add_fault({sim::fault::Exception{0x02}});
    EXPECT_EQ(session.read(reg).exchange.outcome(), device::Outcome::Refused);
}

// A gateway slower to give up on a silent unit than the master: its late
// 0x0B arrives during the next exchange, which drops it and still takes its
// own answer, and every exchange after keeps to its own.
TEST(GatewaySession, ALateGatewayAnswerDoesNotShiftTheNextOnes) {
    sim::DeviceSimulator device;
    sim::GatewayOptions options;
    options.reply_timeout = 400ms;
    sim::TcpGateway gateway(device.port_path(), LineSettings{}, options);
    SerialLink link;
    link.set_reply_wait(SerialLink::ReplyWait::FrameEnd);
    link.open(gateway.url(), {});
    device.add_fault({sim::fault::Silence{}, std::nullopt, std::nullopt, 0, 1});
    EXPECT_TRUE(link.exchange_quiet(kReadTemp, 0.1).empty());  // the master gave up first
    for (int i = 0; i < 3; ++i) EXPECT_EQ(link.exchange_quiet(kReadTemp, 3.0), kTempReply) << "exchange " << i;
}

}  // namespace
}  // namespace ttr
