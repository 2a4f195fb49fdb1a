// A master on the simulated bus that polls its modules as a PLC does: a list
// of reads and writes, one after the other at an interval, each reply waited
// for up to a time-out and checked. What it sends and what it receives goes
// to a tap as well (tap.h), and its own record of every transaction is the
// reference a listener's account is held against. The faults it meets are
// the modules' (a late one, damaged replies: DeviceSimulator's faults) and
// its own list's (a request to an address where no module is).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "link/line_settings.h"
#include "modbus/modbus.h"

namespace ttr::sim {

class Tap;

struct MasterStep {
    int address = 1;
    int function = 4;  // 3, 4 or 6
    int reg = 0;
    int count = 1;     // registers of a read, the value of a write
};

// "4:7:8", "4:7:8:4" (a read of four), "6:7:7=1" (a write): function,
// address, register and count or value; steps separated by commas. Throws
// std::invalid_argument.
std::vector<MasterStep> parse_master_steps(const std::string& text);

struct MasterOptions {
    std::string port;  // the bus: DeviceSimulator::port_path()
    LineSettings line{9600, Parity::None, StopBits::One, 0.2};  // timeout_s: the wait for each reply
    std::vector<MasterStep> steps;
    std::chrono::milliseconds interval{20};  // from the end of one transaction to the next request
    Tap* tap = nullptr;
};

struct MasterRecord {
    Bytes request;
    Bytes reply;  // everything that came within the time-out
    ReplyCheck check;
    std::chrono::steady_clock::time_point sent;  // the request written
};

// The record line of ttr-sim --record: one JSON object, e.g.
// {"address":7,"function":4,"register":8,"count":1,"outcome":"answered",
//  "cause":"value","request_hex":"...","reply_hex":"..."}.
std::string record_json(const MasterRecord& record);
// "answered", "exception", "no_reply" or "damaged": the listener's words.
std::string record_outcome(const MasterRecord& record);

class Master {
public:
    // Opens the port and starts polling. Throws LinkError.
    explicit Master(MasterOptions options);
    ~Master();  // stops
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    // Ends the polling after the transaction under way. Idempotent.
    void stop();
    std::vector<MasterRecord> records() const;
    std::size_t transactions() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ttr::sim
