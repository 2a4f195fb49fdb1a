// The commands of ttr-cli, a file each: each adds itself, its options and
// its run; cli.cpp calls them in the order of the help.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/context.h"
#include "cli/outputs.h"

namespace CLI {
class App;
}

namespace ttr::cli {

// The chosen command's run, once parsing has succeeded.
using Action = std::function<int(const Context&)>;

// Where the commands add themselves. add() makes a command of ttr-cli that
// runs `action` when the command line chooses it; the command adds its own
// options to the CLI::App returned, bound to what `action` holds.
class Commands {
public:
    explicit Commands(CLI::App& app) : app_(app) {}
    CLI::App* add(const std::string& name, const std::string& description, Action action);
    // The same for a command whose options parse into an `Args` of its own,
    // kept for `run(context, args)`: the command and where its options go.
    template <class Args, class Run>
    std::pair<CLI::App*, Args*> add(const std::string& name, const std::string& description, Run run) {
        const auto args = std::make_shared<Args>();
        CLI::App* command = add(name, description, [args, run](const Context& c) { return run(c, std::as_const(*args)); });
        return {command, args.get()};
    }
    // The chosen command's run; empty until a parse has chosen one.
    const Action& chosen() const { return chosen_; }

private:
    CLI::App& app_;
    Action chosen_;
};

void add_ports(Commands& commands);
void add_identify(Commands& commands);
void add_read(Commands& commands);
void add_get(Commands& commands);
void add_set(Commands& commands);
void add_channel(Commands& commands);
void add_line_settings(Commands& commands);
void add_search(Commands& commands);
void add_census(Commands& commands);
void add_watch(Commands& commands);
void add_monitor(Commands& commands);
void add_commission(Commands& commands);

struct WatchArgs {
    std::string interval = "1";
    std::string csv;
    OutputArgs outputs;
    std::vector<int> addresses;  // several modules on the bus, in turn; empty: --address alone
    bool reconnect = false;  // wait for a lost port to come back (watch_reconnect.h)
};
int cmd_watch(const Context& ctx, const WatchArgs& args);

// The parameter a command names (get, set); Failure (usage) for any other name.
const device::Register& parameter(const std::string& name);
// JSON of a write and its check (set, channel).
Json write_json(const device::WriteResult& w);

// Shared by identify, search and commission.
Json identity_json(const device::Target& target, const device::Identity& id);
std::vector<std::string> identity_lines(const device::Target& target, const device::Identity& id);
// "2023-11-14T22:13:20Z" for a firmware build time in seconds since 1970.
std::string utc_date(std::uint32_t seconds);
// Exit code and message when the barcode is missing: refused (1) when the
// device answered anything else, no reply (3) when nothing answered.
int barcode_refusal(const device::Identity& id, std::string& message);

}  // namespace ttr::cli
