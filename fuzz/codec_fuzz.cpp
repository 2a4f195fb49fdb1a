// libFuzzer target over the Modbus TCP frame codec (scripts/fuzz.sh).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec_contract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string breach = ttr::fuzz::codec_breach(data, size);
    if (!breach.empty()) {
        std::fprintf(stderr, "codec contract broken: %s\n", breach.c_str());
        std::abort();
    }
    return 0;
}
