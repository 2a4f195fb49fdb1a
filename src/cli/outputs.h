// What watch hands its passes to besides its own stdout and CSV: the plant
// outputs chosen on its command line, and the module's identity they need.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/sink.h"

namespace CLI {
class App;
}

namespace ttr::cli {

struct OutputArgs {
    std::string format = "text";  // text | influx
    std::string prom;             // the textfile path
    MqttOptions mqtt;
};
void add_output_options(CLI::App& watch, OutputArgs& args);

class Outputs {
public:
    // Checks the options and opens nothing on the bus; Failure (usage) for
    // bad ones, before the port is opened.
    Outputs(const Context& ctx, const OutputArgs& args);
    // stdout carries an output's lines instead of watch's own.
    bool owns_stdout() const { return owns_stdout_; }
    // Learns the barcode and the firmware build time when an output needs
    // them and they are not known yet (two 32-bit reads on the watch's own
    // session, between passes).
    void identify(device::Session& session);
    // One pass: "address" and "barcode" added, then to every output.
    void pass(device::Session& session, const Json& pass);
    // The outputs' keys added to `summary`; their human part of it.
    std::string finish(Json& summary);

private:
    Module module_;
    bool owns_stdout_ = false;
    std::vector<std::unique_ptr<Sink>> sinks_;
};

}  // namespace ttr::cli
