// Waiting in a test for the condition it means, within a generous bound.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace ttr::testing {

// Polls `condition` until it holds or `bound` has passed.
inline bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace ttr::testing
