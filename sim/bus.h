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
    // `addresses` empty: one module at settings.address. Then one more for
    // each of `more`, at its own address and line. Module i has its own
    // barcode and values (see Slave). An address given twice puts two
    // modules there, which answer together.
    Bus(const DeviceSettings& settings, const std::vector<int>& addresses,
        const std::vector<DeviceSettings>& more = {});

    std::size_t size() const { return modules_.size(); }
    Slave& at(std::size_t index) { return modules_.at(index); }
    const Slave& at(std::size_t index) const { return modules_.at(index); }

    // Whether a module at these settings hears the frame on the wire.
    using Hears = std::function<bool(const DeviceSettings&)>;

    struct Delivery {
        bool heard = false;         // some module was at the frame's line
        // The modules whose address the frame has, in bus order: more than
        // one answer together and their replies collide.
        std::vector<Slave*> addressed;
    };
    // Delivers a frame to every module that hears it: each counts a bad CRC;
    // with a good one, the modules at `address` (if any) are to answer.
    Delivery deliver(int address, bool crc_good, const Hears& hears);

private:
    std::vector<Slave> modules_;
};

}  // namespace ttr::sim
