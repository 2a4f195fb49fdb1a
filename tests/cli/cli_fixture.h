// ttr-cli run in-process against the simulator on a pseudo-terminal, with
// its streams captured and its JSON parsed.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "device_simulator.h"

namespace ttr::testing {

using Json = nlohmann::ordered_json;

struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
    Json json() const { return Json::parse(out); }
};

class CliTest : public ::testing::Test {
protected:
    // `args` as typed after "ttr-cli"; `io` can be adjusted first by `setup`.
    CliRun run(const std::vector<std::string>& args, const std::function<void(cli::Io&)>& setup = {}) {
        std::ostringstream out, err;
        cli::Io io(out, err);
        if (setup) setup(io);
        CliRun r;
        r.code = cli::run(args, io);
        r.out = out.str();
        r.err = err.str();
        return r;
    }
    // The same with "--port <simulator>" and a short time-out in front.
    CliRun at_sim(std::vector<std::string> args, const std::function<void(cli::Io&)>& setup = {}) {
        args.insert(args.begin(), {"--port", sim->port_path(), "--timeout", "0.2"});
        return run(args, setup);
    }
    // Requests of one function the simulator received.
    std::size_t received_with_function(int function) const {
        std::size_t n = 0;
        for (const auto& f : sim->received()) n += f.bytes.size() > 1 && f.bytes[1] == function;
        return n;
    }

    std::unique_ptr<sim::DeviceSimulator> sim = std::make_unique<sim::DeviceSimulator>();
};

}  // namespace ttr::testing
