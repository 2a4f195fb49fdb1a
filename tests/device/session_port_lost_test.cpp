// A port that goes away while the session waits for a reply (an adapter
// pulled out) is reported as unplugged on every platform. Runs on both
// builds: the port is a transport of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/session.h"
#include "modbus/registers.h"

namespace ttr::device {
namespace {

// Takes the request, then reads as gone and never answers.
class PulledOutPort final : public Transport {
public:
    void open(const std::string& path, const LineSettings& settings) override {
        path_ = path;
        settings_ = settings;
        open_ = true;
    }
    void close() override { open_ = false; }
    bool is_open() const override { return open_; }
    void write_all(const Bytes&, Clock::time_point) override { open_ = false; }
    std::size_t bytes_waiting() override { return 0; }
    Bytes read_exact(std::size_t) override { return {}; }
    bool wait_readable(std::chrono::milliseconds) override { return false; }
    void discard_buffers() override {}
    bool drain(Clock::time_point) override { return false; }
    std::string describe() const override { return path_; }
    const LineSettings& settings() const override { return settings_; }

private:
    bool open_ = false;
    std::string path_;
    LineSettings settings_;
};

TEST(SessionPortLost, SilenceOnAVanishedPortIsTheDeviceUnplugged) {
    Target target;
    target.port = "COM3";
    Session session(target, [](const std::string&) { return std::make_unique<PulledOutPort>(); });
    session.open();
    try {
        session.read(*find_register("INT_TEMP"));
        FAIL() << "no LinkError";
    } catch (const LinkError& e) {
        const std::string text = e.what();
        EXPECT_EQ(e.cause(), PortCause::Unplugged);
        EXPECT_EQ(text.rfind("устройство отключено (", 0), 0u) << text;
        EXPECT_EQ(text.find("занят"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace ttr::device
