#include <chrono>
#include <thread>

#include "connection/connection.h"

namespace ttr {

void start_connection_monitoring(const ConnectionContext& ctx) {
    ctx.state.stop_monitoring = false;
    ctx.state.monitoring_thread = Worker::start([ctx] { monitor_connection(ctx); });
}

void monitor_connection(const ConnectionContext& ctx) {
    using namespace std::chrono_literals;
    try {
        for (;;) {
            if (ctx.state.stop_monitoring || !ctx.state.is_connected) return;
            if (!ctx.state.serial_conn.is_open()) {
                ctx.post([&view = ctx.view] { view.link_lost(); }, 0);
                return;
            }
            // A second between tests, cut short once a stop is asked for.
            for (int slice = 0; slice < 10 && !ctx.state.stop_monitoring; ++slice) {
                std::this_thread::sleep_for(100ms);
            }
        }
    } catch (...) {
        // A failing test ends the monitor quietly; the link stays as it is.
    }
}

}  // namespace ttr
