// The program with a search under way when its window closes: the search
// thread sends to a pseudo-terminal that never answers, each try waiting
// 0.5 s. Run by ending_test: the program must end at once with status 0.
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <iostream>
#include <pty.h>
#include <unistd.h>

#include "app/program.h"

int main(int, char** argv) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::cout << "probe: no pseudo-terminal" << std::endl;
        return 3;
    }
    ::close(slave);  // the search opens it by name; the master stays open
    ttr::ProgramHooks hooks;
    hooks.before_run = [](ttr::DeviceManagerApp& app) {
        app.widgets().timeout_var.set(QStringLiteral("0.5"));
        app.start_auto_scan();
        // Close once the search has shown its first progress text.
        auto* timer = new QTimer(app.window().root);
        QObject::connect(timer, &QTimer::timeout, [&app, timer] {
            if (!app.widgets().device_info_label->text().startsWith(QStringLiteral("Сканирование... "))) return;
            timer->stop();
            std::cout << "probe: search running" << std::endl;
            app.window().root->close();
        });
        timer->start(10);
    };
    char port_option[] = "--port";
    char* args[] = {argv[0], port_option, name, nullptr};
    ttr::program_main(3, args, hooks);
}
