// A line that stops taking bytes (a stalled USB adapter; here a
// pseudo-terminal whose other side is held open and never read): the write
// gives up at its deadline, the exchange fails with the cause, the port reads
// as lost and disconnecting completes.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "link/serial_link.h"
#include "link/serial_port.h"
#include "modbus/modbus.h"

namespace ttr {
namespace {

using namespace std::chrono_literals;

// Generous: the bound is a frame's time plus kWriteMargin; a loaded machine
// may add much more, a hang never ends.
constexpr auto kGenerous = 60s;

class StalledLine : public ::testing::Test {
protected:
    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        path_ = name;
        termios tio{};
        ::tcgetattr(slave_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
    }
    void TearDown() override {
        unblock();
        ::close(slave_);
        ::close(master_);
    }
    // Writes through the test's own descriptor until the terminal takes no
    // more: its buffers are moved along by the kernel a moment later, so a
    // full one shows only as no progress for a while.
    void fill() {
        ::fcntl(slave_, F_SETFL, ::fcntl(slave_, F_GETFL) | O_NONBLOCK);
        const Bytes junk(4096, 0x55);
        std::size_t total = 0;
        for (int idle = 0; idle < 10;) {
            const ssize_t n = ::write(slave_, junk.data(), junk.size());
            if (n > 0) {
                total += static_cast<std::size_t>(n);
                idle = 0;
                continue;
            }
            ++idle;
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_GT(total, 0u);
    }
    // Reads the other side, so that a write that never gave up ends after all.
    void unblock() {
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        unsigned char buffer[4096];
        while (::read(master_, buffer, sizeof buffer) > 0) {
        }
    }
    // Waits for `done`; on a hang, reads the other side to let the test end.
    template <typename T>
    bool finishes(std::future<T>& done) {
        if (done.wait_for(kGenerous) == std::future_status::ready) return true;
        while (done.wait_for(10ms) != std::future_status::ready) unblock();
        return false;
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

const Bytes kRequest = create_modbus_command(1, 4, 8, 1);

TEST_F(StalledLine, PortWriteGivesUpAtItsDeadlineAndReadsAsLost) {
    SerialPort port;
    port.open(path_, {});
    fill();
    auto write = std::async(std::launch::async, [&] {
        try {
            port.write_all(kRequest);
        } catch (const LinkError& e) {
            return std::make_pair(e.cause(), std::string(e.what()));
        }
        return std::make_pair(PortCause::Other, std::string("(no LinkError)"));
    });
    ASSERT_TRUE(finishes(write)) << "the write never gave up";
    const auto [cause, text] = write.get();
    EXPECT_EQ(cause, PortCause::Stalled);
    EXPECT_EQ(text.rfind("порт не передаёт данные", 0), 0u) << text;
    EXPECT_FALSE(port.is_open());
    // Lost stays lost: nothing more goes out on it until it is opened again.
    EXPECT_THROW(port.write_all(kRequest), LinkError);
    port.close();
    EXPECT_NO_THROW(port.open(path_, {}));
    EXPECT_TRUE(port.is_open());
}

// The exchange holds the link lock while it writes; "ОТКЛЮЧИТЬ" (close)
// waits for that lock and must get it once the write has given up.
TEST_F(StalledLine, ExchangeFailsAndDisconnectingCompletes) {
    // A stale byte makes the exchange log under the lock, just before it
    // writes: then the disconnect below surely waits behind the write.
    std::promise<void> locked;
    SerialLink link([&locked](const std::string& line) {
        if (line.rfind("🗑️", 0) == 0) locked.set_value();
    });
    link.open(path_, {});
    fill();
    const unsigned char stale = 0x42;
    ASSERT_EQ(::write(master_, &stale, 1), 1);
    const auto give_up = std::chrono::steady_clock::now() + kGenerous;
    while (link.bytes_waiting() == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(link.bytes_waiting(), 1u);
    auto exchange = std::async(std::launch::async, [&] {
        try {
            link.exchange(kRequest, 0.1, "📥 ");
        } catch (const LinkError& e) {
            return e.cause();
        }
        return PortCause::Other;
    });
    auto under_lock = locked.get_future();
    ASSERT_EQ(under_lock.wait_for(kGenerous), std::future_status::ready);
    auto disconnect = std::async(std::launch::async, [&] { link.close(); });
    ASSERT_TRUE(finishes(exchange)) << "the exchange never gave up";
    EXPECT_EQ(exchange.get(), PortCause::Stalled);
    ASSERT_TRUE(finishes(disconnect)) << "disconnecting never completed";
    EXPECT_FALSE(link.is_open());
}

}  // namespace
}  // namespace ttr
