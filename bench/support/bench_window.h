// The window as the benchmarks run it: boxes answered by script, progress
// lines kept out of the figures' output.
#pragma once

#include <sstream>

#include "app/device_manager_app.h"
#include "ui/dialogs.h"

namespace ttr::bench {

struct BenchWindow {
    ScriptedDialogs dialogs;
    std::ostringstream out;
    DeviceManagerApp app{options(dialogs, out)};

    static DeviceManagerApp::Options options(Dialogs& dialogs, std::ostream& out) {
        DeviceManagerApp::Options o;
        o.dialogs = &dialogs;
        o.out = &out;
        return o;
    }
};

}  // namespace ttr::bench
