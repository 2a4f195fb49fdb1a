// Replays fuzz/monitor-corpus through the listening decoder's contract, as
// the libFuzzer target holds it, so that the ordinary build keeps it too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "device/monitor_text.h"
#include "monitor_contract.h"

namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(MonitorCorpus, EveryStreamKeepsTheDecodersContract) {
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TTR_MONITOR_CORPUS)) {
        if (!entry.is_regular_file()) continue;
        const auto data = read_file(entry.path());
        ++inputs;
        EXPECT_EQ(ttr::fuzz::monitor_breach(ttr::fuzz::stream_from(data.data(), data.size())), "")
            << entry.path().filename();
    }
    EXPECT_GE(inputs, 5) << "the corpus in " << TTR_MONITOR_CORPUS << " has gone missing";
}

// The seeds reach every outcome, so that the replay judges each kind.
TEST(MonitorCorpus, TheSeedsReachEveryOutcome) {
    using namespace ttr::device::monitor;
    std::set<Outcome> seen;
    for (const auto& entry : std::filesystem::directory_iterator(TTR_MONITOR_CORPUS)) {
        const auto data = read_file(entry.path());
        Decoder decoder({}, [&](Transaction&& t) { seen.insert(t.outcome); });
        ttr::fuzz::replay(decoder, ttr::fuzz::stream_from(data.data(), data.size()));
    }
    for (Outcome o : {Outcome::Answered, Outcome::Exception, Outcome::NoReply, Outcome::Damaged, Outcome::Unrequested,
                      Outcome::Broadcast}) {
        EXPECT_TRUE(seen.count(o)) << outcome_key(o);
    }
}
