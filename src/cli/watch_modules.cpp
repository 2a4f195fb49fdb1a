/*
 * Lets one watch command cover several addresses over a single shared session. cmd_watch_addresses
 * turns a comma list into numbers and hands them on in `args`, while a plain address goes straight
 * to cmd_watch. WatchedModules maps a module's index to its address, and select() switches the
 * session to that address before it is used. Labels and JSON look the barcode up by address, so
 * they don't depend on which module is selected.
 */
#include "cli/watch_modules.h"

#include <algorithm>

#include "modbus/numbers.h"

namespace ttr::cli {

WatchedModules::WatchedModules(device::Session& session, std::vector<int> addresses)
    : session_(session), addresses_(std::move(addresses)) {
    // From here on the list holds at least one address, so index 0 is valid and several() is false
    // for a lone module.
    if (addresses_.empty()) addresses_.push_back(session.target().address);
}

// The session is shared: a reference kept from an earlier call talks to the newly selected module
// too. A bad index throws from at() before the session is touched.
device::Session& WatchedModules::select(std::size_t m) {
    session_.set_address(addresses_.at(m));
    return session_;
}

std::string WatchedModules::line_label(std::size_t m) const {
    return several() ? "  адрес " + std::to_string(addresses_.at(m)) : std::string();
}

std::string WatchedModules::summary_label(std::size_t m, const Outputs& outputs) const {
    const auto barcode = outputs.barcode(addresses_.at(m));
    return "  адрес " + std::to_string(addresses_.at(m)) + ", штрих-код " +
           (barcode ? std::to_string(*barcode) : std::string("--")) + ": ";
}

Json WatchedModules::summary_json(std::size_t m, const Outputs& outputs, const Json& tally) const {
    const auto barcode = outputs.barcode(addresses_.at(m));
    Json j{{"address", addresses_.at(m)}, {"barcode", barcode ? Json(*barcode) : Json(nullptr)}};
    for (const auto& [key, value] : tally.items()) j[key] = value;
    return j;
}

std::vector<int> address_list(const std::string& text) {
    std::vector<int> addresses;
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = text.find(',', from);
        // For "3,7" the first pass takes "3" (from 0, comma 1), the second "7" (from 2, no comma)
        // and returns. After a trailing comma `from` equals the length, which substr accepts, so
        // an empty item reaches the parser.
        const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const auto value = parse_whole_number(item);
        if (!value || *value < 1 || *value > 255) {
            throw Failure(kExitUsage, "--address: \"" + item + "\" — нужны адреса 1-255 через запятую");
        }
        const int address = static_cast<int>(*value);
        // Compares numbers, not text, so two spellings of one address count as a repeat.
        if (std::find(addresses.begin(), addresses.end(), address) != addresses.end()) {
            throw Failure(kExitUsage, "--address: адрес " + item + " указан дважды");
        }
        addresses.push_back(address);
        if (comma == std::string::npos) return addresses;
        from = comma + 1;
    }
}

int cmd_watch_addresses(const Context& ctx, WatchArgs args) {
    if (ctx.options.address.find(',') == std::string::npos) return cmd_watch(ctx, args);
    args.addresses = address_list(ctx.options.address);
    // A copy, since `ctx` is const: for "3,7,12" cmd_watch sees the address "3", and the whole
    // list travels in `args`.
    CommonOptions first = ctx.options;
    first.address = std::to_string(args.addresses.front());
    return cmd_watch(Context(ctx.io, first), args);
}

}  // namespace ttr::cli
