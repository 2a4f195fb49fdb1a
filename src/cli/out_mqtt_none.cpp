// A build without libmosquitto (the Windows one): --mqtt is refused.
#include "cli/sink.h"

namespace ttr::cli {

std::unique_ptr<Sink> make_mqtt_sink(const MqttOptions&, std::ostream&) {
    refuse_missing_output("--mqtt", "MQTT (нет libmosquitto)");
}

}  // namespace ttr::cli
