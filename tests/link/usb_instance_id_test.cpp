// The adapter's identity read out of a Windows device instance id: the same
// text as Linux gives from sysfs, so that the reconnect wait compares alike.
#include <gtest/gtest.h>

#include <string>

#include "link/port_list.h"

namespace ttr {
namespace {

TEST(AdapterFromInstanceId, AUsbDeviceIsItsVendorProductAndSerialOrPort) {
    const struct {
        const char* id;
        const char* identity;
    } cases[] = {
        // An FTDI adapter with its serial number, and its port on FTDI's own
        // bus, whose parent is that USB device.
        {"USB\\VID_0403&PID_6001\\A50285BI", "usb 0403:6001 serial A50285BI"},
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", ""},
        // A CH340 has no serial number: Windows makes the instance from where
        // it is plugged in.
        {"USB\\VID_1A86&PID_7523\\5&2B5F5B2&0&2", "usb 1a86:7523 port 5&2B5F5B2&0&2"},
        {"usb\\vid_1a86&pid_7523&rev_0264\\5&2b5f5b2&0&2", "usb 1a86:7523 port 5&2b5f5b2&0&2"},
        // A CDC interface of a composite device: its parent tells.
        {"USB\\VID_2341&PID_8036&MI_00\\6&3A1E42D&0&0000", ""},
        // A board's own port, a Bluetooth link, a virtual one.
        {"ACPI\\PNP0501\\1", ""},
        {"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&1E3C7A1&0&000000000000_00000003", ""},
        {"ROOT\\PORTS\\0000", ""},
        // Not an instance id at all.
        {"", ""},
        {"USB\\VID_0403&PID_6001\\", ""},
        {"USB\\VID_04&PID_6001\\A1", ""},
        {"USB\\VID_XYZW&PID_6001\\A1", ""},
        {"USB\\A1", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(adapter_from_instance_id(c.id), c.identity) << c.id;
}

}  // namespace
}  // namespace ttr
