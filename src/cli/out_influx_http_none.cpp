// A build without libcurl (the Windows one): --influx is refused.
#include "cli/sink.h"

namespace ttr::cli {

std::unique_ptr<Sink> make_influx_http_sink(const InfluxOptions&, std::ostream&) {
    refuse_missing_output("--influx", "libcurl");
}

}  // namespace ttr::cli
