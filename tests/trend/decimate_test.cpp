// Thinning lines to the pixels: gaps and fresh polling break a line, each
// pixel column keeps its extremes, and the drawing's size follows the width.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "trend/decimate.h"

namespace ttr::trend {
namespace {

// Stretches of a line as lists of values.
std::vector<std::vector<double>> stretches(const Polyline& line) {
    std::vector<std::vector<double>> out;
    for (std::size_t s = 0; s < line.starts.size(); ++s) {
        out.emplace_back();
        for (std::size_t k = line.starts[s]; k < line.segment_end(s); ++k) out.back().push_back(line.points[k].v);
    }
    return out;
}

TEST(Decimator, GapsBreakTheLineAndNothingElseDoes) {
    // Events: a number is a value one column after the last, G a gap, F the
    // start of fresh polling.
    const struct {
        const char* name;
        std::vector<std::optional<double>> events;  // nullopt: gap
        std::vector<std::vector<double>> expected;
    } cases[] = {
        {"no gap", {1.0, 2.0, 3.0}, {{1, 2, 3}}},
        {"gap in the middle", {1.0, 2.0, std::nullopt, 3.0}, {{1, 2}, {3}}},
        {"gaps at both ends", {std::nullopt, 1.0, 2.0, std::nullopt}, {{1, 2}}},
        {"two gaps in a row", {1.0, std::nullopt, std::nullopt, 2.0}, {{1}, {2}}},
        {"only gaps", {std::nullopt, std::nullopt}, {}},
    };
    for (const auto& c : cases) {
        Decimator d(0, 10);
        double t = 0;
        for (const auto& e : c.events) {
            if (e) d.value(t, *e);
            else d.gap();
            t += 10;
        }
        EXPECT_EQ(stretches(d.finish()), c.expected) << c.name;
    }
}

TEST(Decimator, AColumnKeepsItsFirstLowestHighestAndLastInTimeOrder) {
    Decimator e(0, 100);
    const double values[] = {5, 9, 1, 4, 6};
    for (int i = 0; i < 5; ++i) e.value(i, values[i]);
    const Polyline line = e.finish();
    std::vector<double> kept;
    for (const Point& p : line.points) kept.push_back(p.v);
    EXPECT_EQ(kept, (std::vector<double>{5, 9, 1, 6}));
    // A flat column collapses to one point.
    Decimator flat(0, 100);
    for (int i = 0; i < 50; ++i) flat.value(i, 3);
    EXPECT_EQ(flat.finish().points.size(), 2u);  // first and last (same value, different times)
}

TEST(Decimate, AWeekOfPassesDrawsInPointsOfTheWidthAndGapsAtMostOncePerColumn) {
    // A week at one pass every 6.7 s; every fifth VCC read fails; polling
    // restarts twice.
    ValueSeries s;
    std::mt19937 noise(3);
    std::uniform_int_distribution<int> temp(20, 60);
    const std::int64_t start = 1'700'000'000'000;
    const int passes = 90'000;
    for (int i = 0; i < passes; ++i) {
        const std::int64_t t = start + static_cast<std::int64_t>(i) * 6700;
        s.begin_pass(t, 1, i == 0 || i == 30'000 || i == 60'000);
        s.add(t + 10, 1, slot::INT_TEMP, temp(noise));
        s.add(t + 20, 1, slot::VCC_MV, i % 5 == 4 ? std::nullopt : std::optional<int>(12000 + i % 7));
        s.end_pass();
    }
    const double from = static_cast<double>(start);
    const double to = static_cast<double>(start) + passes * 6700.0;
    const int width = 1100;
    const auto lines = decimate(s, {slot::INT_TEMP, slot::VCC_MV}, from, to, (to - from) / width);
    ASSERT_EQ(lines.size(), 2u);
    // Temperature: no gaps, only the restarts.
    EXPECT_EQ(lines[0].starts.size(), 3u);
    EXPECT_LE(lines[0].points.size(), 4u * (width + 2));
    // The extremes survive.
    const auto [low, high] = std::minmax_element(lines[0].points.begin(), lines[0].points.end(),
                                                 [](const Point& a, const Point& b) { return a.v < b.v; });
    EXPECT_EQ(low->v, 20);
    EXPECT_EQ(high->v, 60);
    // Supply: thousands of gaps, but at most one break per column.
    EXPECT_GT(lines[1].starts.size(), 3u);
    EXPECT_LE(lines[1].starts.size(), static_cast<std::size_t>(width + 2));
    EXPECT_LE(lines[1].points.size(), 4u * (width + 2));

    // Zoomed in to ten passes, every gap shows.
    const auto close = decimate(s, {slot::VCC_MV}, from, from + 10 * 6700.0, 6700.0 / 100);
    // The 5th and 10th reads failed; one row past the edge is drawn too.
    EXPECT_EQ(stretches(close[0]).size(), 3u);
}

}  // namespace
}  // namespace ttr::trend
