// libFuzzer target over the listening decoder (device/monitor_frames.h),
// built by scripts/fuzz.sh; the input is a stream of timed pieces
// (monitor_contract.h).
#include <cstdio>
#include <cstdlib>

#include "monitor_contract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto stream = ttr::fuzz::stream_from(data, size);
    const std::string breach = ttr::fuzz::monitor_breach(stream);
    if (!breach.empty()) {
        std::fprintf(stderr, "monitor contract broken: %s\n", breach.c_str());
        for (const auto& p : stream) std::fprintf(stderr, "  at %lld us: %s\n", static_cast<long long>(p.at), ttr::to_hex(p.bytes).c_str());
        std::abort();
    }
    return 0;
}
