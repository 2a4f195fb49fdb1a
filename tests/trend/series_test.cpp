// The series in memory: rows per pass, readings outside passes, gaps, the
// clock that never goes back, and the look-ups the window and the export use.
#include <gtest/gtest.h>

#include "modbus/registers.h"
#include "trend/live_registers.h"
#include "trend/value_series.h"

namespace ttr::trend {
namespace {

TEST(LiveRegisters, AreTheThirteenLiveValuesInTheRegisterMapsOrder) {
    std::vector<std::string> names;
    for (int i = 0; i < kLiveCount; ++i) names.emplace_back(live_register(i).name);
    EXPECT_EQ(names, (std::vector<std::string>{"NHWD_TIMEOUT_S", "NHWD_SAFE_STATE", "DO_MODE", "CMD", "INPUT",
                                               "SYS_STATUS", "MB_LAST_ERROR", "MB_ERROR_CNT", "INT_TEMP",
                                               "INT_TEMP_OFF", "INT_TEMP_ON", "VCC_MV", "FUNC_STATUS"}));
    // The same register number under two functions is two registers.
    EXPECT_EQ(live_slot(fn::kReadHolding, hreg::INPUT), slot::INPUT);
    EXPECT_EQ(live_slot(fn::kReadInput, ireg::INT_TEMP), slot::INT_TEMP);
    EXPECT_FALSE(live_slot(fn::kReadInput, ireg::BARCODE_LO));
    EXPECT_FALSE(live_slot(fn::kReadHolding, hreg::MB_ADDR));
}

TEST(LiveRegisters, DecodeAsTheLabelsShowTheNumbers) {
    const struct {
        int slot;
        int raw;
        const char* text;
    } cases[] = {
        {slot::INT_TEMP, 25, "25"},          {slot::INT_TEMP_ON, 0xFFF6, "-10"},
        {slot::VCC_MV, 12345, "12.35"},      {slot::VCC_MV, 12000, "12.0"},
        {slot::VCC_MV, 0xFFF6, "65.53"},     {slot::INPUT, 1, "1"},
        {slot::CMD, 65535, "65535"},         {5 /* SYS_STATUS */, 17, "17"},
    };
    for (const auto& c : cases) EXPECT_EQ(number_text(live_register(c.slot), c.raw), c.text) << c.slot << " " << c.raw;
}

TEST(ValueSeries, APassIsOneRowAndAReadOutsideAPassIsARowOfItsOwn) {
    ValueSeries s;
    s.begin_pass(1000, 1, true);
    s.add(1100, 1, slot::INT_TEMP, 25);
    s.add(1300, 1, slot::VCC_MV, std::nullopt);  // could not read: a gap
    s.add(1500, 1, slot::INPUT, 0);
    s.add(1700, 1, slot::INPUT, 1);  // read twice in a pass: the last counts
    s.end_pass();
    s.add(5000, 7, slot::CMD, 3);
    s.begin_pass(9000, 1, false);
    s.end_pass();  // read nothing: no row

    ASSERT_EQ(s.row_count(), 2u);
    EXPECT_EQ(s.reading_count(), 5u);
    EXPECT_EQ(s.row(0).start_ms, 1000);
    EXPECT_TRUE(s.row(0).fresh);
    EXPECT_EQ(s.row(1).address, 7);
    EXPECT_FALSE(s.row(1).fresh);
    const auto first = s.row_values(0);
    EXPECT_EQ(first[slot::INT_TEMP], 25);
    EXPECT_EQ(first[slot::VCC_MV], std::nullopt);
    EXPECT_EQ(first[slot::INPUT], 1);
    EXPECT_EQ(first[slot::CMD], std::nullopt);
    EXPECT_EQ(s.row_values(1)[slot::CMD], 3);
    EXPECT_EQ(s.time_of(s.row(0), s.reading(1)), 1300);
    EXPECT_EQ(s.first_ms(), 1000);
    EXPECT_EQ(s.last_ms(), 5000);
}

TEST(ValueSeries, TimeNeverGoesBack) {
    ValueSeries s;
    s.begin_pass(2000, 1, true);
    s.add(1990, 1, slot::INT_TEMP, 1);  // stamped a little before the pass's start
    s.end_pass();
    s.add(1500, 1, slot::INT_TEMP, 2);
    EXPECT_EQ(s.time_of(s.row(0), s.reading(0)), 2000);
    EXPECT_EQ(s.row(1).start_ms, 2000);
}

TEST(ValueSeries, RowsBetweenAndNearestReading) {
    ValueSeries s;
    for (int pass = 0; pass < 10; ++pass) {
        const std::int64_t t = 10'000 * pass;
        s.begin_pass(t, 1, pass == 0);
        s.add(t + 100, 1, slot::INT_TEMP, pass);
        s.add(t + 4000, 1, slot::VCC_MV, pass == 4 ? std::nullopt : std::optional<int>(12000));
        s.end_pass();
    }
    EXPECT_EQ(s.rows_between(20'000, 50'000), (std::pair<std::size_t, std::size_t>(2, 6)));
    EXPECT_EQ(s.rows_between(20'001, 49'999), (std::pair<std::size_t, std::size_t>(3, 5)));
    EXPECT_EQ(s.rows_between(200'000, 300'000), (std::pair<std::size_t, std::size_t>(10, 10)));

    // The reading of a row that began before the time looked for.
    const auto temp = s.nearest(slot::INT_TEMP, 31'000, 2000);
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->at_ms, 30'100);
    EXPECT_EQ(temp->raw, 3);
    const auto gap = s.nearest(slot::VCC_MV, 44'500, 2000);
    ASSERT_TRUE(gap);
    EXPECT_EQ(gap->at_ms, 44'000);
    EXPECT_EQ(gap->raw, std::nullopt);
    EXPECT_FALSE(s.nearest(slot::INT_TEMP, 35'000, 1000));  // none that near
    EXPECT_FALSE(s.nearest(slot::CMD, 30'100, 1000));       // never read
}

}  // namespace
}  // namespace ttr::trend
