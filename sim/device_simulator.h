// A simulated relay module on a pseudo-terminal, for tests and demos; or
// several modules on one multi-drop bus there, each at its own address.
//
// The simulator opens a pseudo-terminal pair and answers Modbus RTU requests
// (functions 3, 4, 6) on its side from a thread of its own; the tool opens
// port_path() like any serial port. It keeps the device's register map, its
// address and line settings, answers only at its own baud rate and stop bits
// (read from the terminal's settings, which are the ones the tool set; the
// pseudo-terminal driver clears the parity bit, so parity cannot be checked),
// can add realistic transfer times, plays faults on demand and records every
// frame it received and sent.
//
// Every member function may be called from any thread.
//
//   ttr::sim::DeviceSimulator sim;                 // address 1, 9600 8N1, instant
//   ttr::SerialLink link;
//   link.open(sim.port_path(), {});
//   sim.add_fault({ttr::sim::fault::Late{600ms}, std::nullopt, ttr::hreg::INPUT});
//   ... link.exchange(...) ...
//   EXPECT_EQ(sim.received().size(), 2u);
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "faults.h"
#include "slave.h"

namespace ttr::sim {

// The time a frame takes and the device's own delay before answering.
struct Timing {
    bool transfer_time = false;                 // each byte takes its bit time at the baud rate
    std::chrono::microseconds response_delay{0};  // from the end of a request to its reply
};
// Instant: tests want speed. Realistic: what ttr-sim does by default.
inline Timing instant_timing() { return {}; }
inline Timing realistic_timing() { return {true, std::chrono::milliseconds(5)}; }

enum class Direction { Received, Sent };

// What the simulator did with a received frame (sent frames: Answered).
enum class Handling {
    Answered,      // a reply went out (possibly spoiled by a fault, or an exception)
    Silenced,      // a silence fault
    Malformed,     // a known function with a wrong length: noise, no reply
    OtherAddress,  // for no module on the bus (address 0 included)
    Collided,      // several modules at the address answered at once
    WrongLine,     // the port's baud rate or stop bits are not the device's
    BadCrc,
    HungUp,        // a hang-up fault closed the port instead
    Babbling,      // a babble fault: no reply, noise from then on
};
std::string to_string(Handling handling);

struct Frame {
    Direction direction;
    std::chrono::steady_clock::time_point time;  // received: first byte read; sent: just before its last byte was written
    Bytes bytes;
    Handling handling = Handling::Answered;
};

struct SimulatorOptions {
    DeviceSettings settings;
    Timing timing = instant_timing();
    std::vector<FaultRule> faults;
    // Called on the simulator's thread for every frame, after it is recorded.
    std::function<void(const Frame&)> on_frame;
    // Several modules on the bus: their addresses, module 0 first, all at
    // the line of `settings`. Empty: one module at settings.address. An
    // address given twice puts two modules there: both answer, and their
    // replies collide on the line (collision.h).
    std::vector<int> addresses{};
    // Further modules, each at its own address and line, after those: a
    // module fresh from the factory (DeviceSettings{}: address 1, 9600 8N1)
    // put on a bus that runs already.
    std::vector<DeviceSettings> more_modules{};
};

class DeviceSimulator {
public:
    // Opens the pseudo-terminal and starts answering. Throws std::system_error.
    explicit DeviceSimulator(SimulatorOptions options = {});
    ~DeviceSimulator();  // stops and closes
    DeviceSimulator(const DeviceSimulator&) = delete;
    DeviceSimulator& operator=(const DeviceSimulator&) = delete;

    // The slave side's path, e.g. "/dev/pts/3".
    const std::string& port_path() const;

    // How many modules are on the bus; `module` below counts from 0, in the
    // order of SimulatorOptions::addresses (std::out_of_range past them).
    std::size_t module_count() const;

    // The address and line settings in use (registers 0 to 3 once applied).
    DeviceSettings settings(std::size_t module = 0) const;

    // Registers by number (see modbus/registers.h); std::out_of_range outside
    // the map. Setting holding registers 0 to 3 changes the settings at once.
    int holding(int reg, std::size_t module = 0) const;
    int input(int reg, std::size_t module = 0) const;
    void set_holding(int reg, int value, std::size_t module = 0);  // the low 16 bits are kept
    void set_input(int reg, int value, std::size_t module = 0);

    void set_timing(const Timing& timing);

    // Rules are tried in the order added; of the rules that are due for a
    // request, the first one hits. They hold for every module on the bus
    // unless a rule names one address; a hang-up or a babble is the whole
    // bus's.
    void add_fault(FaultRule rule);
    // Removes the rules and ends a babble under way.
    void clear_faults();

    // Ends a babble under way: once this returns, no more noise goes out.
    void stop_babbling();
    // Bytes of noise sent by babble faults so far.
    std::size_t babbled() const;

    // Closes the simulator's side now, as a hang-up fault does, and returns
    // once it is closed. The tool's port then reads as not open.
    void hang_up();
    bool hung_up() const;

    // The record, in time order, and its two halves.
    std::vector<Frame> frames() const;
    std::vector<Frame> received() const;
    std::vector<Frame> sent() const;
    void clear_frames();
    // Waits until the record holds at least `count` frames of `direction`.
    bool wait_for(Direction direction, std::size_t count, std::chrono::milliseconds timeout) const;

    // Ends the thread; the port stays as it is until destruction. Idempotent.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ttr::sim
