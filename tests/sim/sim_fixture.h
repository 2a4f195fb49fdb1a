// A simulator and a link on its port, for the simulator's own tests.
#pragma once

#include <gtest/gtest.h>

#include "device_simulator.h"
#include "link/serial_link.h"
#include "link/serial_port.h"
#include "modbus/registers.h"

namespace ttr::sim {

class SimTest : public ::testing::Test {
protected:
    explicit SimTest(SimulatorOptions options = {}) : sim(std::move(options)) {}
    void SetUp() override { link.open(sim.port_path(), {}); }

    // One request and whatever came back within the wait.
    Bytes ask(const Bytes& request, double wait_s = 0.2) { return link.exchange_quiet(request, wait_s); }

    static Bytes read(int function, int reg, int count = 1, int address = 1) {
        return create_modbus_command(address, function, reg, count);
    }
    static Bytes write(int reg, int value, int address = 1) {
        return create_modbus_command(address, fn::kWriteSingle, reg, value);
    }

    DeviceSimulator sim;
    SerialLink link;
};

inline Bytes with_crc(Bytes frame) {
    const std::uint16_t crc = calculate_crc16(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

}  // namespace ttr::sim
