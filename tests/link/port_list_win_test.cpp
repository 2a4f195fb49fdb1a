// The registry's port list on Windows. The test run maps COM ports to the
// Linux simulator and names one in TTR_TEST_COM_PORT.
#include "link/port_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace ttr {
namespace {

std::size_t com_number(const std::string& name) { return std::stoul(name.substr(3)); }

TEST(RegistryPortList, ComPortsOnceInNumberOrder) {
    const auto listed = list_serial_ports();
    ASSERT_TRUE(listed.has_value());
    std::vector<std::string> names;
    for (const auto& port : *listed) names.push_back(port.path);
    for (std::size_t i = 1; i < names.size(); ++i) {
        EXPECT_LT(com_number(names[i - 1]), com_number(names[i])) << names[i - 1] << " " << names[i];
    }
    if (const char* mapped = std::getenv("TTR_TEST_COM_PORT")) {
        EXPECT_EQ(std::count(names.begin(), names.end(), mapped), 1) << mapped;
    }
}

// Wine maps the COM port to a pseudo-terminal, which no USB device stands
// behind; the device set must be walked without harm all the same.
TEST(RegistryPortList, AComPortWithoutAUsbAdapterHasNoAdapterIdentity) {
    if (const char* mapped = std::getenv("TTR_TEST_COM_PORT")) {
        const std::string identity = adapter_identity(mapped);
        EXPECT_TRUE(identity.empty() || identity.rfind("usb ", 0) == 0) << identity;
    }
    EXPECT_EQ(adapter_identity("COM250"), "");
    EXPECT_EQ(adapter_identity(""), "");
}

}  // namespace
}  // namespace ttr
