/*
 * The power channel's button and status label are driven here through the real window against a
 * simulated device. A press with the state unknown reads it; a press with the state known writes
 * the opposite, then posts tasks that enable the button and read the state back. Those tasks run
 * when the test pumps events, so the order of presses, pumps and checks matters. The tests also
 * cover a silent device, a late echo, a disconnect and a lost port.
 */
#include <QLabel>
#include <QPushButton>
#include <thread>

#include "connected_fixture.h"
#include "modbus/registers.h"
#include "ops/ops.h"
#include "ui/look.h"

using namespace std::chrono_literals;
using ttr::sim::FaultRule;
namespace fault = ttr::sim::fault;

namespace {

class Channel : public Connected {
protected:
    QString button_text() { return app->widgets().channel_button->text(); }
    // Presses the button and lets the posted tasks (enable, state read) run.
    void press_and_settle() {
        app->widgets().channel_button->click();
        // A failed ASSERT leaves this helper but not the test that called it, so the caller's own
        // checks still run.
        ASSERT_TRUE(pump_until([&] { return app->widgets().channel_button->isEnabled(); }, 2s));
        pump(300ms);  // the state read posted with the enabling runs right after it
    }
};

TEST_F(Channel, StatusReadsTheStateThenEachPressSwitchesIt) {
    // The simulated channel starts open, so the first read has to turn the button into
    // "Выключить".
    sim->set_holding(ttr::hreg::INPUT, 1);
    ASSERT_EQ(button_text(), "Статус");
    // Nothing is pumped before the checks below, so the read and its display have to finish within
    // the click.
    app->widgets().channel_button->click();
    EXPECT_TRUE(app->widgets().channel_button->isEnabled()) << "a status read does not disable the button";
    EXPECT_EQ(log_messages().value(1), "📤 Отправлена команда: 01030008000105C8");
    EXPECT_EQ(button_text(), "Выключить");
    // The button's colour stands for the action it offers and the label's for the present state,
    // so the two are opposite: red to switch off beside green for open.
    EXPECT_EQ(ttr::look::background(app->widgets().channel_button), "#e74c3c");
    EXPECT_EQ(app->widgets().channel_status_label->text(), "ОТКРЫТ");
    EXPECT_EQ(ttr::look::background(app->widgets().channel_status_label), "#27ae60");

    // "Выключить" writes 0 and says so.
    clear_log_text();
    app->widgets().channel_button->click();
    EXPECT_FALSE(app->widgets().channel_button->isEnabled()) << "disabled until the posted task runs";
    QStringList log = log_messages();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[0], "🔄 ВЫКЛЮЧЕНИЕ силового канала с параметрами Нет, 1 стоп-бит...");
    EXPECT_EQ(log[1], "📤 Отправлена команда: 0106000800000808");
    // The caption changes when the posted state read has its answer, so this waits for the
    // device's own report and not just for the write.
    ASSERT_TRUE(pump_until([&] { return button_text() == "Включить"; }, 3s));
    EXPECT_TRUE(app->widgets().channel_button->isEnabled());
    EXPECT_EQ(sim->holding(ttr::hreg::INPUT), 0);
    EXPECT_EQ(app->widgets().channel_status_label->text(), "ЗАКРЫТ");
    EXPECT_EQ(ttr::look::background(app->widgets().channel_status_label), "#e74c3c");
    EXPECT_EQ(ttr::look::background(app->widgets().channel_button), "#27ae60");
    EXPECT_EQ(log_messages().back(), "🔌 Статус канала: СИЛОВОЙ КАНАЛ ЗАКРЫТ");

    // "Включить" writes 1.
    clear_log_text();
    app->widgets().channel_button->click();
    log = log_messages();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[0], "🔄 ВКЛЮЧЕНИЕ силового канала с параметрами Нет, 1 стоп-бит...");
    EXPECT_EQ(log[1], "📤 Отправлена команда: 010600080001C9C8");
    ASSERT_TRUE(pump_until([&] { return button_text() == "Выключить"; }, 3s));
    EXPECT_EQ(sim->holding(ttr::hreg::INPUT), 1);
}

// A polling read of the channel posts its display from the worker; when the
// operator disconnects before it runs, the switch stays "Статус" (the label
// still shows what was read, greyed as no longer current).
TEST_F(Channel, AReadPostedBeforeADisconnectLeavesTheSwitchAskingForTheState) {
    // The call comes from another thread, so the display is queued for the window's thread.
    // Joining before the disconnect fixes the order: posted first, disconnected second, run last
    // by the pump.
    std::thread worker([&] {
        ttr::show_register_value(app->ops_context(), ttr::channel_register(), 1, QStringLiteral("ОТКРЫТ"));
    });
    worker.join();  // posted, not yet run
    app->disconnect_from_device();
    // Waiting for the label proves that the queued display has run; without it the check of the
    // button could pass simply because nothing had happened yet.
    ASSERT_TRUE(pump_until([&] { return app->widgets().channel_status_label->text() == "ОТКРЫТ"; }, 2s));
    EXPECT_EQ(button_text(), "Статус");
    EXPECT_EQ(ttr::look::background(app->widgets().channel_button), "#95a5a6");
}

TEST_F(Channel, ClosedLooksForEveryValueButOne) {
    for (int value : {0, 2, 65535}) {
        app->update_channel_status_display(value);
        EXPECT_EQ(button_text(), "Включить") << value;
        EXPECT_EQ(app->widgets().channel_status_label->text(), "ЗАКРЫТ") << value;
    }
    app->update_channel_status_display(1);
    EXPECT_EQ(button_text(), "Выключить");
}

TEST_F(Channel, ASilentDeviceLeavesTheButtonAsItWasButEnabled) {
    // With the state known as closed, the press is a switch-on. From "Статус" it would just read
    // the state.
    app->update_channel_status_display(0);
    // The rule is not limited to one function, and the log shows the state read going unanswered
    // as well as the write. With no new state to show, the caption stays "Включить".
    sim->add_fault(FaultRule{fault::Silence{}});
    press_and_settle();
    const QStringList log = log_messages();
    EXPECT_EQ(log.value(0), "🔄 ВКЛЮЧЕНИЕ силового канала с параметрами Нет, 1 стоп-бит...");
    EXPECT_EQ(log.value(1), "📤 Отправлена команда: 010600080001C9C8");
    EXPECT_TRUE(log.contains("⏳ Ответ на запрос статуса канала не получен"));
    EXPECT_EQ(button_text(), "Включить");
    EXPECT_TRUE(app->widgets().channel_button->isEnabled());
}

TEST_F(Channel, ALateEchoDoesNotPassForTheChannelState) {
    // Switching on: the echo 01 06 00 08 00 01 .. would read as 2048, "ЗАКРЫТ",
    // if it were taken for the state read's reply.
    app->update_channel_status_display(0);
    // Just the write's echo is delayed; the state read that follows is answered normally.
    sim->add_fault(FaultRule{fault::Late{150ms}, ttr::fn::kWriteSingle});
    app->widgets().channel_button->click();  // the write's wait ends before the echo
    // The state read is posted; let the echo reach this side first.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    // Sleeping instead of pumping keeps the posted state read in the queue while the eight bytes
    // of the echo arrive. Pumping here would let the read start before the stale bytes are
    // waiting.
    while (app->state().serial_conn.bytes_waiting() < 8 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(app->state().serial_conn.bytes_waiting(), 8u);
    ASSERT_TRUE(pump_until([&] { return log_messages().back().startsWith("🔌 Статус канала"); }, 3s));
    // The device carried out the write although its echo came too late to confirm it.
    EXPECT_EQ(sim->holding(ttr::hreg::INPUT), 1);
    EXPECT_TRUE(log_messages().contains("🗑️ Отброшены устаревшие байты: 010600080001C9C8"));
    EXPECT_EQ(log_messages().back(), "🔌 Статус канала: СИЛОВОЙ КАНАЛ ОТКРЫТ");
    EXPECT_EQ(app->widgets().channel_status_label->text(), "ОТКРЫТ");
}

TEST_F(Channel, ALostPortFailsTheSwitchAndEnablesTheButtonAgain) {
    app->update_channel_status_display(0);
    // Closes the port beneath the window without going through a disconnect, so the press still
    // attempts the switch and fails on the port itself.
    app->state().serial_conn.close();
    press_and_settle();
    const QStringList log = log_messages();
    // Exactly two lines are expected, the second being the error: after a failed switch no state
    // read adds a line of its own.
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[1].startsWith("❌ Ошибка переключения канала: ")) << log[1].toStdString();
    EXPECT_TRUE(app->widgets().channel_button->isEnabled());
    EXPECT_EQ(button_text(), "Включить");
}

}  // namespace
