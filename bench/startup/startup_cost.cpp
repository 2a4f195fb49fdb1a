// The window's start as ttr-control makes it, ended as soon as the event
// loop has shown and painted it: run under callgrind (startup_cost.sh), its
// instruction count is the start-up's CPU cost without a clock, which a
// loaded machine cannot blur.
#include <QTimer>
#include <QWidget>

#include "app/program.h"

int main(int argc, char** argv) {
    ttr::ProgramHooks hooks;
    hooks.before_run = [](ttr::DeviceManagerApp& app) {
        QTimer::singleShot(0, app.window().root, [&app] {
            app.window().root->repaint();
            app.window().root->close();
        });
    };
    ttr::program_main(argc, argv, hooks);
}
