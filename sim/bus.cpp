/*
 * Builds the modules of a simulated bus and, for each frame, either counts a bad CRC in every
 * module that hears it or gathers those at its address.
 */
#include "bus.h"

#include <algorithm>

namespace ttr::sim {

Bus::Bus(const DeviceSettings& settings, const std::vector<int>& addresses,
         const std::vector<DeviceSettings>& more) {
    modules_.reserve(std::max<std::size_t>(addresses.size(), 1) + more.size());
    if (addresses.empty()) {
        modules_.emplace_back(settings);
    }
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        DeviceSettings own = settings;
        own.address = addresses[i];
        modules_.emplace_back(own, static_cast<int>(i));
    }
    // The size is read before the module is added, so numbering continues: after two addresses the
    // first extra gets 2.
    for (const DeviceSettings& own : more) modules_.emplace_back(own, static_cast<int>(modules_.size()));
}

Bus::Delivery Bus::deliver(int address, bool crc_good, const Hears& hears) {
    Delivery d;
    for (Slave& module : modules_) {
        if (!hears(module.settings())) continue;
        d.heard = true;
        if (!crc_good) {
            module.count_crc_error();
        } else if (module.settings().address == address) {
            d.addressed.push_back(&module);
        }
    }
    return d;
}

}  // namespace ttr::sim
