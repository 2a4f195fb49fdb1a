// What the MQTT output publishes, apart from the client: the broker's
// address, the password, the topics and Home Assistant's discovery configs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/sink.h"

namespace ttr::cli::mqtt {

// The password's variable when no --mqtt-password-file is given.
inline constexpr const char* kPasswordVariable = "TTR_MQTT_PASSWORD";

struct Broker {
    bool tls = false;
    std::string user;
    std::string password;  // never printed
    std::string host;
    int port = 1883;
    std::string name() const;  // "host:port", for messages
};

// mqtt://[USER@]HOST[:PORT] or mqtts://..., the password from the file or
// the variable. Failure (usage) for what it cannot use; a password in the
// URL is refused without being repeated.
Broker broker_of(const MqttOptions& options);

std::string state_topic(const std::string& prefix, std::uint32_t barcode);
std::string availability_topic(const std::string& prefix, std::uint32_t barcode);

// (topic, payload) of each retained discovery config: the temperature, the
// supply voltage, the channel state and the Modbus error counter, with the
// module as the device.
std::vector<std::pair<std::string, std::string>> discovery_configs(const std::string& prefix, const Module& module);

}  // namespace ttr::cli::mqtt
