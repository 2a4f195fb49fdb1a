// A build without libcurl (the Windows one): --influx is refused.
#include "cli/sink.h"

namespace ttr::cli {

std::unique_ptr<Sink> make_influx_http_sink(const InfluxOptions&, std::ostream&) {
    throw Failure(kExitUsage,
                  "--influx: эта сборка ttr-cli без libcurl; передавайте значения через --format influx "
                  "или --prom, либо запустите ttr-cli для Linux");
}

}  // namespace ttr::cli
