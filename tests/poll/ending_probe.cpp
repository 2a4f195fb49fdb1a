// The program with a polling worker stuck in the middle of a pass: the
// window closes as soon as the worker is inside its first pause. Run by
// ending_test: the process must end at once with status 0 all the same.
#include <QCheckBox>
#include <QWidget>
#include <chrono>
#include <iostream>
#include <thread>

#include "app/program.h"
#include "device_simulator.h"
#include "poll/poller.h"

namespace {

// Sleeps of a pass that never end; the first one closes the window.
class StuckSleeper final : public ttr::Sleeper {
public:
    explicit StuckSleeper(ttr::DeviceManagerApp& app) : app_(app) {}
    Clock::time_point now() override { return Clock::now(); }
    void sleep_for(Clock::duration) override {
        std::cout << "probe: in a pass" << std::endl;
        ttr::DeviceManagerApp& app = app_;
        app.services().post([&app] { app.window().root->close(); });
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }

private:
    ttr::DeviceManagerApp& app_;
};

}  // namespace

int main(int, char** argv) {
    // Never destroyed, like the application object: the worker uses both.
    auto* device = new ttr::sim::DeviceSimulator();
    ttr::ProgramHooks hooks;
    hooks.before_run = [device](ttr::DeviceManagerApp& app) {
        app.poller().set_sleeper(std::make_shared<StuckSleeper>(app));
        app.state().serial_conn.open(device->port_path(), ttr::LineSettings{});
        app.state().is_connected = true;
        app.update_connection_status(true);
        app.widgets().auto_poll_cb->click();
        std::cout << "probe: polling on" << std::endl;
    };
    ttr::program_main(1, argv, hooks);  // the program itself gets no arguments
}
