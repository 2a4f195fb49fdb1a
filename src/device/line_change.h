// Rewriting the device's own address and line settings, then following it
// there and confirming by its barcode that it is the same device.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/session.h"

namespace ttr::device {

struct NewLine {
    std::optional<int> address;
    std::optional<int> baudrate;
    std::optional<Parity> parity;
    std::optional<StopBits> stop_bits;
    bool empty() const { return !address && !baudrate && !parity && !stop_bits; }
};

// A Russian reason when a value lies outside the device's lists; checked
// before anything is written.
std::optional<std::string> refuse_new_line(const NewLine& line);

// A Russian reason when the device, moved to `address`, could not be found
// there again by a census of its bus (which asks 1 to 247 only).
std::optional<std::string> refuse_unfindable_address(int address);

// Whether another module answers at `address`, asked at the session's line
// settings before a device is given that address: two modules at one address
// answer together, and a master cannot tell them apart or move only one.
struct AddressCheck {
    int address = 0;
    bool taken = false;
    std::vector<Exchange> tries;  // what was asked and what came
    std::string message;          // why it is taken, in Russian; empty when free
};
// Asks once, and once more when what came was damaged (noise, or two
// modules answering at once): taken by an answer, an exception, or damaged
// bytes both times. The session's address is its own again afterwards.
// Throws LinkError when the port fails.
AddressCheck check_address_free(Session& session, int address);

// The target after the change: the old one with the new values put in.
Target apply(const Target& target, const NewLine& line);

struct LineWrite {
    const Register* reg = nullptr;
    int value = 0;
    Exchange exchange;
};

struct LineChange {
    Target before;
    Target after;                 // where the device should answer now
    // Asked before anything else when the address changes; taken: nothing
    // was written.
    std::optional<AddressCheck> address_check;
    Reading32 barcode_before;
    std::vector<LineWrite> writes;
    Reading32 barcode_after;
    // Tried only when the device is silent at the new settings.
    std::optional<Reading32> barcode_at_old;
    Outcome outcome = Outcome::Ok;
    std::string message;          // the verdict in Russian

    // Refused before any write: another module answers at the new address.
    bool address_taken() const { return address_check && address_check->taken; }
    // The device confirmed at least one write: it answers at `after` now,
    // unless it was found still at the old settings.
    bool moved() const {
        const bool confirmed = std::any_of(writes.begin(), writes.end(),
                                           [](const LineWrite& w) { return w.exchange.check.ok(); });
        return confirmed && !(barcode_at_old && barcode_at_old->value == barcode_before.value);
    }
};

struct LineChangeOptions {
    // The barcode the device was identified with: not read again first.
    std::optional<std::uint32_t> known_barcode;
    // Told after each write, confirmed or not, before the next goes out.
    std::function<void(const LineWrite&)> written;
    // Told when the new address was found free, before anything is written.
    std::function<void(const AddressCheck&)> address_free;
};

// When the address changes, first asks the new one (check_address_free)
// and refuses, writing nothing, when another module answers there. Then
// reads the barcode (unless known), writes the given registers in the order address, baud
// rate, parity, stop bits, each at the settings the device has after the
// write before (it takes a value once its echo is out), then reads the
// barcode again at the new settings. Success only when the same barcode
// answers there; silent there, it tries the old settings and says so.
// Throws LinkError when the port fails before the device took a write; after
// that, a lost port is an outcome (PortError) with what was confirmed.
LineChange change_line_settings(Session& session, const NewLine& line, const LineChangeOptions& options = {});

}  // namespace ttr::device
