// watch --mqtt against Debian's mosquitto broker started here, with
// mosquitto_sub as the subscriber: every pass under its barcode, the
// retained availability and the last will, Home Assistant's discovery
// configs, a broker restart that loses no pass, and the password kept out
// of sight.
#include <set>

#include "cli_fixture.h"
#include "mqtt_broker.h"
#include "cli/out_mqtt.h"

namespace ttr::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPrefix = "ttr-test";
const std::string kState = std::string(kPrefix) + "/123456/state";
const std::string kAvailability = std::string(kPrefix) + "/123456/availability";

std::vector<Json> json_lines(const std::string& text) {
    std::vector<Json> list;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '{' && line.back() == '}') list.push_back(Json::parse(line));
    }
    return list;
}

std::set<int> passes_in(const std::vector<std::string>& payloads) {
    std::set<int> passes;
    for (const auto& p : payloads) passes.insert(Json::parse(p)["pass"].get<int>());
    return passes;
}

class Mqtt : public CliTest {
protected:
    std::unique_ptr<Child> watch(const Broker& broker, std::vector<std::string> extra = {}, const std::string& user = {}) {
        std::vector<std::string> args{"--port", sim->port_path(), "--json", "watch", "--interval", "0.05",
                                      "--mqtt", broker.url(user), "--mqtt-topic", kPrefix};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<Child>(args);
    }
    static int passes_printed(const Child& child) { return static_cast<int>(json_lines(child.out()).size()); }
    // Ctrl-C, the exit code and the summary's "mqtt" object.
    static Json interrupt(Child& child) {
        child.signal(SIGINT);
        EXPECT_EQ(child.wait(30s), 0) << child.err();
        const auto lines = json_lines(child.err());
        return lines.empty() ? Json() : lines.back()["summary"]["mqtt"];
    }
};

TEST_F(Mqtt, EveryPassUnderItsBarcodeWithAvailabilityAndDiscovery) {
    Broker broker;
    Subscriber sub(broker, {std::string(kPrefix) + "/#", "homeassistant/#"});
    auto cli = watch(broker, {"--ha-discovery"});
    ASSERT_TRUE(wait_for([&] { return sub.payloads(kState).size() >= 5; }, 30s)) << cli->err();
    const Json summary = interrupt(*cli);

    // The payload is the pass object printed, with the address and barcode.
    const auto printed = json_lines(cli->out());
    ASSERT_TRUE(wait_for([&] { return sub.payloads(kState).size() >= printed.size(); }, 20s));
    const auto states = sub.payloads(kState);
    ASSERT_EQ(states.size(), printed.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        Json expected = printed[i];
        expected["address"] = 1;
        expected["barcode"] = 123456;
        EXPECT_EQ(Json::parse(states[i]), expected);
    }
    EXPECT_EQ(summary, (Json{{"delivered", printed.size()}, {"dropped", 0}, {"undelivered", 0}}));
    ASSERT_TRUE(wait_for([&] { return sub.payloads(kAvailability).size() >= 2; }, 20s));
    EXPECT_EQ(sub.payloads(kAvailability), (std::vector<std::string>{"online", "offline"}));

    // Retained: a subscriber that comes later gets the availability and the
    // four configs at once.
    Child later(
        [&] {
            auto args = broker.client_args();
            args.insert(args.end(), {"-v", "-t", kAvailability, "-t", "homeassistant/#", "-C", "5", "-W", "20"});
            return args;
        }(),
        "mosquitto_sub");
    ASSERT_EQ(later.wait(30s), 0) << later.err();
    std::map<std::string, Json> configs;
    std::istringstream in(later.out());
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        if (line.substr(0, space) == kAvailability) {
            EXPECT_EQ(line.substr(space + 1), "offline");
        } else {
            configs[line.substr(0, space)] = Json::parse(line.substr(space + 1));
        }
    }
    const std::vector<std::string> topics{
        "homeassistant/binary_sensor/ttr_123456/channel/config",
        "homeassistant/sensor/ttr_123456/modbus_errors/config",
        "homeassistant/sensor/ttr_123456/supply_voltage/config",
        "homeassistant/sensor/ttr_123456/temperature/config",
    };
    ASSERT_EQ(configs.size(), topics.size()) << later.out();
    for (const auto& topic : topics) {
        const Json& c = configs[topic];
        EXPECT_EQ(c["state_topic"], kState) << topic;
        EXPECT_EQ(c["availability_topic"], kAvailability) << topic;
        EXPECT_EQ(c["device"]["identifiers"], Json::array({"ttr_123456"})) << topic;
        EXPECT_EQ(c["device"]["sw_version"], "2023-11-14T22:13:20Z") << topic;
        EXPECT_NE(c["value_template"].get<std::string>().find("value_json.registers."), std::string::npos);
    }
    EXPECT_EQ(configs[topics[3]]["unit_of_measurement"], "°C");
}

TEST_F(Mqtt, TheLastWillSaysOfflineWhenTheProcessIsKilled) {
    Broker broker;
    Subscriber sub(broker, {kAvailability});
    auto cli = watch(broker);
    ASSERT_TRUE(wait_for([&] { return sub.payloads(kAvailability) == std::vector<std::string>{"online"}; }, 30s))
        << cli->err();
    cli->signal(SIGKILL);
    EXPECT_EQ(cli->wait(10s), 128 + SIGKILL);
    ASSERT_TRUE(wait_for([&] { return sub.payloads(kAvailability).size() >= 2; }, 30s));
    EXPECT_EQ(sub.payloads(kAvailability), (std::vector<std::string>{"online", "offline"}));
    // The will is retained as well.
    auto args = broker.client_args();
    args.insert(args.end(), {"-t", kAvailability, "-C", "1", "-W", "20"});
    Child later(args, "mosquitto_sub");
    ASSERT_EQ(later.wait(30s), 0) << later.err();
    EXPECT_EQ(later.out(), "offline\n");
}

TEST_F(Mqtt, AvailabilityFollowsTheModule) {
    Broker broker;
    Subscriber sub(broker, {kAvailability});
    auto cli = watch(broker, {"--timeout", "0.05"});
    const auto seen = [&](std::vector<std::string> expected) {
        return wait_for([&] { return sub.payloads(kAvailability) == expected; }, 30s);
    };
    ASSERT_TRUE(seen({"online"})) << cli->err();
    sim->add_fault({sim::fault::Silence{}});
    ASSERT_TRUE(seen({"online", "offline"})) << cli->err();
    sim->clear_faults();
    ASSERT_TRUE(seen({"online", "offline", "online"})) << cli->err();
    interrupt(*cli);
}

TEST_F(Mqtt, ABrokerRestartLosesNoPass) {
    Broker broker(BrokerOptions{true, {}});
    // A lasting session: the broker keeps its subscription and queues for it
    // across the restart.
    Subscriber sub(broker, {kState}, {"-c", "-i", "ttr-test-subscriber"});
    auto cli = watch(broker);
    ASSERT_TRUE(wait_for([&] { return sub.payloads(kState).size() >= 3; }, 30s)) << cli->err();

    broker.stop();
    ASSERT_TRUE(wait_for([&] { return cli->err().find("⚠️ MQTT: нет связи с брокером") != std::string::npos; }, 30s))
        << cli->err();
    const int at_loss = passes_printed(*cli);
    ASSERT_TRUE(wait_for([&] { return passes_printed(*cli) >= at_loss + 5; }, 30s));
    broker.start();
    ASSERT_TRUE(wait_for([&] { return cli->err().find("✅ MQTT: связь с брокером") != std::string::npos; }, 60s))
        << cli->err();
    const int at_return = passes_printed(*cli);
    ASSERT_TRUE(wait_for([&] { return passes_printed(*cli) >= at_return + 3; }, 30s));
    const Json summary = interrupt(*cli);

    const int passes = passes_printed(*cli);
    EXPECT_EQ(summary["dropped"], 0);
    EXPECT_EQ(summary["undelivered"], 0);
    std::set<int> all;
    for (int i = 1; i <= passes; ++i) all.insert(i);
    EXPECT_TRUE(wait_for([&] { return passes_in(sub.payloads(kState)) == all; }, 30s))
        << passes << " passes, seen " << sub.payloads(kState).size() << "\n" << cli->err();
}

TEST_F(Mqtt, APasswordFromAFileOrTheEnvironmentIsNeverShown) {
    const std::string password = "s3cret-" + std::to_string(::getpid());
    const auto dir = std::filesystem::temp_directory_path();
    const std::string passwords = (dir / ("ttr-mqtt-passwd-" + std::to_string(::getpid()))).string();
    const std::string secret = (dir / ("ttr-mqtt-secret-" + std::to_string(::getpid()))).string();
    Child make({"-c", "-b", passwords, "ttr", password}, "mosquitto_passwd");
    ASSERT_EQ(make.wait(10s), 0) << make.err();
    std::ofstream(secret) << password << "\n";
    Broker broker(BrokerOptions{false, passwords});
    Subscriber sub(broker, {kState}, {}, {"-u", "ttr", "-P", password});

    for (const bool from_file : {true, false}) {
        if (!from_file) ::setenv(cli::mqtt::kPasswordVariable, password.c_str(), 1);
        auto cli = watch(broker, from_file ? std::vector<std::string>{"--mqtt-password-file", secret}
                                           : std::vector<std::string>{},
                         "ttr");
        if (!from_file) ::unsetenv(cli::mqtt::kPasswordVariable);
        const std::size_t before = sub.payloads(kState).size();
        EXPECT_TRUE(wait_for([&] { return sub.payloads(kState).size() >= before + 2; }, 30s)) << cli->err();
        interrupt(*cli);
        EXPECT_EQ((cli->out() + cli->err()).find(password), std::string::npos) << from_file;
    }
    std::filesystem::remove(passwords);
    std::filesystem::remove(secret);
}

TEST_F(Mqtt, TheBrokersAddressAsTyped) {
    const struct {
        const char* url;
        bool tls;
        const char* user;
        const char* host;
        int port;
    } good[] = {
        {"mqtt://broker", false, "", "broker", 1883},
        {"mqtt://plant@10.0.0.5:1884", false, "plant", "10.0.0.5", 1884},
        {"mqtts://broker.local", true, "", "broker.local", 8883},
        {"mqtt://[::1]:1885/", false, "", "::1", 1885},
    };
    for (const auto& c : good) {
        cli::MqttOptions options;
        options.url = c.url;
        const cli::mqtt::Broker b = cli::mqtt::broker_of(options);
        EXPECT_EQ(b.tls, c.tls) << c.url;
        EXPECT_EQ(b.user, c.user) << c.url;
        EXPECT_EQ(b.host, c.host) << c.url;
        EXPECT_EQ(b.port, c.port) << c.url;
    }
    for (const char* url : {"http://broker", "mqtt://", "mqtt://broker:0", "mqtt://broker:x", "mqtt://@broker",
                            "mqtt://broker/topic"}) {
        const CliRun r = at_sim({"watch", "--mqtt", url});
        EXPECT_EQ(r.code, 2) << url;
        EXPECT_TRUE(sim->received().empty()) << url;  // refused before anything is sent
    }
    // A password on the command line is refused, and not repeated.
    const CliRun r = at_sim({"watch", "--mqtt", "mqtt://ttr:hunter2@broker"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("пароль в командной строке не принимается"), std::string::npos) << r.err;
    EXPECT_EQ((r.out + r.err).find("hunter2"), std::string::npos) << r.err;
    EXPECT_EQ(at_sim({"watch", "--ha-discovery"}).code, 2);
}

}  // namespace
}  // namespace ttr::testing
