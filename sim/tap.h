// A second adapter on the simulated bus: a pseudo-terminal of its own that
// receives every byte of the line, both directions in the order they were
// on the wire, handed over in chunks of random size after random delays, as
// a USB adapter's latency timer hands them over. A listener opens
// port_path(); anything it writes there is counted, for the tests that prove
// a listener never sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "modbus/modbus.h"

namespace ttr::sim {

struct TapOptions {
    std::size_t max_chunk = 32;                    // bytes a chunk holds at most
    std::chrono::microseconds max_delay{8000};     // from a chunk's first byte to its delivery
    unsigned seed = 1;
};

class Tap {
public:
    explicit Tap(TapOptions options = {});  // throws std::system_error
    ~Tap();
    Tap(const Tap&) = delete;
    Tap& operator=(const Tap&) = delete;

    const std::string& port_path() const;
    // Bytes as they were on the line, now. From any thread.
    void put(const Bytes& bytes);
    void put(const std::uint8_t* data, std::size_t size);
    // Bytes put so far, and of them delivered to the pseudo-terminal.
    std::uint64_t put_count() const;
    std::uint64_t delivered() const;
    // Waits until every byte put so far has been delivered.
    bool wait_delivered(std::chrono::milliseconds timeout) const;
    // Bytes that came back from the listener's side.
    std::uint64_t heard_back() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ttr::sim
