// The modules one watch reads: the one of --address, or several on the same
// bus (--address 3,7,12), read in turn within each pass on the one session,
// so that one process owns the bus and no two exchanges overlap.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace ttr::cli {

class WatchedModules {
public:
    // `addresses` empty: the session's own address alone.
    WatchedModules(device::Session& session, std::vector<int> addresses);

    std::size_t size() const { return addresses_.size(); }
    bool several() const { return addresses_.size() > 1; }
    // Points the session at module `m` and returns it.
    device::Session& select(std::size_t m);

    // What goes before a module's values in its line ("  адрес 3"); nothing
    // for one module, whose lines stay as they always were.
    std::string line_label(std::size_t m) const;
    // The head of a module's line in the summary: "  адрес 3, штрих-код 123456: ".
    std::string summary_label(std::size_t m, const Outputs& outputs) const;
    // A module's part of the JSON summary: "address", "barcode", then the
    // keys of its tally.
    Json summary_json(std::size_t m, const Outputs& outputs, const Json& tally) const;

private:
    device::Session& session_;
    std::vector<int> addresses_;
};

// "3,7,12" as --address gives it to watch: each 1-255, none twice; Failure
// (usage) otherwise.
std::vector<int> address_list(const std::string& text);

// watch with --address as a list: the command runs at the first address with
// the others in `args`; a single address goes through as it is.
int cmd_watch_addresses(const Context& ctx, WatchArgs args);

}  // namespace ttr::cli
