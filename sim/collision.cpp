#include "collision.h"

#include <algorithm>
#include <bitset>
#include <cmath>

namespace ttr::sim {

namespace {

// The line's levels as one driver sends `bytes` from bit `from` on.
void send_bits(std::vector<bool>& line, std::size_t from, const Bytes& bytes, const DeviceSettings& s) {
    const int stop_bits = s.stop_bits == StopBits::Two ? 2 : 1;
    std::size_t at = from;
    const auto put = [&](bool level) {
        if (!level && at < line.size()) line[at] = false;  // a low bit wins
        ++at;
    };
    for (const std::uint8_t byte : bytes) {
        put(false);  // start
        for (int bit = 0; bit < 8; ++bit) put(((byte >> bit) & 1) != 0);
        if (s.parity != Parity::None) {
            const bool odd_ones = std::bitset<8>(byte).count() % 2 == 1;
            put(s.parity == Parity::Even ? odd_ones : !odd_ones);
        }
        for (int i = 0; i < stop_bits; ++i) put(true);
    }
}

}  // namespace

Bytes collide(const std::vector<Bytes>& replies, const DeviceSettings& line) {
    if (replies.empty()) return {};
    if (replies.size() == 1) return replies.front();
    const auto per_char = static_cast<std::size_t>(bits_per_byte(line));
    const double skew_bits =
        std::chrono::duration<double>(kCollisionSkew).count() * static_cast<double>(line.baudrate);
    std::vector<std::size_t> starts;
    std::size_t length = 0;
    for (std::size_t k = 0; k < replies.size(); ++k) {
        // At least a bit apart: in step, equal replies would pass untouched.
        const auto start = static_cast<std::size_t>(std::max<double>(static_cast<double>(k), std::lround(skew_bits * k)));
        starts.push_back(start);
        length = std::max(length, start + replies[k].size() * per_char);
    }
    std::vector<bool> levels(length + per_char, true);
    for (std::size_t k = 0; k < replies.size(); ++k) send_bits(levels, starts[k], replies[k], line);

    // The receiver: a character from each low bit found on an idle line.
    const std::size_t data_and_parity = 8 + (line.parity != Parity::None ? 1 : 0);
    Bytes received;
    std::size_t at = 0;
    while (at + per_char <= levels.size()) {
        if (levels[at]) {
            ++at;
            continue;
        }
        std::uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (levels[at + 1 + static_cast<std::size_t>(bit)]) byte = static_cast<std::uint8_t>(byte | (1U << bit));
        }
        std::size_t stop = at + 1 + data_and_parity;
        if (!levels[stop]) {
            received.push_back(0x00);  // framing error
            while (stop < levels.size() && !levels[stop]) ++stop;  // waits for the line to go idle
            at = stop;
        } else {
            received.push_back(byte);
            at = stop + 1;
        }
    }
    return received;
}

}  // namespace ttr::sim
