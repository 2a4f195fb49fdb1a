// A build without libmosquitto (the Windows one): --mqtt is refused.
#include "cli/sink.h"

namespace ttr::cli {

std::unique_ptr<Sink> make_mqtt_sink(const MqttOptions&, std::ostream&) {
    throw Failure(kExitUsage,
                  "--mqtt: эта сборка ttr-cli без MQTT (нет libmosquitto); передавайте значения через "
                  "--format influx или --prom, либо запустите ttr-cli для Linux");
}

}  // namespace ttr::cli
