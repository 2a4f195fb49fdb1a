#include "bus.h"

namespace ttr::sim {

Bus::Bus(const DeviceSettings& settings, const std::vector<int>& addresses) {
    if (addresses.empty()) {
        modules_.emplace_back(settings);
        return;
    }
    modules_.reserve(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        DeviceSettings own = settings;
        own.address = addresses[i];
        modules_.emplace_back(own, static_cast<int>(i));
    }
}

Bus::Delivery Bus::deliver(int address, bool crc_good, const Hears& hears) {
    Delivery d;
    for (Slave& module : modules_) {
        if (!hears(module.settings())) continue;
        d.heard = true;
        if (!crc_good) {
            module.count_crc_error();
        } else if (!d.addressed && module.settings().address == address) {
            d.addressed = &module;
        }
    }
    return d;
}

}  // namespace ttr::sim
