// Counting the link's exchanges: each outcome in its place, the reply-time
// figures, the reset, the log line, and records from two threads at once.
#include <gtest/gtest.h>

#include <thread>

#include "trend/link_stats.h"

namespace ttr::trend {
namespace {

using std::chrono::microseconds;

// Builds a record by hand, so no serial port is needed. Without reply_ms the record keeps no reply
// time, which is how an unanswered exchange looks to the counter.
SerialLink::ExchangeRecord exchange(ReplyKind kind, std::optional<double> reply_ms, int code = 0,
                                    std::size_t stale = 0) {
    SerialLink::ExchangeRecord r;
    r.request = {0x01, 0x04, 0x00, 0x08, 0x00, 0x01, 0xB0, 0x08};
    r.check.kind = kind;
    r.check.exception_code = code;
    r.stale_dropped = stale;
    // The cast cuts to whole microseconds: 18.5 ms becomes 18500.
    if (reply_ms) r.reply_time = microseconds(static_cast<long long>(*reply_ms * 1000));
    return r;
}

TEST(LinkStats, CountsEachOutcomeInItsPlace) {
    LinkStats stats;
    stats.record(exchange(ReplyKind::Value, 20.6));
    stats.record(exchange(ReplyKind::WriteEcho, 21.0));
    stats.record(exchange(ReplyKind::Empty, std::nullopt, 0, 4));
    stats.record(exchange(ReplyKind::BadCrc, 20.5));
    stats.record(exchange(ReplyKind::BadCrc, 20.7));
    stats.record(exchange(ReplyKind::WrongAddress, 20.4));
    stats.record(exchange(ReplyKind::Exception, 18.5, 2));
    stats.record(exchange(ReplyKind::Exception, 18.4, 1, 3));

    const LinkFigures f = stats.figures();
    EXPECT_EQ(f.requests, 8u);
    EXPECT_EQ(f.good, 2u);
    EXPECT_EQ(f.no_reply, 1u);
    // Maps compare by key, so the order in which the expected kinds are written does not matter.
    EXPECT_EQ(f.refused, (std::map<ReplyKind, std::uint64_t>{{ReplyKind::WrongAddress, 1}, {ReplyKind::BadCrc, 2}}));
    EXPECT_EQ(f.refused_total(), 3u);
    EXPECT_EQ(f.exceptions, (std::map<int, std::uint64_t>{{1, 1}, {2, 1}}));
    // Stale bytes add up whatever the outcome: 4 came with the empty reply and 3 with the second
    // exception.
    EXPECT_EQ(f.stale_bytes, 7u);
    // Eight exchanges less the one without a reply time; refused replies and exceptions are timed
    // like good ones.
    EXPECT_EQ(f.timed, 7u);
    EXPECT_DOUBLE_EQ(*f.min_ms, 18.4);
    EXPECT_DOUBLE_EQ(*f.max_ms, 21.0);
    EXPECT_NEAR(*f.mean_ms, (20.6 + 21.0 + 20.5 + 20.7 + 20.4 + 18.5 + 18.4) / 7, 1e-9);

    stats.reset();
    const LinkFigures zero = stats.figures();
    EXPECT_EQ(zero.requests, 0u);
    EXPECT_TRUE(zero.refused.empty());
    EXPECT_EQ(zero.timed, 0u);
    // After a reset the time figures are empty optionals, not zeros, so a reader must test them
    // before dereferencing.
    EXPECT_FALSE(zero.min_ms);
    EXPECT_FALSE(zero.p95_ms);
}

// The percentile is taken by rank: of the twenty times, 95% is the 19th, so 19 ms is expected and
// the single 100 ms outlier stays out. The 0.05 tolerance allows for the histogram's step.
TEST(LinkStats, The95thPercentileIsWithinItsStep) {
    const struct {
        std::vector<double> times_ms;
        double p95;
    } cases[] = {
        {{5.0}, 5.0},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 100}, 19.0},
        {std::vector<double>(99, 20.0), 20.0},
        {{1500.0, 2000.0}, 2000.0},  // beyond the histogram: the maximum
    };
    for (const auto& c : cases) {
        LinkStats stats;
        for (double t : c.times_ms) stats.record(exchange(ReplyKind::Value, t));
        const auto p95 = stats.figures().p95_ms;
        ASSERT_TRUE(p95);
        EXPECT_NEAR(*p95, c.p95, 0.05) << c.times_ms.size();
    }
    // A hundred times 1..100 ms: 95 ms.
    LinkStats stats;
    for (int t = 1; t <= 100; ++t) stats.record(exchange(ReplyKind::Value, t));
    EXPECT_NEAR(*stats.figures().p95_ms, 95.0, 0.05);
}

TEST(LinkStats, OneLineForTheLog) {
    LinkStats stats;
    // With nothing recorded, the bracketed breakdowns are left out and words replace the time
    // figures.
    EXPECT_EQ(summary_line(stats.figures()),
              QStringLiteral("📊 Статистика обмена: запросов 0, ответов без ошибок 0, без ответа 0, отвергнуто 0, "
                             "исключений 0, отброшено устаревших байтов 0, время ответа: нет ответов"));
    stats.record(exchange(ReplyKind::Value, 20.62));
    stats.record(exchange(ReplyKind::Empty, std::nullopt, 0, 2));
    stats.record(exchange(ReplyKind::BadCrc, 20.56));
    stats.record(exchange(ReplyKind::Exception, 18.5, 2));
    // Three of the four exchanges have a time: (20.62 + 20.56 + 18.5) / 3 = 19.893, shown as 19.9.
    // The 95% rank of three is the third, so it equals the maximum.
    EXPECT_EQ(summary_line(stats.figures()),
              QStringLiteral("📊 Статистика обмена: запросов 4, ответов без ошибок 1, без ответа 1, "
                             "отвергнуто 1 (неверная контрольная сумма ответа: 1), "
                             "исключений 1 (02 (недопустимый адрес данных): 1), отброшено устаревших байтов 2, "
                             "время ответа: мин 18.5 мс, среднее 19.9 мс, 95% 20.6 мс, макс 20.6 мс"));
}

TEST(LinkStats, TakesRecordsFromTwoThreadsAtOnce) {
    LinkStats stats;
    auto count = [&stats](ReplyKind kind) {
        for (int i = 0; i < 20'000; ++i) stats.record(exchange(kind, 10.0));
    };
    std::thread a(count, ReplyKind::Value);
    std::thread b(count, ReplyKind::BadCrc);
    // These reads run while both writers may be recording. Their results are dropped, since a
    // figure taken midway has no fixed value to compare with.
    for (int i = 0; i < 100; ++i) (void)stats.figures();
    a.join();
    b.join();
    // Exact totals can be expected only after both joins; an update lost between the threads would
    // leave fewer than 40,000 requests.
    const LinkFigures f = stats.figures();
    EXPECT_EQ(f.requests, 40'000u);
    EXPECT_EQ(f.good, 20'000u);
    EXPECT_EQ(f.refused_total(), 20'000u);
    EXPECT_EQ(f.timed, 40'000u);
}

}  // namespace
}  // namespace ttr::trend
