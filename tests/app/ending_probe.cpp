// The program with workers that are asleep, holding the link lock and
// waiting for it when its window closes; the window closes itself shortly
// after the loop starts. Run by program_test: it must end at once with
// status 0. With --packaged it runs in packaged mode from the embedded files;
// with --exit it calls the C library's exit() instead of closing the window.
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pty.h>
#include <thread>

#include "app/program.h"

namespace {

using namespace std::chrono_literals;

void start_workers(ttr::DeviceManagerApp& app) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::cout << "probe: no pseudo-terminal" << std::endl;
        return;
    }
    ::close(slave);  // the link opens it by name; the master stays open
    app.state().serial_conn.open(name, ttr::LineSettings{});
    const ttr::Bytes frame{0x01, 0x04, 0x00, 0x08, 0x00, 0x01, 0xB0, 0x08};
    // Holds the link lock for a minute, as an exchange holds it for its wait.
    std::thread([&app, frame] { app.state().serial_conn.write_and_wait(frame, 60.0); }).detach();
    std::this_thread::sleep_for(50ms);
    // Waits for the lock, as a polling pass behind an operator's read would.
    std::thread([&app, frame] { app.state().serial_conn.write_and_wait(frame, 0.1); }).detach();
    // Sleeps, then would log.
    std::thread([&app] {
        std::this_thread::sleep_for(60s);
        app.services().log(QStringLiteral("late"));
    }).detach();
    // Reads the application object all the time, as a worker does between
    // its exchanges: the object must outlive the process's last moment.
    std::thread([&app] {
        for (;;) {
            if (app.services().gui.on_gui_thread() || app.state().parity_text.get().isEmpty()) std::abort();
        }
    }).detach();
    // Keeps posting log lines until the very end.
    std::thread([&app] {
        for (int i = 0;; ++i) {
            app.services().log(QStringLiteral("tick %1").arg(i));
            std::this_thread::sleep_for(1ms);
        }
    }).detach();
    std::cout << "probe: workers started" << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    ttr::ProgramHooks hooks;
    bool c_exit = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--packaged") == 0) {
            hooks.options.resource_mode = ttr::ResourceMode{true, ttr::kEmbeddedDataDir};
        } else if (std::strcmp(argv[i], "--exit") == 0) {
            c_exit = true;
        }
    }
    hooks.before_run = [c_exit](ttr::DeviceManagerApp& app) {
        start_workers(app);
        QTimer::singleShot(300, app.window().root, [&app, c_exit] {
            // Qt itself leaves through exit() when the display connection
            // breaks; --exit does the same from inside the event loop.
            if (c_exit) std::exit(0);
            app.window().root->close();
        });
    };
    ttr::program_main(1, argv, hooks);  // the program itself gets no arguments
}
