// What the MQTT output publishes, apart from the client: the broker's
// address, the password, the topics and Home Assistant's discovery configs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/sink.h"

namespace ttr::cli::mqtt {

struct Broker {
    bool tls = false;
    std::string user;
    std::string password;  // never printed
    std::string host;
    int port = 1883;
    // TLS files as given (empty: the system's CA store, no client certificate).
    std::string cafile, certfile, keyfile;
    std::string key_pass;  // never printed
    std::string name() const;  // "host:port", for messages
};

// mqtt://[USER@]HOST[:PORT] or mqtts://..., the password from the file or
// the variable. Failure (usage) for what it cannot use; a password in the
// URL is refused without being repeated.
Broker broker_of(const MqttOptions& options);

std::string state_topic(const std::string& prefix, std::uint32_t barcode);
std::string availability_topic(const std::string& prefix, std::uint32_t barcode);
// The watch's own availability: the client's one last will says offline
// there, so a killed watch takes every module's entities offline with it.
std::string bridge_topic(const std::string& prefix);

// (topic, payload) of each retained discovery config under the options'
// Home Assistant prefix: the temperature, the supply voltage, the channel
// state and the Modbus error counter, with the module as the device.
std::vector<std::pair<std::string, std::string>> discovery_configs(const MqttOptions& options, const Module& module);

// The broker's answer to CONNECT in Russian, for a refusal.
std::string connack_text(int code);

}  // namespace ttr::cli::mqtt
