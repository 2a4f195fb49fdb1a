// Debian's influxd (InfluxDB 1.x) started by a test on free loopback ports
// with a data folder of its own, and the influx shell to ask it back: the
// parts a plant runs, nothing that happens to be on the machine.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "child_process.h"
#include "mqtt_broker.h"

namespace ttr::testing {

class InfluxServer {
public:
    // `auth`: the HTTP API asks for a user (an admin "ttr" with `password`).
    explicit InfluxServer(const std::string& password = {}) : password_(password) {
        dir_ = std::filesystem::temp_directory_path() / ("ttr-influxd-" + std::to_string(::getpid()) + "-" +
                                                         std::to_string(++count_));
        std::filesystem::create_directories(dir_);
        port_ = free_loopback_port();
        rpc_port_ = free_loopback_port();
        std::ofstream conf(dir_ / "influxd.conf");
        conf << "reporting-disabled = true\nbind-address = \"127.0.0.1:" << rpc_port_ << "\"\n"
             << "[meta]\n  dir = \"" << (dir_ / "meta").string() << "\"\n"
             << "[data]\n  dir = \"" << (dir_ / "data").string() << "\"\n  wal-dir = \"" << (dir_ / "wal").string()
             << "\"\n"
             << "[http]\n  bind-address = \"127.0.0.1:" << port_ << "\"\n  log-enabled = false\n"
             << "  auth-enabled = " << (password_.empty() ? "false" : "true") << "\n"
             << "[monitor]\n  store-enabled = false\n";
        conf.close();
        start();
        if (!password_.empty()) query("CREATE USER ttr WITH PASSWORD '" + password_ + "' WITH ALL PRIVILEGES", "", false);
        query("CREATE DATABASE ttr");
    }
    ~InfluxServer() {
        stop();
        std::filesystem::remove_all(dir_);
    }
    void start() {
        process_ = std::make_unique<Child>(std::vector<std::string>{"-config", (dir_ / "influxd.conf").string()}, "influxd");
        if (!wait_for([this] { return accepts_connections(port_); }, std::chrono::seconds(30))) {
            throw std::runtime_error("influxd did not start: " + process_->err());
        }
    }
    void stop() {
        if (!process_) return;
        process_->signal(SIGTERM);
        process_->wait(std::chrono::seconds(30));
        process_.reset();
    }
    int port() const { return port_; }
    std::string write_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/write?db=ttr"; }

    // `influx -execute` in JSON; its results, or throws with its error.
    nlohmann::json query(const std::string& statement, const std::string& database = "ttr", bool login = true) const {
        std::vector<std::string> args{"-host", "127.0.0.1", "-port", std::to_string(port_), "-format", "json",
                                      "-execute", statement};
        if (!database.empty()) args.insert(args.end(), {"-database", database});
        if (login && !password_.empty()) args.insert(args.end(), {"-username", "ttr", "-password", password_});
        Child shell(args, "influx");
        if (shell.wait(std::chrono::seconds(30)) != 0) throw std::runtime_error("influx: " + shell.err() + shell.out());
        const std::string out = shell.out();
        return out.empty() ? nlohmann::json() : nlohmann::json::parse(out);
    }
    // The rows of a SELECT as (column -> value) objects.
    std::vector<nlohmann::json> rows(const std::string& statement) const {
        std::vector<nlohmann::json> list;
        const nlohmann::json r = query(statement);
        for (const auto& result : r.value("results", nlohmann::json::array())) {
            for (const auto& series : result.value("series", nlohmann::json::array())) {
                for (const auto& values : series["values"]) {
                    nlohmann::json row = series.value("tags", nlohmann::json::object());
                    for (std::size_t i = 0; i < series["columns"].size(); ++i) row[series["columns"][i].get<std::string>()] = values[i];
                    list.push_back(row);
                }
            }
        }
        return list;
    }

private:
    static inline int count_ = 0;
    std::string password_;
    std::filesystem::path dir_;
    int port_ = 0, rpc_port_ = 0;
    std::unique_ptr<Child> process_;
};

}  // namespace ttr::testing
