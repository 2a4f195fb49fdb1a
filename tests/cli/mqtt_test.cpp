// watch --mqtt against Debian's mosquitto broker started here, with
// mosquitto_sub as the subscriber: every pass under its barcode, the
// retained availability and the last will, Home Assistant's discovery
// configs, a broker restart that loses no pass, and the password kept out
// of sight.
#include <set>
#include <thread>

#include "cli_fixture.h"
#include "mqtt_broker.h"
#include "passes.h"
#include "watch_child.h"
#include "cli/out_mqtt.h"

namespace ttr::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPrefix = "ttr-test";
const std::string kState = std::string(kPrefix) + "/123456/state";
const std::string kAvailability = std::string(kPrefix) + "/123456/availability";
const std::string kBridge = std::string(kPrefix) + "/bridge/availability";

// The retained payload of a topic, as a subscriber that comes now gets it.
std::string retained(const Broker& broker, const std::string& topic) {
    auto args = broker.client_args();
    args.insert(args.end(), {"-t", topic, "-C", "1", "-W", "20"});
    Child later(args, "mosquitto_sub");
    EXPECT_EQ(later.wait(30s), 0) << later.err();
    std::string text = later.out();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// A file only its owner may read, as secrets are kept.
void write_private(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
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
    static Json interrupt(Child& child) { return testing::interrupt(child, "mqtt"); }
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
        EXPECT_EQ(c["availability"], Json::parse(R"([{"topic":"ttr-test/bridge/availability"},)"
                                                 R"({"topic":"ttr-test/123456/availability"}])"))
            << topic;
        EXPECT_EQ(c["availability_mode"], "all") << topic;
        EXPECT_EQ(c["expire_after"], 50) << topic;  // three passes of 13 reads at 0.5 s, and 30 s
        EXPECT_EQ(c["origin"]["name"], "ttr-cli") << topic;
        EXPECT_FALSE(c.contains("object_id")) << topic;
        EXPECT_EQ(c["device"]["identifiers"], Json::array({"ttr_123456"})) << topic;
        EXPECT_EQ(c["device"]["sw_version"], "2023-11-14T22:13:20Z") << topic;
        EXPECT_NE(c["value_template"].get<std::string>().find("value_json.registers."), std::string::npos);
    }
    EXPECT_EQ(configs[topics[3]]["unit_of_measurement"], "°C");
    EXPECT_EQ(configs[topics[3]]["default_entity_id"], "sensor.ttr_123456_temperature");
    EXPECT_EQ(configs[topics[0]]["default_entity_id"], "binary_sensor.ttr_123456_channel");
}

TEST_F(Mqtt, TheLastWillTakesTheBridgeOfflineWhenTheProcessIsKilled) {
    Broker broker;
    Subscriber sub(broker, {kBridge, kAvailability});
    auto cli = watch(broker);
    ASSERT_TRUE(wait_for([&] { return sub.payloads(kAvailability) == std::vector<std::string>{"online"}; }, 30s))
        << cli->err();
    EXPECT_EQ(sub.payloads(kBridge), std::vector<std::string>{"online"});
    cli->signal(SIGKILL);
    EXPECT_EQ(cli->wait(10s), 128 + SIGKILL);
    ASSERT_TRUE(wait_for([&] { return sub.payloads(kBridge).size() >= 2; }, 30s));
    EXPECT_EQ(sub.payloads(kBridge), (std::vector<std::string>{"online", "offline"}));
    // The will is retained as well.
    EXPECT_EQ(retained(broker, kBridge), "offline");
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
    BrokerOptions persistent;
    persistent.persistent = true;
    Broker broker(persistent);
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
    write_private(secret, password + "\n");
    BrokerOptions with_passwords;
    with_passwords.password_file = passwords;
    Broker broker(with_passwords);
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

// A bus of three: each module's passes, availability and discovery under its
// own barcode, also for one that was silent at the start (its passes wait
// for its barcode, in its own queue); the watch killed takes all offline.
TEST_F(Mqtt, ThreeModulesEachOnItsOwnTopicsAndAllOfflineWhenKilled) {
    sim::SimulatorOptions options;
    options.addresses = {3, 7, 12};
    sim = std::make_unique<sim::DeviceSimulator>(options);
    sim->add_fault(sim::parse_fault_rule("silence,addr=7"));
    Broker broker;
    Subscriber sub(broker, {std::string(kPrefix) + "/#", "ha-test/#"});
    // The three modules, a short wait for the silent one.
    auto cli = std::make_unique<Child>(std::vector<std::string>{
        "--port", sim->port_path(), "--json", "--timeout", "0.05", "--address", "3,7,12", "watch", "--interval",
        "0.05", "--mqtt", broker.url(), "--mqtt-topic", kPrefix, "--ha-discovery", "--ha-prefix", "ha-test"});
    const auto topic = [](int barcode, const char* leaf) {
        return std::string(kPrefix) + "/" + std::to_string(barcode) + "/" + leaf;
    };
    ASSERT_TRUE(wait_for([&] { return sub.payloads(topic(123458, "state")).size() >= 3; }, 30s)) << cli->err();
    EXPECT_TRUE(sub.payloads(topic(123457, "state")).empty());
    EXPECT_TRUE(sub.payloads(topic(123457, "availability")).empty());
    sim->clear_faults();
    // Back: its values as it gives them, under its own barcode (the pass it
    // came back in may still have failed its first reads).
    const auto temperature_seen = [&] {
        for (const auto& payload : sub.payloads(topic(123457, "state"))) {
            if (Json::parse(payload)["registers"]["INT_TEMP"].value("value", 0) == 26) return true;
        }
        return false;
    };
    ASSERT_TRUE(wait_for(temperature_seen, 30s)) << cli->err();
    cli->signal(SIGKILL);
    EXPECT_EQ(cli->wait(10s), 128 + SIGKILL);
    ASSERT_TRUE(wait_for([&] { return sub.payloads(kBridge).size() >= 2; }, 30s));
    EXPECT_EQ(sub.payloads(kBridge), (std::vector<std::string>{"online", "offline"}));

    const int addresses[] = {3, 7, 12};
    for (int m = 0; m < 3; ++m) {
        const int barcode = 123456 + m;
        const auto states = sub.payloads(topic(barcode, "state"));
        ASSERT_FALSE(states.empty()) << barcode;
        std::set<int> passes;
        for (const auto& payload : states) {
            const Json pass = Json::parse(payload);
            EXPECT_EQ(pass["address"], addresses[m]) << payload;
            EXPECT_EQ(pass["barcode"], barcode) << payload;
            passes.insert(pass["pass"].get<int>());
        }
        EXPECT_EQ(*passes.begin(), 1) << barcode;  // the silent module's too: held, not lost
        EXPECT_EQ(passes.size(), states.size()) << barcode;
        EXPECT_EQ(sub.payloads(topic(barcode, "availability")).front(), "online") << barcode;
        const auto config = sub.payloads("ha-test/sensor/ttr_" + std::to_string(barcode) + "/temperature/config");
        ASSERT_EQ(config.size(), 1u) << barcode;
        const Json c = Json::parse(config[0]);
        EXPECT_EQ(c["state_topic"], topic(barcode, "state"));
        EXPECT_EQ(c["availability"][1]["topic"], topic(barcode, "availability"));
        EXPECT_EQ(c["availability"][0]["topic"], kBridge);
    }
}

// A broker that refuses the client ends the watch with its own code and the
// broker's reason; the password stays unseen. One that others can read is
// refused before anything is sent.
TEST_F(Mqtt, ARefusedPasswordEndsTheWatchWithItsOwnCode) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string tag = std::to_string(::getpid());
    const std::string passwords = (dir / ("ttr-mqtt-refused-passwd-" + tag)).string();
    const std::string wrong = (dir / ("ttr-mqtt-wrong-" + tag)).string();
    Child make({"-c", "-b", passwords, "ttr", "right-" + tag}, "mosquitto_passwd");
    ASSERT_EQ(make.wait(10s), 0) << make.err();
    write_private(wrong, "wrong-" + tag + "\n");
    BrokerOptions with_passwords;
    with_passwords.password_file = passwords;
    Broker broker(with_passwords);

    for (const bool anonymous : {false, true}) {
        auto cli = watch(broker, anonymous ? std::vector<std::string>{} : std::vector<std::string>{"--mqtt-password-file", wrong},
                         anonymous ? "" : "ttr");
        ASSERT_EQ(cli->wait(30s), 6) << cli->err();
        const auto lines = json_lines(cli->out());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back()["exit_code"], 6);
        const std::string error = lines.back()["error"];
        EXPECT_NE(error.find("MQTT: брокер 127.0.0.1:" + std::to_string(broker.port()) + " не принял подключение"),
                  std::string::npos) << error;
        EXPECT_NE(error.find("Connection Refused"), std::string::npos) << error;
        EXPECT_EQ((cli->out() + cli->err()).find("wrong-" + tag), std::string::npos);
    }

    std::filesystem::permissions(wrong, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    sim->clear_frames();
    const CliRun r = at_sim({"watch", "--mqtt", broker.url("ttr"), "--mqtt-password-file", wrong});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("доступен всем пользователям"), std::string::npos) << r.err;
    EXPECT_TRUE(sim->received().empty());
    std::filesystem::remove(passwords);
    std::filesystem::remove(wrong);
}

// A CA, a broker certificate for 127.0.0.1 and a client certificate whose
// key has a pass phrase, made with openssl in a folder of their own.
class TestCa {
public:
    TestCa() {
        std::filesystem::create_directories(dir);
        for (const char* ca : {"ca", "other-ca"}) {
            openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     file(std::string(ca) + ".key"), "-out", file(std::string(ca) + ".crt"), "-days", "2", "-subj",
                     std::string("/CN=ttr-test-") + ca});
        }
        std::ofstream(file("server.ext")) << "subjectAltName=IP:127.0.0.1\n";
        sign("server", {"-nodes"}, "/CN=127.0.0.1", {"-extfile", file("server.ext")});
        write_private(file("client.pass"), "client-" + std::to_string(::getpid()) + "\n");
        sign("client", {"-passout", "file:" + file("client.pass")}, "/CN=ttr-client", {});
    }
    ~TestCa() { std::filesystem::remove_all(dir); }
    std::string file(const std::string& name) const { return (dir / name).string(); }

private:
    static void openssl(const std::vector<std::string>& args) {
        Child run(args, "openssl");
        ASSERT_EQ(run.wait(30s), 0) << run.err();
    }
    void sign(const std::string& name, std::vector<std::string> key_args, const std::string& subject,
              const std::vector<std::string>& extra) {
        std::vector<std::string> req{"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-keyout",
                                     file(name + ".key"), "-out", file(name + ".csr"), "-subj", subject};
        req.insert(req.end(), key_args.begin(), key_args.end());
        openssl(req);
        std::vector<std::string> x509{"x509", "-req", "-in", file(name + ".csr"), "-CA", file("ca.crt"), "-CAkey",
                                      file("ca.key"), "-CAcreateserial", "-out", file(name + ".crt"), "-days", "2"};
        x509.insert(x509.end(), extra.begin(), extra.end());
        openssl(x509);
        std::filesystem::permissions(file(name + ".key"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ttr-test-ca-" + std::to_string(::getpid()));
};

// mqtts:// against a broker of the plant's own CA: verified with
// --mqtt-cafile, with a client certificate where the broker asks for one (its
// key's pass phrase from a file); a broker the given CA did not sign ends the
// watch with the certificate problem named.
TEST_F(Mqtt, TlsWithThePlantsOwnCaAndAClientCertificate) {
    const TestCa ca;
    for (const bool client_certificate : {false, true}) {
        BrokerOptions tls_listener;
        tls_listener.tls_cafile = ca.file("ca.crt");
        tls_listener.tls_certfile = ca.file("server.crt");
        tls_listener.tls_keyfile = ca.file("server.key");
        tls_listener.require_certificate = client_certificate;
        Broker broker(tls_listener);
        std::vector<std::string> tls{"--mqtt-cafile", ca.file("ca.crt")};
        if (client_certificate) {
            tls.insert(tls.end(), {"--mqtt-cert", ca.file("client.crt"), "--mqtt-key", ca.file("client.key"),
                                   "--mqtt-key-pass-file", ca.file("client.pass")});
        }
        auto cli = watch(broker, tls);
        ASSERT_TRUE(wait_for([&] { return passes_printed(*cli) >= 5; }, 30s)) << cli->err();
        const Json summary = interrupt(*cli);
        EXPECT_GE(summary["delivered"].get<int>(), 1) << cli->err();
        EXPECT_EQ(cli->err().find("нет связи"), std::string::npos) << cli->err();

        // Signed by another CA; or no client certificate where one is asked.
        auto refused = watch(broker, client_certificate ? std::vector<std::string>{"--mqtt-cafile", ca.file("ca.crt")}
                                                        : std::vector<std::string>{"--mqtt-cafile", ca.file("other-ca.crt")});
        ASSERT_EQ(refused->wait(30s), 6) << refused->err();
        const std::string error = json_lines(refused->out()).back()["error"];
        EXPECT_NE(error.find("ошибка TLS"), std::string::npos) << error;
        EXPECT_NE(error.find(client_certificate ? "брокер требует сертификат клиента" : "сертификат брокера не проверен"),
                  std::string::npos) << error;
        if (!client_certificate) {
            EXPECT_NE(error.find("certificate verify failed"), std::string::npos) << error;
        }
    }
    // TLS files belong to mqtts:// only, and a certificate needs its key.
    sim->clear_frames();
    EXPECT_EQ(at_sim({"watch", "--mqtt", "mqtt://127.0.0.1", "--mqtt-cafile", ca.file("ca.crt")}).code, 2);
    EXPECT_EQ(at_sim({"watch", "--mqtt", "mqtts://127.0.0.1", "--mqtt-cert", ca.file("client.crt")}).code, 2);
    EXPECT_EQ(at_sim({"watch", "--mqtt", "mqtts://127.0.0.1", "--mqtt-cafile", ca.file("absent.crt")}).code, 2);
    EXPECT_TRUE(sim->received().empty());
}

// Ctrl-C ends the watch at once whatever the broker does: a listener whose
// accept queue is full (the TCP handshake never completes), one that
// accepts and never answers MQTT, one that never answers TLS.
TEST_F(Mqtt, CtrlCEndsTheWatchWhateverTheBrokerDoes) {
    const int full = ::socket(AF_INET, SOCK_STREAM, 0);
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    const auto listen_on = [](int fd, int backlog) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, backlog);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
        return static_cast<int>(ntohs(addr.sin_port));
    };
    const int full_port = listen_on(full, 0);
    const int silent_port = listen_on(silent, 16);
    // Fill the accept queue that is never read.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(full_port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    for (const std::string& url : {"mqtt://127.0.0.1:" + std::to_string(full_port),
                                  "mqtt://127.0.0.1:" + std::to_string(silent_port),
                                  "mqtts://127.0.0.1:" + std::to_string(silent_port)}) {
        Child cli({"--port", sim->port_path(), "--json", "watch", "--interval", "0.05", "--mqtt", url});
        ASSERT_TRUE(wait_for([&] { return passes_printed(cli) >= 5; }, 30s)) << cli.err();
        std::this_thread::sleep_for(1s);  // the connection attempt under way
        cli.signal(SIGINT);
        // Without a bound this took the kernel's two minutes of SYN retries.
        EXPECT_EQ(cli.wait(5s), 0) << url << "\n" << cli.err();
        const auto lines = json_lines(cli.err());
        ASSERT_FALSE(lines.empty()) << url;
        EXPECT_EQ(lines.back()["summary"]["mqtt"]["delivered"], 0) << url;
    }
    for (const int fd : fillers) ::close(fd);
    ::close(full);
    ::close(silent);
}

// Past the queue's bound the oldest passes go: one warning when dropping
// starts, one again in the next outage, and the count in the summary.
TEST_F(Mqtt, DroppingIsWarnedOncePerOutageAndCounted) {
    auto broker = std::make_unique<Broker>();
    broker->stop();
    std::ostringstream err;
    cli::MqttOptions options;
    options.url = broker->url();
    options.topic = kPrefix;
    options.queue_bound = 3;
    const auto sink = cli::make_mqtt_sink(options, err);
    const cli::Module module{"COM3", 1, 123456u, {}};
    int pass = 0;
    const auto feed = [&](int n) {
        for (int i = 0; i < n; ++i) {
            sink->pass(module, cli::Pass{"2024-05-01T12:00:00.000Z", ++pass, 0, {answered_read("INT_TEMP", 25)}});
        }
    };
    const auto warnings = [&] {
        const std::string text = err.str();
        int n = 0;
        for (std::size_t at = 0; (at = text.find("очередь полна", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    ASSERT_TRUE(wait_for([&] { feed(1); return err.str().find("нет связи") != std::string::npos; }, 30s)) << err.str();
    feed(10);
    EXPECT_EQ(warnings(), 1) << err.str();
    broker->start();
    ASSERT_TRUE(wait_for([&] { feed(1); return err.str().find("восстановлена") != std::string::npos; }, 60s)) << err.str();
    broker->stop();
    ASSERT_TRUE(wait_for([&] { feed(1); return warnings() == 2; }, 60s)) << err.str();
    feed(10);
    EXPECT_EQ(warnings(), 2) << err.str();
    Json summary;
    sink->finish(summary);
    EXPECT_GE(summary["mqtt"]["dropped"].get<int>(), 20);
    EXPECT_EQ(summary["mqtt"]["undelivered"], 3);
}

}  // namespace
}  // namespace ttr::testing
