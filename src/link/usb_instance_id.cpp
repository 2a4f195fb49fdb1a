// Windows names a device by its instance id; this reads the adapter's
// identity out of one. Plain text work, so it is built and tested on every
// platform.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "link/port_list.h"

namespace ttr {

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

// The four hex digits after `tag` ("VID_") in `id`, lower case as Linux
// writes them, or empty.
std::string hex4_after(const std::string& id, std::string_view tag) {
    const auto at = id.find(tag);
    if (at == std::string::npos || at + tag.size() + 4 > id.size()) return {};
    std::string digits = id.substr(at + tag.size(), 4);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c); })) return {};
    std::transform(digits.begin(), digits.end(), digits.begin(), [](unsigned char c) { return std::tolower(c); });
    return digits;
}

}  // namespace

std::string adapter_from_instance_id(std::string_view instance_id) {
    // USB\VID_vvvv&PID_pppp\<instance>: the USB device itself. An interface
    // of a composite device (&MI_nn) or a vendor's bus (FTDIBUS\...) is not:
    // its parent is.
    const std::string id = upper(instance_id);
    const auto first = id.find('\\');
    const auto last = id.rfind('\\');
    if (id.compare(0, 4, "USB\\") != 0 || first != 3 || last == first || last + 1 == id.size()) return {};
    const std::string hardware = id.substr(first + 1, last - first - 1);
    if (hardware.find("&MI_") != std::string::npos) return {};
    const std::string vendor = hex4_after(hardware, "VID_");
    const std::string product = hex4_after(hardware, "PID_");
    if (vendor.empty() || product.empty()) return {};
    // The instance is the serial number as the device gave it; an adapter
    // without one gets an instance that Windows makes from where it is
    // plugged in, and those always hold a '&'.
    const std::string_view instance = instance_id.substr(last + 1);
    const bool made_by_windows = instance.find('&') != std::string_view::npos;
    return "usb " + vendor + ":" + product + (made_by_windows ? " port " : " serial ") + std::string(instance);
}

}  // namespace ttr
