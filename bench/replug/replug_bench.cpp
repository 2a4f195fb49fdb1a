// The adapter put back: the time from the port's return (a new
// pseudo-terminal behind the same symlink, as udev's by-id name) to the
// first read of a polling pass at the device, with the simulator's 9600-baud
// transfer times and 5 ms response delay:
//  * the window (offscreen): polling on, the link lost, the port back; the
//    reconnection runs the identification with its fixed waits (about 2 s),
//    then polling starts again;
//  * ttr-cli watch --reconnect (in-process): the port back, reopened, the
//    barcode checked, the next pass.
// A plain program, run by hand; see README.md.
#include <QApplication>
#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/device_manager_app.h"
#include "cli/cli.h"
#include "connection/replug.h"
#include "device_simulator.h"
#include "link/ports.h"
#include "modbus/registers.h"
#include "support/stats.h"
#include "ui/dialogs.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRounds = 5;

std::unique_ptr<ttr::sim::DeviceSimulator> device() {
    ttr::sim::SimulatorOptions options;
    options.timing = ttr::sim::realistic_timing();
    return std::make_unique<ttr::sim::DeviceSimulator>(options);
}

void point(const fs::path& link, const std::string& target) {
    fs::remove(link);
    fs::create_symlink(target, link);
}

// When the device first received a read of `reg` (function 4).
std::optional<Clock::time_point> first_read(const ttr::sim::DeviceSimulator& sim, int reg) {
    for (const auto& frame : sim.received()) {
        const auto& b = frame.bytes;
        if (b.size() >= 4 && b[1] == ttr::fn::kReadInput && b[2] == 0 && b[3] == reg) return frame.time;
    }
    return std::nullopt;
}

bool pump_until(const std::function<bool()>& done, Clock::duration timeout) {
    const auto end = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::vector<double> window_rounds(const fs::path& link) {
    std::vector<double> out;
    for (int round = 0; round < kRounds; ++round) {
        auto sim = device();
        point(link, sim->port_path());
        ttr::set_extra_ports({link.string()});
        ttr::ScriptedDialogs dialogs;
        std::ostringstream progress;
        ttr::DeviceManagerApp::Options options;
        options.dialogs = &dialogs;
        options.out = &progress;
        auto app = std::make_unique<ttr::DeviceManagerApp>(options);
        app->manual_connect();
        app->widgets().auto_poll_var.set(true);
        app->toggle_auto_polling();
        sim->hang_up();
        if (!pump_until([&] { return app->replug().waiting(); }, 10s)) std::abort();
        pump_until([] { return false; }, 500ms);  // the port stays away a moment
        auto back = device();
        const auto returned = Clock::now();
        point(link, back->port_path());
        if (!pump_until([&] { return first_read(*back, ttr::ireg::INT_TEMP).has_value(); }, 60s)) std::abort();
        out.push_back(ms(*first_read(*back, ttr::ireg::INT_TEMP) - returned));
        app.reset();
    }
    return out;
}

std::vector<double> watch_rounds(const fs::path& link) {
    std::vector<double> out;
    for (int round = 0; round < kRounds; ++round) {
        auto sim = device();
        point(link, sim->port_path());
        std::unique_ptr<ttr::sim::DeviceSimulator> back;
        Clock::time_point returned;
        std::atomic<bool> plugged{false};
        std::thread plugger;
        int sleeps = 0;
        std::ostringstream o, e;
        ttr::cli::Io io(o, e);
        io.sleep_until = [&](Clock::time_point until) {
            ++sleeps;
            if (sleeps == 2) {
                sim->hang_up();
                // Back at a moment of its own, not at one of watch's looks.
                plugger = std::thread([&, round] {
                    std::this_thread::sleep_for(500ms + round * 53ms);
                    back = device();
                    returned = Clock::now();
                    point(link, back->port_path());
                    plugged = true;
                });
                return false;
            }
            if (plugged && first_read(*back, ttr::ireg::INT_TEMP)) return true;
            std::this_thread::sleep_until(until);
            return false;
        };
        ttr::cli::run({"--port", link.string(), "watch", "--interval", "0", "--json", "--reconnect"}, io);
        plugger.join();
        const auto read = first_read(*back, ttr::ireg::INT_TEMP);
        if (!read) std::abort();
        out.push_back(ms(*read - returned));
    }
    return out;
}

void print(const char* what, const std::vector<double>& values) {
    std::printf("%-26s median %7.1f ms  min %7.1f  max %7.1f  (%zu rounds)\n", what, ttr::bench::median(values),
                ttr::bench::percentile(values, 0), ttr::bench::percentile(values, 1), values.size());
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    const fs::path dir = fs::temp_directory_path() / ("ttr-replug-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path link = dir / "usb-TTR_RS485-if00-port0";
    std::printf("Port back -> first read of a polling pass at the device\n");
    print("ttr-cli watch --reconnect", watch_rounds(link));
    print("window", window_rounds(link));
    fs::remove_all(dir);
    return 0;
}
