/*
 * Checks how the offered port list is built from a platform listing, fallback COM names and extra
 * ports. The fixture swaps in a fake lister, so most cases don't depend on the machine's hardware.
 * The last two tests look at real ports instead and can only check the form of whatever is
 * present.
 */
#include "link/ports.h"

#include "link/port_list.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ttr {
namespace {

using Names = std::vector<std::string>;

class PortList : public ::testing::Test {
protected:
    // The lister and the extra ports outlive a test object, so both are reset here; otherwise one
    // test's fakes would leak into the next.
    void TearDown() override {
        set_port_lister({});
        set_extra_ports({});
    }
    // An empty list means nothing was found, nullopt that no listing could be had; they lead to
    // three and five fallback names.
    static void list(std::optional<Names> names) {
        set_port_lister([names] { return names; });
    }
};

TEST_F(PortList, PlatformOrderOrTheFallBacks) {
    const struct {
        std::optional<Names> listed;
        Names offered;
    } cases[] = {
        {Names{"/dev/ttyUSB1", "/dev/ttyS0", "/dev/ttyUSB0"}, {"/dev/ttyUSB1", "/dev/ttyS0", "/dev/ttyUSB0"}},
        {Names{}, {"COM1", "COM2", "COM3"}},
        {std::nullopt, {"COM1", "COM2", "COM3", "COM4", "COM5"}},
    };
    for (const auto& c : cases) {
        list(c.listed);
        EXPECT_EQ(get_available_ports(), c.offered);
    }
}

TEST_F(PortList, ExtraPortsJoinEveryListOnce) {
    set_extra_ports({"/dev/pts/3", "/dev/ttyS0", "/dev/pts/3"});
    EXPECT_EQ(extra_ports(), (Names{"/dev/pts/3", "/dev/ttyS0"}));

    list(Names{"/dev/ttyS0"});
    // /dev/ttyS0 is already listed, so only /dev/pts/3 is appended.
    EXPECT_EQ(get_available_ports(), (Names{"/dev/ttyS0", "/dev/pts/3"}));
    list(Names{});
    EXPECT_EQ(get_available_ports(), (Names{"COM1", "COM2", "COM3", "/dev/pts/3", "/dev/ttyS0"}));
    list(std::nullopt);
    // Five fallback names plus two distinct extras.
    EXPECT_EQ(get_available_ports().size(), 7u);
}

TEST_F(PortList, PlatformNamesAreOpenablePaths) {
    // Qt's bare names ("ttyS0") cannot be opened; the list offers device paths.
    for (const auto& name : get_available_ports()) {
        if (name.rfind("COM", 0) == 0) continue;  // the fall-back when none is present
        EXPECT_EQ(name.front(), '/') << name;
    }
}

TEST(PlatformPortList, DeviceNodesOnceWithTheirByIdNames) {
    const auto listed = list_serial_ports();
    ASSERT_TRUE(listed.has_value());
    std::vector<std::string> paths;
    for (const auto& port : *listed) {
        EXPECT_EQ(port.path.rfind("/dev/tty", 0), 0u) << port.path;
        if (!port.by_id.empty()) {
            EXPECT_EQ(port.by_id.rfind("/dev/serial/by-id/", 0), 0u) << port.by_id;
        }
        EXPECT_EQ(std::count(paths.begin(), paths.end(), port.path), 0) << port.path;
        paths.push_back(port.path);
    }
}

}  // namespace
}  // namespace ttr
