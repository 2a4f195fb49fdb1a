// Replays the fuzz corpus kept in fuzz/corpus through the same contract check
// as the libFuzzer targets, both as the bytes stand and with their CRCs made
// right, so that the ordinary build keeps the contract without clang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "codec_contract.h"
#include "reply_contract.h"

namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every input of the corpus, by file name.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> corpus() {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(TTR_FUZZ_CORPUS)) {
        if (entry.is_regular_file()) inputs.emplace_back(entry.path().filename().string(), read_file(entry.path()));
    }
    EXPECT_GE(inputs.size(), 10u) << "the corpus in " << TTR_FUZZ_CORPUS << " has gone missing";
    return inputs;
}

}  // namespace

TEST(FuzzCorpus, EveryInputKeepsTheReplyContract) {
    for (const auto& [name, data] : corpus()) {
        for (bool fix_crc : {false, true}) {
            const auto exchange = ttr::fuzz::exchange_from(data.data(), data.size(), fix_crc);
            EXPECT_EQ(ttr::fuzz::contract_breach(exchange), "")
                << name << (fix_crc ? " with CRCs made right" : "")
                << "\nrequest " << ttr::to_hex(exchange.request)
                << "\nreply   " << ttr::to_hex(exchange.reply);
        }
    }
}

// The same corpus, with what a gateway sends to the Modbus TCP frame codec.
TEST(FuzzCorpus, EveryInputKeepsTheFrameCodecContract) {
    for (const auto& [name, data] : corpus()) EXPECT_EQ(ttr::fuzz::codec_breach(data.data(), data.size()), "") << name;
}

// The judge must see a breach, or a clean replay proves nothing.
TEST(FuzzCorpus, TheJudgeSeesResultsThatBreakTheContract) {
    using ttr::ReplyCheck;
    using ttr::ReplyKind;
    const ttr::Bytes read = ttr::create_modbus_command(1, 4, 8, 1);
    const ttr::Bytes good{0x01, 0x04, 0x02, 0x00, 0x19, 0x78, 0xFA};
    const ttr::Bytes bad_crc{0x01, 0x04, 0x02, 0x00, 0x19, 0x78, 0xFB};
    const ttr::Bytes noisy{0xFF, 0x01, 0x04, 0x02, 0x00, 0x19, 0x78, 0xFA};
    const ttr::Bytes exception{0x01, 0x84, 0x02, 0xC2, 0xC1};
    const struct {
        const char* name;
        ttr::Bytes reply;
        ReplyCheck check;
    } cases[] = {
        {"value from a bad CRC", bad_crc, {ReplyKind::Value, 25, {25}, 0}},
        {"value from a noisy run", noisy, {ReplyKind::Value, 25, {25}, 0}},
        {"value not in the reply", good, {ReplyKind::Value, 26, {26}, 0}},
        {"registers missing", good, {ReplyKind::Value, 25, {}, 0}},
        {"a refusal carrying a value", noisy, {ReplyKind::ExtraBefore, 25, {}, 0}},
        {"an empty run not called empty", {}, {ReplyKind::TooShort, 0, {}, 0}},
        {"exception code wrong", exception, {ReplyKind::Exception, 0, {}, 3}},
        {"kind without a text", good, {static_cast<ReplyKind>(999), 0, {}, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_NE(ttr::fuzz::breach_in({read, c.reply}, c.check), "") << c.name;
    }
    EXPECT_EQ(ttr::fuzz::breach_in({read, good}, {ReplyKind::Value, 25, {25}, 0}), "");
}
