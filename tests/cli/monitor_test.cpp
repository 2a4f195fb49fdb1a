// ttr-cli monitor on the tap of the simulator's master: every transaction
// the master made, shown as its own record has it, nothing more; and not a
// byte sent.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>

#include "child_process.h"
#include "cli/cli.h"
#include "device/monitor_listen.h"
#include "device_simulator.h"
#include "link/serial_port.h"
#include "master.h"
#include "modbus/registers.h"
#include "support/loopback.h"
#include "tap.h"
#include "wait_for.h"

namespace {

using namespace std::chrono_literals;
using namespace ttr;
using Json = nlohmann::ordered_json;

// A stream that another thread may write while this one reads it.
class SharedBuffer : public std::streambuf {
public:
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return 0;
        std::lock_guard lock(mutex_);
        text_.push_back(static_cast<char>(c));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// ttr-cli run in-process on a thread of its own until stop() stands for Ctrl-C.
class CliThread {
public:
    explicit CliThread(std::vector<std::string> args) {
        io_.interrupted = [this] { return stop_.load(); };
        thread_ = std::thread([this, args = std::move(args)] { code_ = cli::run(args, io_); });
    }
    ~CliThread() { stop(); }
    // Its exit code.
    int stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return code_;
    }
    std::string out() const { return out_buffer_.text(); }
    std::string err() const { return err_buffer_.text(); }

private:
    SharedBuffer out_buffer_, err_buffer_;
    std::ostream out_{&out_buffer_}, err_{&err_buffer_};
    cli::Io io_{out_, err_};
    std::atomic<bool> stop_{false};
    int code_ = -1;
    std::thread thread_;
};

std::vector<Json> json_lines(const std::string& text) {
    std::vector<Json> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.push_back(Json::parse(line));
    }
    return out;
}

// Seconds of polling: short in the ordinary suite, ten minutes for
// scripts/monitor-check.sh.
int check_seconds() {
    const char* text = std::getenv("TTR_MONITOR_CHECK_S");
    const int s = text ? std::atoi(text) : 0;
    return s > 0 ? s : 8;
}

TEST(Monitor, ShowsEveryTransactionOfTheMasterAsItsRecordHasIt) {
    sim::SimulatorOptions options;
    options.settings.baudrate = 115200;
    options.addresses = {1, 3, 5};
    options.timing = sim::realistic_timing();
    options.faults = {
        {sim::fault::Late{60ms}, std::nullopt, std::nullopt, 0, -1, 5},                  // a late module
        {sim::fault::BadCrc{}, fn::kReadInput, ireg::VCC_MV, 0, -1, 3},                  // damaged replies
        {sim::fault::Cut{4}, fn::kReadInput, ireg::INT_TEMP_ON, 0, -1, 3},               // and cut ones
    };
    sim::DeviceSimulator bus(options);
    sim::TapOptions tap_options;
    tap_options.seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    sim::Tap tap(tap_options);

    CliThread monitor({"monitor", "--port", tap.port_path(), "--baud", "115200", "--json", "--hex"});

    sim::MasterOptions master_options;
    master_options.port = bus.port_path();
    master_options.line = {115200, Parity::None, StopBits::One, 0.3};  // well past the late module's 60 ms
    master_options.steps = sim::parse_master_steps(
        "4:1:8,4:1:8:5,6:1:7=1,3:1:7,6:1:7=0,3:1:4:4,4:3:11,4:3:8,4:3:10,4:9:8,4:5:8,3:1:100,6:5:6=1");
    master_options.interval = 2ms;
    master_options.tap = &tap;
    {
        sim::Master master(master_options);
        std::this_thread::sleep_for(std::chrono::seconds(check_seconds()));
        master.stop();
        const auto records = master.records();
        ASSERT_TRUE(tap.wait_delivered(5s));
        // Every transaction shown: then nothing more can come but what the
        // monitor would invent, which the count below catches.
        const auto lines = [&monitor] {
            const std::string out = monitor.out();
            return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
        };
        EXPECT_TRUE(ttr::testing::wait_for([&] { return lines() >= records.size(); }, 30s));
        const int code = monitor.stop();
        const auto shown = json_lines(monitor.out());
        ASSERT_EQ(code, 0) << monitor.err();
        ASSERT_GT(records.size(), 100u);
        ASSERT_EQ(shown.size(), records.size()) << monitor.err();
        std::size_t damaged_bytes = 0;
        std::map<std::string, int> outcomes;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const auto& r = records[i];
            const Json& s = shown[i];
            const std::string outcome = sim::record_outcome(r);
            ++outcomes[outcome];
            ASSERT_EQ(s["request_hex"], to_hex(r.request)) << "transaction " << i << ": " << s.dump();
            ASSERT_EQ(s["outcome"], outcome) << "transaction " << i << ": " << s.dump();
            if (outcome == "no_reply") {
                EXPECT_TRUE(s["reply_hex"].is_null()) << s.dump();
            } else {
                EXPECT_EQ(s["reply_hex"], to_hex(r.reply)) << "transaction " << i << ": " << s.dump();
            }
            if (outcome == "damaged") {
                damaged_bytes += r.reply.size();
                EXPECT_EQ(s["cause"], r.check.kind == ReplyKind::BadCrc ? "bad_crc" : "too_short") << s.dump();
            }
        }
        // Each fault of the run was met, and nothing was left unframed but the damaged replies.
        for (const char* o : {"answered", "exception", "no_reply", "damaged"}) EXPECT_GT(outcomes[o], 0) << o;
        std::string err_text = monitor.err();
        err_text.pop_back();  // the summary is the last line
        const auto summary = Json::parse(err_text.substr(err_text.rfind('\n') + 1))["summary"];
        EXPECT_EQ(summary["unframed_bytes"], damaged_bytes);
        EXPECT_EQ(tap.heard_back(), 0u);
        std::printf("checked %zu transactions over %d s: answered %d, exception %d, no reply %d, damaged %d\n",
                    records.size(), check_seconds(), outcomes["answered"], outcomes["exception"], outcomes["no_reply"],
                    outcomes["damaged"]);
    }
}

TEST(Monitor, CsvRowsForTheModulesAsked) {
    sim::Tap tap;
    Bytes stream;
    const auto add = [&stream](Bytes b) { stream.insert(stream.end(), b.begin(), b.end()); };
    for (int address : {3, 7}) {
        add(create_modbus_command(address, 4, ireg::INT_TEMP, 1));
        Bytes reply{static_cast<std::uint8_t>(address), 4, 2, 0, 41};
        append_crc(reply);
        add(reply);
    }
    tap.put(stream);

    CliThread monitor({"monitor", "--port", tap.port_path(), "--address", "7", "--csv"});
    // Module 7's row comes after module 3's transaction, which is left out.
    ASSERT_TRUE(ttr::testing::wait_for([&] { return monitor.out().find(",7,4,") != std::string::npos; }, 20s))
        << monitor.out();
    EXPECT_EQ(monitor.stop(), 0) << monitor.err();
    const std::string text = monitor.out();
    ASSERT_EQ(text.rfind("\xEF\xBB\xBF\xD0\x92", 0), 0u) << text;  // the byte-order mark, then "Время"
    std::vector<std::string> rows;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "a line without CR LF: " << text.substr(at);
        rows.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(rows.size(), 2u) << text;
    EXPECT_NE(rows[1].find(",7,4,8,INT_TEMP,1,,answered,41,INT_TEMP = 41 °C,"), std::string::npos) << rows[1];
    EXPECT_NE(monitor.err().find("Модуль 7: запросов 1, ответов 1, сбоев 0"), std::string::npos) << monitor.err();
    EXPECT_EQ(monitor.err().find("Модуль 3"), std::string::npos) << monitor.err();
}

// A transparent serial server copies the line: socat in front of the tap.
TEST(Monitor, ListensThroughATransparentSerialServer) {
    sim::Tap tap;
    const int port = ttr::testing::free_loopback_port();
    ttr::testing::Child socat({"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                               "FILE:" + tap.port_path() + ",rawer,b115200"},
                              "socat");
    ASSERT_TRUE(ttr::testing::wait_for([port] { return ttr::testing::listening(port); }, 20s)) << socat.err();
    CliThread monitor({"monitor", "--port", "rtuovertcp://127.0.0.1:" + std::to_string(port), "--json"});
    // Connected once socat has opened the tap's terminal for it.
    ASSERT_TRUE(ttr::testing::wait_for([&] { return monitor.err().find("Слушаю") != std::string::npos; }, 20s))
        << monitor.err();
    Bytes reply{7, 4, 2, 0, 41};
    append_crc(reply);
    tap.put(create_modbus_command(7, 4, ireg::INT_TEMP, 1));
    tap.put(reply);
    ASSERT_TRUE(ttr::testing::wait_for([&] { return monitor.out().find('\n') != std::string::npos; }, 20s))
        << monitor.err();
    EXPECT_EQ(monitor.stop(), 0) << monitor.err();
    const auto shown = json_lines(monitor.out());
    ASSERT_EQ(shown.size(), 1u) << monitor.out();
    EXPECT_EQ(shown[0]["outcome"], "answered");
    EXPECT_EQ(shown[0]["values"][0]["text"], "41 °C");
    EXPECT_EQ(tap.heard_back(), 0u);
}

// An adapter pulled out: the summary still comes, then the port's failure.
TEST(Monitor, APortLostEndsWithTheSummaryAndExitCode4) {
    auto tap = std::make_unique<sim::Tap>();
    CliThread monitor({"monitor", "--port", tap->port_path()});
    ASSERT_TRUE(ttr::testing::wait_for([&] { return monitor.err().find("Слушаю") != std::string::npos; }, 20s))
        << monitor.err();
    Bytes reply{7, 4, 2, 0, 41};
    append_crc(reply);
    tap->put(create_modbus_command(7, 4, ireg::INT_TEMP, 1));
    tap->put(reply);
    ASSERT_TRUE(ttr::testing::wait_for([&] { return monitor.out().find("INT_TEMP = 41 °C") != std::string::npos; }, 20s));
    tap.reset();  // the other side of the terminal goes away
    ASSERT_TRUE(ttr::testing::wait_for([&] { return monitor.err().find("порт потерян") != std::string::npos; }, 20s))
        << monitor.err();
    EXPECT_EQ(monitor.stop(), cli::kExitPort);
    EXPECT_NE(monitor.err().find("Модуль 7: запросов 1, ответов 1"), std::string::npos) << monitor.err();
}

TEST(Monitor, RefusesAModbusTcpGateway) {
    std::ostringstream out, err;
    cli::Io io(out, err);
    EXPECT_EQ(cli::run({"monitor", "--port", "tcp://127.0.0.1:1502"}, io), cli::kExitUsage);
    EXPECT_NE(err.str().find("шлюз Modbus TCP"), std::string::npos) << err.str();
}

// The port the monitor opens refuses to send, and its loop never tries: a
// transport that fails the test on any write sees only reads.
class ReadOnlyGuard : public Transport {
public:
    explicit ReadOnlyGuard(Bytes bytes) : bytes_(std::move(bytes)) {}
    void open(const std::string&, const LineSettings&) override {}
    void close() override {}
    bool is_open() const override { return true; }
    void write_all(const Bytes&, Clock::time_point) override { ADD_FAILURE() << "the monitor wrote"; }
    std::size_t bytes_waiting() override { return bytes_.size() - at_; }
    Bytes read_exact(std::size_t n) override {
        n = std::min(n, std::size_t{3});  // a few at a time, as chunks
        Bytes out(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return out;
    }
    bool wait_readable(std::chrono::milliseconds) override { return at_ < bytes_.size(); }
    void discard_buffers() override { ADD_FAILURE() << "the monitor discarded the line's bytes"; }
    bool drain(Clock::time_point) override {
        ADD_FAILURE() << "the monitor drained";
        return false;
    }
    std::string describe() const override { return "guard"; }
    const LineSettings& settings() const override { return line_; }
    bool done() const { return at_ == bytes_.size(); }

private:
    Bytes bytes_;
    std::size_t at_ = 0;
    LineSettings line_;
};

TEST(Monitor, ListensWithoutWriting) {
    Bytes stream = create_modbus_command(7, 4, ireg::INT_TEMP, 1);
    Bytes reply{7, 4, 2, 0, 41};
    append_crc(reply);
    stream.insert(stream.end(), reply.begin(), reply.end());
    ReadOnlyGuard guard(stream);
    std::vector<device::monitor::Transaction> got;
    device::monitor::Decoder decoder({}, [&](device::monitor::Transaction&& t) { got.push_back(std::move(t)); });
    device::monitor::listen(guard, decoder, [&] { return guard.done(); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].values(), std::vector<int>{41});
}

TEST(Monitor, ItsSerialPortRefusesToSend) {
    sim::Tap tap;
    auto port = device::monitor::open_listener(tap.port_path(), {115200, Parity::None, StopBits::One, 0.1});
    EXPECT_THROW(port->write_all(Bytes{1, 2, 3}, Transport::Clock::now() + 1s), LinkError);
    auto* serial = dynamic_cast<SerialPort*>(port.get());
    ASSERT_NE(serial, nullptr);
    EXPECT_TRUE(serial->read_only());
    port.reset();
    EXPECT_EQ(tap.heard_back(), 0u);
}

}  // namespace
