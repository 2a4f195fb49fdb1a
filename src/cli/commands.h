// The commands of ttr-cli, one function each; cli.cpp wires them to CLI11.
#pragma once

#include <string>
#include <vector>

#include "cli/context.h"
#include "cli/outputs.h"

namespace ttr::cli {

int cmd_ports(const Context& ctx);
int cmd_identify(const Context& ctx);
int cmd_read(const Context& ctx, const std::vector<std::string>& names);
int cmd_get(const Context& ctx, const std::string& name);
int cmd_set(const Context& ctx, const std::string& name, const std::string& value);
int cmd_channel(const Context& ctx, const std::string& action);

struct LineArgs {  // empty: keep as it is
    std::string address, baud, parity, stop;
};
int cmd_line_settings(const Context& ctx, const LineArgs& args);

int cmd_search(const Context& ctx, bool fast);
int cmd_census(const Context& ctx);

struct WatchArgs {
    std::string interval = "1";
    std::string csv;
    OutputArgs outputs;
    std::vector<int> addresses;  // several modules on the bus, in turn; empty: --address alone
    bool reconnect = false;  // wait for a lost port to come back (watch_reconnect.h)
};
int cmd_watch(const Context& ctx, const WatchArgs& args);

struct MonitorArgs {
    bool csv = false;            // CSV rows on stdout instead of the lines
    bool hex = false;            // the frames as they were on the line
    bool address_given = false;  // --address names the modules to show; else all
};
int cmd_monitor(const Context& ctx, const MonitorArgs& args);

struct CommissionArgs {
    std::string expect_barcode;
    std::vector<std::string> sets;  // NAME=VALUE
    bool channel_test = false;
    std::string report;
};
int cmd_commission(const Context& ctx, const CommissionArgs& args);

// Shared by identify, search and commission.
Json identity_json(const device::Target& target, const device::Identity& id);
std::vector<std::string> identity_lines(const device::Target& target, const device::Identity& id);
// "2023-11-14T22:13:20Z" for a firmware build time in seconds since 1970.
std::string utc_date(std::uint32_t seconds);
// Exit code and message when the barcode is missing: refused (1) when the
// device answered anything else, no reply (3) when nothing answered.
int barcode_refusal(const device::Identity& id, std::string& message);

}  // namespace ttr::cli
