// Debian's mosquitto broker started by a test on a free loopback port, and
// mosquitto_sub as the subscriber: the parts a plant runs, nothing that
// happens to be on the machine. Failures to start throw (the benches use it
// too).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "child_process.h"
#include "../support/loopback.h"
#include "wait_for.h"

namespace ttr::testing {

inline bool accepts_connections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

struct BrokerOptions {
    bool persistent = false;    // keeps sessions and queued messages across a restart
    std::string password_file;  // empty: anonymous clients
    // A TLS listener with this certificate and key (PEM files), clients
    // verified against `tls_cafile` when they must show a certificate.
    std::string tls_cafile, tls_certfile, tls_keyfile;
    bool require_certificate = false;
};

class Broker {
public:
    Broker() : Broker(BrokerOptions()) {}
    explicit Broker(BrokerOptions options) : options_(std::move(options)) {
        dir_ = std::filesystem::temp_directory_path() /
               ("ttr-mosquitto-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
        std::filesystem::create_directories(dir_);
        port_ = free_loopback_port();
        write_config();
        start();
    }
    void write_config() const {
        std::ofstream conf(dir_ / "mosquitto.conf");
        conf << "listener " << port_ << " 127.0.0.1\n";
        if (!options_.tls_certfile.empty()) {
            conf << "cafile " << options_.tls_cafile << "\ncertfile " << options_.tls_certfile << "\nkeyfile "
                 << options_.tls_keyfile << "\nrequire_certificate " << (options_.require_certificate ? "true" : "false")
                 << "\n";
        }
        conf << (options_.password_file.empty() ? "allow_anonymous true\n"
                                                : "allow_anonymous false\npassword_file " + options_.password_file + "\n");
        if (options_.persistent) conf << "persistence true\npersistence_location " << dir_.string() << "/\n";
        // As root it would drop to the mosquitto user, who cannot write here.
        if (::geteuid() == 0) conf << "user root\n";
    }
    ~Broker() {
        stop();
        std::filesystem::remove_all(dir_);
    }
    void start() {
        process_ = std::make_unique<Child>(std::vector<std::string>{"-c", (dir_ / "mosquitto.conf").string()}, "mosquitto");
        if (!wait_for([this] { return accepts_connections(port_); }, std::chrono::seconds(20))) {
            throw std::runtime_error("mosquitto did not start: " + process_->err());
        }
    }
    // SIGTERM: a clean stop that saves the persistent state.
    void stop() {
        if (!process_) return;
        process_->signal(SIGTERM);
        process_->wait(std::chrono::seconds(20));
        process_.reset();
    }
    int port() const { return port_; }
    std::string url(const std::string& user = {}) const {
        return (options_.tls_certfile.empty() ? "mqtt://" : "mqtts://") + (user.empty() ? "" : user + "@") +
               "127.0.0.1:" + std::to_string(port_);
    }
    std::vector<std::string> client_args() const { return {"-h", "127.0.0.1", "-p", std::to_string(port_)}; }

private:
    static inline int count_ = 0;
    BrokerOptions options_;
    std::filesystem::path dir_;
    int port_ = 0;
    std::unique_ptr<Child> process_;
};

// mosquitto_sub printing "topic payload" a line, at QoS 1.
class Subscriber {
public:
    // `session`: mosquitto_sub's own options; `auth`: its and the probe's.
    Subscriber(const Broker& broker, const std::vector<std::string>& topics, const std::vector<std::string>& session = {},
               const std::vector<std::string>& auth = {}) {
        std::vector<std::string> args = broker.client_args();
        args.insert(args.end(), {"-v", "-q", "1", "-t", kProbe});
        for (const auto& t : topics) args.insert(args.end(), {"-t", t});
        args.insert(args.end(), session.begin(), session.end());
        args.insert(args.end(), auth.begin(), auth.end());
        process_ = std::make_unique<Child>(args, "mosquitto_sub");
        // Subscribed once a probe published after it comes through.
        const bool ready = wait_for(
            [&] {
                std::vector<std::string> pub = broker.client_args();
                pub.insert(pub.end(), {"-t", kProbe, "-m", "probe"});
                pub.insert(pub.end(), auth.begin(), auth.end());
                Child probe(pub, "mosquitto_pub");
                probe.wait(std::chrono::seconds(10));
                return process_->out().find(std::string(kProbe) + " probe") != std::string::npos;
            },
            std::chrono::seconds(20));
        if (!ready) throw std::runtime_error("mosquitto_sub did not subscribe: " + process_->err());
    }
    // (topic, payload) of every message so far but the probes.
    std::vector<std::pair<std::string, std::string>> messages() const {
        std::vector<std::pair<std::string, std::string>> list;
        std::string text = process_->out();
        text.erase(text.rfind('\n') + 1);  // a line still being written is not one yet
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            const auto space = line.find(' ');
            if (space == std::string::npos || line.compare(0, space, kProbe) == 0) continue;
            list.emplace_back(line.substr(0, space), line.substr(space + 1));
        }
        return list;
    }
    std::vector<std::string> payloads(const std::string& topic) const {
        std::vector<std::string> list;
        for (auto& [t, p] : messages()) {
            if (t == topic) list.push_back(p);
        }
        return list;
    }

private:
    static constexpr const char* kProbe = "ttr-test-probe";
    std::unique_ptr<Child> process_;
};

}  // namespace ttr::testing
