// What watch hands its passes to besides its text lines and CSV: its JSON
// lines and the plant outputs chosen on its command line, and the module's
// identity they need.
#pragma once

#include <map>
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
    InfluxOptions influx;
};
void add_output_options(CLI::App& watch, OutputArgs& args);

class Outputs {
public:
    // Checks the options and opens nothing on the bus; Failure (usage) for
    // bad ones, before the port is opened. `longest_pass_s`: the longest a
    // module waits between two of its passes while it answers. `several`
    // modules on the bus: watch's own lines name each one's barcode too, so
    // it is learnt whatever the outputs.
    Outputs(const Context& ctx, const OutputArgs& args, double longest_pass_s, bool several);
    // stdout carries an output's lines (JSON, InfluxDB) instead of watch's text.
    bool owns_stdout() const { return owns_stdout_; }
    // Learns the barcode and the firmware build time of the module at the
    // session's address when an output (or several modules) needs them and
    // they are not known yet (two 32-bit reads on the watch's own session,
    // between passes).
    void identify(device::Session& session);
    // One pass of the module at the session's address to every output; a
    // module that was silent at the start is identified once it answers.
    void pass(device::Session& session, const Pass& pass);
    // The barcode learnt so far of the module at `address`.
    std::optional<std::uint32_t> barcode(int address) const;
    // The outputs' keys added to `summary`; their human part of it.
    std::string finish(Json& summary);

private:
    Module& module(const device::Session& session);

    std::string port_;
    std::map<int, Module> modules_;  // by address
    bool name_modules_ = false;      // some output or the text lines need the barcodes
    bool owns_stdout_ = false;
    std::vector<std::unique_ptr<Sink>> sinks_;
};

}  // namespace ttr::cli
