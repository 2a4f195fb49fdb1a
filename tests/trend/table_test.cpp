// The time axis's marks and the table of the export and the copy.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>

#include "device/values_csv.h"
#include "modbus/registers.h"
#include "trend/csv_export.h"
#include "trend/time_ticks.h"

namespace ttr::trend {
namespace {

std::int64_t local_ms(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch();
}

QString iso_local_time(std::int64_t ms) { return QString::fromStdString(device::csv::local_time_text(ms)); }

TEST(TimeTicks, FallOnRoundLocalTimesWithLabelsThatFitTheSpan) {
    const std::int64_t t0 = local_ms(2024, 5, 17, 14, 3, 7);
    const struct {
        double span_ms;
        int max_ticks;
        QString first_label;
        int step_s;
    } cases[] = {
        {60'000, 7, QStringLiteral("14:03:10"), 10},        // a minute: every 10 s
        {600'000, 11, QStringLiteral("14:04"), 60},         // ten minutes: every minute
        {3 * 3600'000.0, 12, QStringLiteral("14:15"), 900},  // three hours: every 15 min
        {3 * 86400'000.0, 8, QStringLiteral("18.05 00:00"), 12 * 3600},
        {30 * 86400'000.0, 10, QStringLiteral("18.05"), 7 * 86400},
    };
    for (const auto& c : cases) {
        const auto ticks = time_ticks(static_cast<double>(t0), t0 + c.span_ms, c.max_ticks);
        ASSERT_FALSE(ticks.empty()) << c.span_ms;
        EXPECT_LE(static_cast<int>(ticks.size()), c.max_ticks) << c.span_ms;
        if (c.step_s < 7 * 86400) {
            EXPECT_EQ(ticks.front().label, c.first_label) << c.span_ms;
        }
        QStringList labels;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_GE(ticks[i].at_ms, t0);
            EXPECT_LE(ticks[i].at_ms, t0 + c.span_ms);
            if (i > 0 && c.step_s < 86400) {
                EXPECT_EQ(ticks[i].at_ms - ticks[i - 1].at_ms, c.step_s * 1000.0);
            }
            EXPECT_FALSE(labels.contains(ticks[i].label)) << ticks[i].label.toStdString();
            labels << ticks[i].label;
        }
    }
    EXPECT_TRUE(time_ticks(1000, 1000, 5).empty());
}

TEST(RoundRange, HoldsTheValuesFromRoundNumberToRoundNumber) {
    const struct {
        double low, high;
        ValueRange expected;
    } cases[] = {
        {-12, 95, {-25, 100, 6}},      // thresholds and a temperature: steps of 25
        {11.55, 12.05, {11.4, 12.2, 5}},  // a supply sagging by 0.4 V: steps of 0.2
        {-0.1, 1.1, {-0.5, 1.5, 5}},   // a switch: steps of 0.5
        {0, 0, {0, 1, 6}},             // nothing to span: one unit
    };
    for (const auto& c : cases) {
        const ValueRange r = round_range(c.low, c.high, 5);
        EXPECT_NEAR(r.low, c.expected.low, 1e-9) << c.low << ".." << c.high;
        EXPECT_NEAR(r.high, c.expected.high, 1e-9) << c.low << ".." << c.high;
        EXPECT_EQ(r.marks, c.expected.marks) << c.low << ".." << c.high;
        EXPECT_LE(r.low, c.low);
        EXPECT_GE(r.high, c.high);
    }
}

// The table's time, written without Qt, read back by Qt: summer and winter
// time, and milliseconds (two passes within a second stay apart).
TEST(IsoLocalTime, CarriesTheMillisecondsAndTheOffsetOfTheLocalClock) {
    for (const std::int64_t ms : {local_ms(2024, 1, 15, 9, 5, 3) + 7, local_ms(2024, 7, 15, 23, 59, 59) + 999}) {
        const QString text = iso_local_time(ms);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^2024-0[17]-15T(09:05:03.007|23:59:59.999)[+-]\\d\\d:\\d\\d$"))
                        .match(text)
                        .hasMatch())
            << text.toStdString();
        // It names the same instant.
        EXPECT_EQ(QDateTime::fromString(text, Qt::ISODateWithMs).toMSecsSinceEpoch(), ms) << text.toStdString();
    }
}

TEST(Table, HasTheHeaderAndOneRowPerPassWithBlanksWhereAReadFailed) {
    ValueSeries s;
    const std::int64_t t = local_ms(2024, 5, 17, 14, 3, 7);
    s.begin_pass(t, 1, true);
    s.add(t + 10, 1, slot::INT_TEMP, 25);
    s.add(t + 20, 1, slot::VCC_MV, 12345);
    s.add(t + 30, 1, slot::INPUT, 1);
    s.add(t + 40, 1, slot::INT_TEMP_ON, 0xFFF6);
    s.add(t + 50, 1, 5 /* SYS_STATUS */, 17);
    s.end_pass();
    s.begin_pass(t + 9400, 1, false);
    s.add(t + 9410, 1, slot::INT_TEMP, 26);
    s.add(t + 9420, 1, slot::VCC_MV, std::nullopt);
    s.end_pass();

    const QStringList lines = table_text(s, 0, s.row_count(), ',', "\n").split('\n');
    ASSERT_EQ(lines.size(), 4);  // header, two rows, the empty rest after the last line end
    EXPECT_EQ(lines[0],
              QStringLiteral("Время,Адрес,NHWD_TIMEOUT_S,NHWD_SAFE_STATE,DO_MODE,CMD,INPUT,SYS_STATUS,MB_LAST_ERROR,"
                             "MB_ERROR_CNT,INT_TEMP (°C),INT_TEMP_OFF (°C),INT_TEMP_ON (°C),VCC_MV (В),FUNC_STATUS"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2024-05-17T14:03:07.000"))) << lines[1].toStdString();
    EXPECT_EQ(lines[1], iso_local_time(t) + QStringLiteral(",1,,,,,1,17,,,25,,-10,12.35,"));
    EXPECT_EQ(lines[2], iso_local_time(t + 9400) + QStringLiteral(",1,,,,,,,,,26,,,,"));
    EXPECT_TRUE(lines[3].isEmpty());

    // The file: a byte-order mark, CR LF.
    const QByteArray bytes = csv_bytes(s);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF\xD0\x92\xD1\x80"));  // BOM, "Вр"
    EXPECT_EQ(bytes.count("\r\n"), 3);
    // The copy: the rows in the range, tabs.
    const QStringList copied = tsv_text(s, t + 1000, t + 20'000).split('\n');
    ASSERT_EQ(copied.size(), 3);
    EXPECT_TRUE(copied[0].startsWith(QStringLiteral("Время\tАдрес\tNHWD_TIMEOUT_S")));
    EXPECT_EQ(copied[1], iso_local_time(t + 9400) + QStringLiteral("\t1\t\t\t\t\t\t\t\t\t26\t\t\t\t"));
}

}  // namespace
}  // namespace ttr::trend
