// The link statistics against the simulated device with a real line's
// timing: a silent read, a bad CRC, an exception and a good reply each land
// in their place, the reply time is the device's delay plus the transfer,
// "Сбросить" zeroes, disconnecting logs the line and connecting starts anew.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "modbus/registers.h"
#include "poll_fixture.h"
#include "trend/link_stats.h"
#include "trend/trend.h"
#include "trend/trend_window.h"

namespace ttr::testing {
namespace {

using namespace std::chrono_literals;

// 9600 baud, 8N1: ten bits a byte.
constexpr double kByteMs = 10.0 / 9600 * 1000;
constexpr double kDelayMs = 5;

class LinkStatistics : public PollFixture {
protected:
    void SetUp() override {
        PollFixture::SetUp();
        if (HasFatalFailure()) return;
        sim->set_timing(sim::realistic_timing());  // the transfer times and a 5 ms delay
        app->window().trend_btn->click();
        window = app->trend().window();
        ASSERT_TRUE(window);
        window->reset_stats_btn->click();
    }
    // One INT_TEMP read with this fault (none: answered properly).
    void read_with(std::optional<sim::Fault> fault) {
        sim->clear_faults();
        if (fault) sim->add_fault({*fault, fn::kReadInput, ireg::INT_TEMP, 0, 1});
        app->widgets().temp_btn->click();
    }

    trend::TrendWindow* window = nullptr;
};

TEST_F(LinkStatistics, CountEachOutcomeAndTimeTheRepliesWithinDelayAndTransfer) {
    read_with(sim::fault::Silence{});
    read_with(sim::fault::BadCrc{});
    read_with(sim::fault::Exception{2});
    read_with(std::nullopt);

    const trend::LinkFigures f = app->trend().stats().figures();
    EXPECT_EQ(f.requests, 4u);
    EXPECT_EQ(f.good, 1u);
    EXPECT_EQ(f.no_reply, 1u);
    EXPECT_EQ(f.refused, (std::map<ReplyKind, std::uint64_t>{{ReplyKind::BadCrc, 1}}));
    EXPECT_EQ(f.exceptions, (std::map<int, std::uint64_t>{{2, 1}}));
    EXPECT_EQ(f.stale_bytes, 0u);
    ASSERT_EQ(f.timed, 3u);
    // From the request's end: the simulated line still carries the request's
    // 8 bytes, then come the device's delay and 5 (exception) or 7 bytes:
    // about 20 ms. The upper bound leaves room for a loaded machine's
    // scheduler and is still far from the 0.5 s that each exchange waits, so
    // the time is taken when the reply came, not when the wait ended. (No
    // lower bound but zero: the request's end is stamped when the write has
    // drained, and a thread that is put aside there stamps it late.)
    EXPECT_GT(*f.min_ms, 0);
    EXPECT_LE(*f.max_ms, kDelayMs + (8 + 7) * kByteMs + 200);
    EXPECT_LE(*f.min_ms, *f.mean_ms);
    EXPECT_LE(*f.mean_ms, *f.max_ms);
    EXPECT_LE(*f.p95_ms, *f.max_ms);

    // The window shows them.
    window->refresh_statistics();
    EXPECT_TRUE(window->stats_counts_label->text().startsWith(
        QStringLiteral("Запросов: 4    Ответов без ошибок: 1    Без ответа: 1    Отвергнуто: 1    Исключений: 1")))
        << window->stats_counts_label->text().toStdString();
    EXPECT_EQ(window->stats_refused_label->text(),
              QStringLiteral("Отвергнутые ответы: неверная контрольная сумма ответа: 1"));
    EXPECT_EQ(window->stats_exceptions_label->text(),
              QStringLiteral("Исключения: 02 (недопустимый адрес данных): 1"));
    EXPECT_TRUE(window->stats_time_label->text().contains(QStringLiteral("мин ")));

    // Disconnecting logs them in one line, after the disconnect's own.
    app->widgets().disconnect_btn->click();
    const QStringList lines = log_messages();
    const qsizetype at = lines.indexOf(QStringLiteral("📴 Соединение разорвано"));
    ASSERT_GE(at, 0);
    ASSERT_GT(lines.size(), at + 1);
    EXPECT_EQ(lines[at + 1], trend::summary_line(app->trend().stats().figures()));
    EXPECT_TRUE(lines[at + 1].startsWith(
        QStringLiteral("📊 Статистика обмена: запросов 4, ответов без ошибок 1, без ответа 1, отвергнуто 1 "
                       "(неверная контрольная сумма ответа: 1), исключений 1 (02 (недопустимый адрес данных): 1), "
                       "отброшено устаревших байтов 0, время ответа: мин ")))
        << lines[at + 1].toStdString();
}

TEST_F(LinkStatistics, ResetZeroesAndANewConnectionCountsFromZero) {
    read_with(std::nullopt);
    read_with(std::nullopt);
    EXPECT_EQ(app->trend().stats().figures().requests, 2u);
    window->reset_stats_btn->click();
    EXPECT_EQ(app->trend().stats().figures().requests, 0u);
    EXPECT_TRUE(window->stats_counts_label->text().startsWith(QStringLiteral("Запросов: 0 ")));
    EXPECT_EQ(window->stats_time_label->text(), QStringLiteral("Время ответа: нет ответов"));

    read_with(std::nullopt);
    app->disconnect_from_device();
    sim->clear_frames();
    connect_manually();
    ASSERT_TRUE(app->state().is_connected);
    // Exactly the identification's exchanges.
    EXPECT_EQ(app->trend().stats().figures().requests, sim->received().size());
    EXPECT_EQ(app->trend().stats().figures().good, sim->received().size());
}

}  // namespace
}  // namespace ttr::testing
