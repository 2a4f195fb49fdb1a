#include <chrono>
#include <thread>

#include "connection/connection.h"

namespace ttr {

void start_connection_monitoring(AppContext& ctx) {
    ctx.stop_monitoring = false;
    ctx.monitoring_thread = Worker::start([&ctx] { monitor_connection(ctx); });
}

void monitor_connection(AppContext& ctx) {
    using namespace std::chrono_literals;
    try {
        for (;;) {
            if (ctx.stop_monitoring || !ctx.is_connected) return;
            if (!ctx.serial_conn.is_open()) {
                ctx.post([&ctx] { ctx.connection_lost(); }, 0);
                return;
            }
            // A second between tests, cut short once a stop is asked for.
            for (int slice = 0; slice < 10 && !ctx.stop_monitoring; ++slice) {
                std::this_thread::sleep_for(100ms);
            }
        }
    } catch (...) {
        // A failing test ends the monitor quietly; the link stays as it is.
    }
}

}  // namespace ttr
