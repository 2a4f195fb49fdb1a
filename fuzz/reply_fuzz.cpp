// libFuzzer target over check_reply() and the decoders. Built twice by
// scripts/fuzz.sh: as is, and with TTR_FUZZ_FIX_CRC=1, where the input's
// CRCs are made right so that the fuzzer explores past the CRC test.
#include <cstdio>
#include <cstdlib>

#include "reply_contract.h"

#ifndef TTR_FUZZ_FIX_CRC
#define TTR_FUZZ_FIX_CRC 0
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto exchange = ttr::fuzz::exchange_from(data, size, TTR_FUZZ_FIX_CRC != 0);
    const std::string breach = ttr::fuzz::contract_breach(exchange);
    if (!breach.empty()) {
        std::fprintf(stderr, "reply contract broken: %s\nrequest %s\nreply   %s\n", breach.c_str(),
                     ttr::to_hex(exchange.request).c_str(), ttr::to_hex(exchange.reply).c_str());
        std::abort();
    }
    return 0;
}
