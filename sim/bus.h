// The modules on one multi-drop RS-485 bus, without any I/O: every module
// at the line settings of a frame hears it, only the one at its address
// answers. Where the bytes come from (a pseudo-terminal, a socket) is the
// caller's. Not thread-safe; DeviceSimulator guards it.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "slave.h"

namespace ttr::sim {

class Bus {
public:
    // A module per address, in order, all at the line of `settings`;
    // `addresses` empty: one module at settings.address. Module i has its
    // own barcode and values (see Slave).
    Bus(const DeviceSettings& settings, const std::vector<int>& addresses);

    std::size_t size() const { return modules_.size(); }
    Slave& at(std::size_t index) { return modules_.at(index); }
    const Slave& at(std::size_t index) const { return modules_.at(index); }

    // Whether a module at these settings hears the frame on the wire.
    using Hears = std::function<bool(const DeviceSettings&)>;

    struct Delivery {
        bool heard = false;         // some module was at the frame's line
        Slave* addressed = nullptr; // the one whose address the frame has
    };
    // Delivers a frame to every module that hears it: each counts a bad CRC;
    // with a good one, the module at `address` (if any) is to answer.
    Delivery deliver(int address, bool crc_good, const Hears& hears);

private:
    std::vector<Slave> modules_;
};

}  // namespace ttr::sim
