// The polling worker against the simulated device: the reads of a pass, the
// wait after it, the restart, the faults that must not reach the screen,
// disconnecting in the middle of a pass and the failure path.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <utility>
#include <vector>

#include "modbus/registers.h"
#include "poll_fixture.h"
#include "trend/trend.h"

namespace ttr::testing {
namespace {

using namespace std::chrono_literals;

std::vector<Request> third_pass() {
    std::vector<Request> pass = kPass;
    pass.push_back({3, hreg::INPUT});
    return pass;
}

const QString kOffLine = QStringLiteral("⏹️ Автоматический опрос реле ВЫКЛЮЧЕН");
const QString kNotConnected = QStringLiteral("❌ Нет активного подключения");

class Polling : public PollFixture {
protected:
    void SetUp() override {
        PollFixture::SetUp();
        if (HasFatalFailure()) return;
        sim->set_input(ireg::INT_TEMP, 31);
        sim->set_input(ireg::VCC_MV, 23450);
        sim->set_input(ireg::INT_TEMP_OFF, 85);
        sim->set_holding(hreg::INPUT, 1);
        sim->set_holding(hreg::NHWD_TIMEOUT_S, 17);
        sim->set_holding(hreg::NHWD_SAFE_STATE, 1);
        sim->set_holding(hreg::DO_MODE, 2);
        sim->set_holding(hreg::CMD, 5);
    }

    // Requests the device received, from the first-th on.
    std::vector<Request> requests(std::size_t first = 0, std::size_t count = SIZE_MAX) const {
        std::vector<Request> out;
        const auto frames = sim->received();
        for (std::size_t i = first; i < frames.size() && out.size() < count; ++i) {
            const Bytes& b = frames[i].bytes;
            out.push_back({b[1], b[2] << 8 | b[3]});
        }
        return out;
    }

    // The texts of the labels that the seven quiet reads write.
    std::vector<QString> quiet_labels() const {
        return {app->widgets().temp_value_label->text(), app->widgets().voltage_value_label->text(),
                app->widgets().channel_status_label->text(), app->widgets().channel_button->text(),
                app->widgets().nhwd_timeout_label->text(), app->widgets().nhwd_safe_state_label->text(),
                app->widgets().do_mode_label->text(), app->widgets().cmd_label->text()};
    }
};

TEST_F(Polling, PassesReadThirteenRegistersAndRestartsCountFromZero) {
    const std::vector<QString> before = quiet_labels();
    tick(QStringLiteral("3"));
    // Both lines at once, the start line before any pass.
    EXPECT_EQ(log_messages(),
              (QStringList{QStringLiteral("✅ Автоматический опрос реле ВКЛЮЧЕН (интервал: 3.0 сек)"),
                           QStringLiteral("🔄 Запущен автоматический опрос данных (каждые 3.0 секунд)")}));
    EXPECT_EQ(app->widgets().values_title->text(), QStringLiteral("Текущие значения (автообновление каждые 3.0 сек)"));

    ASSERT_TRUE(wait_held(1));
    drain();
    EXPECT_EQ(requests(), kPass);
    EXPECT_EQ(quiet_labels(),
              (std::vector<QString>{QStringLiteral("31 °C"), QStringLiteral("23.45 В"), QStringLiteral("ОТКРЫТ"),
                                    QStringLiteral("Выключить"), QStringLiteral("17"), QStringLiteral("1"),
                                    QStringLiteral("2"), QStringLiteral("5")}));
    EXPECT_NE(before[3], QStringLiteral("Выключить"));
    EXPECT_EQ(app->widgets().temp_protection_label->text(), QStringLiteral("85 °C"));
    // Only the six operator reads log: four lines each.
    const QStringList pass_lines = log_since(2);
    EXPECT_EQ(pass_lines.size(), 24) << pass_lines.join('\n').toStdString();
    EXPECT_TRUE(pass_lines.contains(QStringLiteral("🛡️ Температура защиты: 85 °C")));
    // 3 s less the 13 pauses of 0.2 s.
    EXPECT_EQ(sleeper->sleeps().size(), 14u);
    EXPECT_EQ(sleeper->waits().size(), 1u);
    EXPECT_NEAR(sleeper->waits().back(), 0.4, 1e-9);

    // A new interval during the second pass: the running worker's wait
    // takes it already (and is cut short), and its successor starts 100 ms
    // later.
    sleeper->release_one();
    ASSERT_TRUE(pump_until([&] { return sim->received().size() >= kPass.size() + 5; }, 30s));
    app->widgets().poll_interval_var.set(QStringLiteral("5"));
    app->apply_polling_interval();
    EXPECT_TRUE(app->state().stop_polling.load());
    const QString started = QStringLiteral("🔄 Запущен автоматический опрос данных (каждые 5.0 секунд)");
    EXPECT_TRUE(log_messages().contains(QStringLiteral("📊 Интервал автоматического опроса изменен на 5.0 сек")));
    EXPECT_FALSE(log_messages().contains(started));  // posted for later
    EXPECT_EQ(app->widgets().values_title->text(), QStringLiteral("Текущие значения (автообновление каждые 5.0 сек)"));
    ASSERT_TRUE(wait_logged(started));
    ASSERT_TRUE(wait_held(2));
    EXPECT_NEAR(sleeper->waits().back(), 2.4, 1e-9);

    // The earlier worker's pass ran to its end; its wait ended at its stop
    // request, so the new worker's first pass follows with no release. The
    // new worker counts from 0, so that pass is not a third one.
    ASSERT_TRUE(wait_held(3));
    const std::size_t after_first_worker = 2 * kPass.size();
    EXPECT_EQ(requests(0, kPass.size()), kPass);
    EXPECT_EQ(requests(kPass.size(), kPass.size()), kPass);
    EXPECT_EQ(requests(after_first_worker), kPass);
    sleeper->release_one();
    ASSERT_TRUE(wait_held(4));
    sleeper->release_one();
    ASSERT_TRUE(wait_held(5));
    EXPECT_EQ(requests(after_first_worker + kPass.size(), kPass.size()), kPass);
    EXPECT_EQ(requests(after_first_worker + 2 * kPass.size()), third_pass());
    std::vector<double> waits = sleeper->waits();
    ASSERT_EQ(waits.size(), 5u);
    EXPECT_NEAR(waits[2], 2.4, 1e-9);
    EXPECT_NEAR(waits[3], 2.4, 1e-9);
    EXPECT_NEAR(waits[4], 2.2, 1e-9);  // 14 pauses
    // The record alternates request and reply only while the simulator
    // answers within the 0.2 s wait, which a starved machine does not
    // promise; one worker at a time is shown in restart_test.
}

// Replies that fail the full check never become live values.
class PollingFaults : public Polling, public ::testing::WithParamInterface<const char*> {
protected:
    static sim::Fault fault(const std::string& name) {
        if (name == "silent") return sim::fault::Silence{};
        if (name == "wrong_crc") return sim::fault::BadCrc{};
        if (name == "other_address") return sim::fault::WrongAddress{};
        return sim::fault::Exception{2};
    }
};

TEST_P(PollingFaults, KeepTheLabels) {
    sim->add_fault({fault(GetParam())});
    const std::vector<QString> before = quiet_labels();
    tick(QStringLiteral("3"));
    ASSERT_TRUE(wait_held(1));
    drain();
    // A silent device leaves the master nothing that shows the simulator has
    // read the last requests: a starved simulator may record them after the
    // pass has ended.
    ASSERT_TRUE(sim->wait_for(sim::Direction::Received, kPass.size(), 30s));
    EXPECT_EQ(requests(), kPass);
    EXPECT_EQ(quiet_labels(), before);
    EXPECT_EQ(app->widgets().channel_button->text(), QStringLiteral("Статус"));
    for (const QString& line : log_messages()) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("❌ Ошибка в автоматическом опросе"))) << line.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Device, PollingFaults, ::testing::Values("silent", "wrong_crc", "other_address", "exception"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(Polling, DisconnectingDuringAPassEndsTheWorker) {
    sleeper->hold_at(2);  // after the second read of the first pass
    tick(QStringLiteral("0.5"));
    ASSERT_TRUE(wait_held(1));
    drain();
    const int from = log_count();
    app->disconnect_from_device();
    sleeper->release_one();
    ASSERT_TRUE(wait_worker_ended());
    drain();
    // The rest of the pass: the unguarded quiet read fails on the closed
    // link without a trace, the six operator reads meet their guard, the
    // four guarded quiet reads return at once.
    QStringList expected{kOffLine, QStringLiteral("📴 Соединение разорвано"),
                         trend::summary_line(app->trend().stats().figures())};
    for (int i = 0; i < 6; ++i) expected << kNotConnected;
    EXPECT_EQ(log_since(from), expected);
    EXPECT_EQ(sim->received().size(), 2u);
    EXPECT_EQ(sleeper->held(), 1);  // no wait at 0.5 s after a 2.6 s pass
}

// "ОТКЛЮЧИТЬ" and "ПОДКЛЮЧИТЬ" while a pass runs: the rest of the old
// worker's pass finds another connection and reads as with none. The device
// hears the new connection's identification and nothing of the old pass.
TEST_F(Polling, AWorkerOfAnEndedConnectionNeverReadsOnTheNext) {
    sleeper->hold_at(2);  // after the second read of the first pass
    tick(QStringLiteral("0.5"));
    ASSERT_TRUE(wait_held(1));
    drain();
    app->disconnect_from_device();
    connect_manually();
    ASSERT_TRUE(app->state().is_connected);
    ASSERT_TRUE(errors().empty());
    const std::size_t identified = sim->received().size();
    const int from = log_count();

    sleeper->release_one();
    ASSERT_TRUE(wait_worker_ended());
    drain();
    EXPECT_EQ(log_since(from), QStringList(6, kNotConnected));
    EXPECT_EQ(sim->received().size(), identified);
    EXPECT_EQ(requests(2, 2), (std::vector<Request>{{3, hreg::UART_PARITY}, {3, hreg::UART_STOP_BITS}}));
    EXPECT_TRUE(app->state().is_connected);
    EXPECT_FALSE(app->state().auto_polling_enabled.load());
}

TEST_F(Polling, AFailureOutsideTheReadsPausesAWholeInterval) {
    sleeper->fail_next_sleep();  // the pause after the first read
    tick(QStringLiteral("3"));
    ASSERT_TRUE(wait_held(1));
    drain();
    EXPECT_TRUE(log_messages().contains(QStringLiteral("❌ Ошибка в автоматическом опросе: часы остановились")));
    EXPECT_EQ(sleeper->sleeps(), (std::vector<double>{0.2, 3.0}));
    app->widgets().auto_poll_cb->click();  // off
    sleeper->release_one();
    ASSERT_TRUE(wait_worker_ended());
    EXPECT_EQ(sim->received().size(), 1u);
}

}  // namespace
}  // namespace ttr::testing
