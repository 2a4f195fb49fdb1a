// The table of passes that the window and ttr-cli both write: its columns,
// its numbers whatever the locale, its blanks and its time.
#include <gtest/gtest.h>

#include <clocale>
#include <regex>
#include <string>
#include <vector>

#include "device/values_csv.h"

namespace ttr::device::csv {
namespace {

TEST(ValuesCsv, HeaderHasTheTimeTheAddressAndTheLiveRegistersInTheMapsOrder) {
    EXPECT_EQ(header(','),
              "Время,Адрес,NHWD_TIMEOUT_S,NHWD_SAFE_STATE,DO_MODE,CMD,INPUT,SYS_STATUS,MB_LAST_ERROR,"
              "MB_ERROR_CNT,INT_TEMP (°C),INT_TEMP_OFF (°C),INT_TEMP_ON (°C),VCC_MV (В),FUNC_STATUS");
    EXPECT_EQ(columns().size(), pass_registers().size());
    EXPECT_EQ(column_title(*find_register("INT_TEMP")), "INT_TEMP (°C)");
    EXPECT_EQ(column_title(*find_register("VCC_MV")), "VCC_MV (В)");
    EXPECT_EQ(column_title(*find_register("CMD")), "CMD");
}

// Degrees signed, volts with a point, the rest as the register holds it;
// the same under a locale with a decimal comma.
TEST(ValuesCsv, NumbersAreDecodedInTheColumnsUnitWithAPointWhateverTheLocale) {
    const struct {
        const char* name;
        int raw;
        const char* text;
    } cases[] = {
        {"INT_TEMP", 25, "25"},         {"INT_TEMP_ON", 0xFFF6, "-10"}, {"VCC_MV", 12345, "12.35"},
        {"VCC_MV", 12000, "12.0"},      {"VCC_MV", 0xFFF6, "65.53"},    {"INPUT", 1, "1"},
        {"CMD", 65535, "65535"},        {"SYS_STATUS", 17, "17"},
    };
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "ru_RU.UTF-8"}) {
        if (!std::setlocale(LC_ALL, locale)) continue;
        for (const auto& c : cases) {
            EXPECT_EQ(number_text(*find_register(c.name), c.raw), c.text) << c.name << " " << c.raw << " " << locale;
        }
    }
    std::setlocale(LC_ALL, before.c_str());
}

TEST(ValuesCsv, ARowHoldsWhatThePassReadAndBlanksWhereItCouldNot) {
    std::vector<std::optional<int>> raws(columns().size());
    const auto put = [&](const char* name, int raw) {
        for (std::size_t i = 0; i < columns().size(); ++i) {
            if (columns()[i] == find_register(name)) raws[i] = raw;
        }
    };
    put("INPUT", 1);
    put("SYS_STATUS", 17);
    put("INT_TEMP", 25);
    put("INT_TEMP_ON", 0xFFF6);
    put("VCC_MV", 12345);
    const std::int64_t ms = 1'715'954'589'123;  // 2024-05-17T14:03:09.123Z
    const std::string line = row(ms, 7, raws, ';');
    EXPECT_EQ(line, local_time_text(ms) + ";7;;;;;1;17;;;25;;-10;12.35;");
    // Fewer values than columns: the rest are blank.
    EXPECT_EQ(row(ms, 1, {}, ','), local_time_text(ms) + ",1" + std::string(columns().size(), ','));
}

TEST(ValuesCsv, TimeIsLocalWithMillisecondsAndTheOffset) {
    const std::regex form(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)");
    for (const std::int64_t ms : {std::int64_t{0}, std::int64_t{1'715'954'589'123}, std::int64_t{-1}}) {
        const std::string text = local_time_text(ms);
        EXPECT_TRUE(std::regex_match(text, form)) << text;
    }
    EXPECT_EQ(local_time_text(1'715'954'589'123).substr(19, 4), ".123");
    EXPECT_EQ(local_time_text(-1).substr(19, 4), ".999");  // floor, not toward zero
}

}  // namespace
}  // namespace ttr::device::csv
