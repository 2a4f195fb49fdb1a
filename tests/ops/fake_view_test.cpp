// The operations against a view of their own, with no window: what they ask
// the view to show, what they read from it, and what reaches the device.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "core/app_text.h"
#include "device_simulator.h"
#include "fake_services.h"
#include "modbus/registers.h"
#include "ops/ops.h"

namespace ttr {
namespace {

// Stands in for the window by storing the last thing an operation asked it to show. The fields are
// public, so a test can preset what the operations read (parameter, value) and check what they
// wrote.
class FakeOpsView : public OpsView {
public:
    void show_register_text(std::string_view name, const QString& text) override { labels[std::string(name)] = text; }
    ValueFeed* feed() override { return nullptr; }
    void show_channel(bool open) override { channel = open; }
    // Answers with what show_channel() last stored, so one toggle_channel() decides the direction
    // of the next.
    std::optional<bool> channel_shown_open() const override { return channel; }
    void enable_channel_switch(bool enabled) override { switch_enabled = enabled; }
    QString parameter_name() const override { return parameter; }
    QString parameter_value_text() const override { return value; }
    void show_parameter_result(const QString& text) override { result = text; }
    ManualRow line_settings_row() const override { return line; }

    std::map<std::string, QString> labels;
    std::optional<bool> channel;  // none: the switch shows "Статус"
    // Empty until enable_channel_switch() is called, which keeps "not touched" apart from
    // "enabled".
    std::optional<bool> switch_enabled;
    QString parameter = QStringLiteral("NHWD_TIMEOUT_S");
    QString value;
    QString result;
    ManualRow line{QStringLiteral("1"), QStringLiteral("9600"), QStringLiteral("Нет"), QStringLiteral("1")};
};

class OpsWithoutWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The port is opened directly and the flag set by hand, since no connect operation runs
        // here. The two are independent: a test can clear the flag while the port stays open.
        state.serial_conn.open(sim.port_path(), {});
        state.is_connected = true;
    }
    OpsContext ctx() { return {services.services(), state, view}; }
    // The log's lines that are not frames in hex.
    QStringList told() const {
        // Matching the whole beginning matters: "📤 Отправка параметра" shares the emoji with the
        // frame lines but differs in the word, so it stays in the result.
        QStringList out;
        for (const QString& line : services.lines()) {
            if (!line.startsWith(QStringLiteral("📤 Отправлена")) && !line.startsWith(QStringLiteral("📥 Получен"))) {
                out << line;
            }
        }
        return out;
    }

    // Declaration order matters. Members are destroyed in reverse, so state, whose callback logs
    // into services and whose connection uses the simulator's port, goes before both of them.
    sim::DeviceSimulator sim;
    testing::FakeServices services;
    AppState state{[this](const std::string& line) { services.log(QString::fromStdString(line)); }};
    FakeOpsView view;
};

TEST_F(OpsWithoutWindow, AReadShowsItsTextOnTheViewAndLogsTheValue) {
    // 12345 mV is 12.345 V, which has to come out rounded as 12.35. The other two registers keep
    // the simulator's starting values.
    sim.set_input(ireg::VCC_MV, 12345);
    run_register_read(ctx(), input_register(ireg::INT_TEMP));
    run_register_read(ctx(), input_register(ireg::VCC_MV));
    run_register_read(ctx(), input_register(ireg::SYS_STATUS));
    // The label texts arrive as posted jobs, so the view is checked after these have run.
    services.run_posted();
    EXPECT_EQ(view.labels["INT_TEMP"], QStringLiteral("25 °C"));
    EXPECT_EQ(view.labels["VCC_MV"], QStringLiteral("12.35 В"));
    EXPECT_EQ(view.labels["SYS_STATUS"], QStringLiteral("0+bit[04]"));
    EXPECT_TRUE(told().contains(QStringLiteral("🌡️ Температура реле: 25 °C")));
    EXPECT_TRUE(told().contains(QStringLiteral("⚡ Напряжение питания: 12.35 В")));
}

TEST_F(OpsWithoutWindow, TheChannelSwitchAsksTheStateThenSwitchesAndShowsIt) {
    // "Статус": a read, and the view shows the channel closed.
    toggle_channel(ctx());
    services.run_posted();
    ASSERT_EQ(view.channel, std::optional<bool>(false));
    EXPECT_EQ(told().back(), QStringLiteral("🔌 Статус канала: СИЛОВОЙ КАНАЛ ЗАКРЫТ"));
    // The first press has no shown state to invert, so it must leave the register alone.
    EXPECT_EQ(sim.holding(hreg::INPUT), 0);

    // Shown closed: the switch opens it, is off during the write, and the
    // state read after it shows the channel open.
    toggle_channel(ctx());
    // Checked before run_posted(): the write has already reached the device when toggle_channel()
    // returns, while switching the control back on is still waiting in the queue.
    EXPECT_EQ(view.switch_enabled, std::optional<bool>(false));
    EXPECT_EQ(sim.holding(hreg::INPUT), 1);
    services.run_posted();
    EXPECT_EQ(view.switch_enabled, std::optional<bool>(true));
    EXPECT_EQ(view.channel, std::optional<bool>(true));
    EXPECT_EQ(told().back(), QStringLiteral("🔌 Статус канала: СИЛОВОЙ КАНАЛ ОТКРЫТ"));

    // Now shown open, so the same call writes 0.
    toggle_channel(ctx());
    services.run_posted();
    EXPECT_EQ(sim.holding(hreg::INPUT), 0);
    EXPECT_EQ(view.channel, std::optional<bool>(false));
}

TEST_F(OpsWithoutWindow, ParametersAreReadAndWrittenThroughTheViewsFields) {
    sim.set_holding(hreg::NHWD_TIMEOUT_S, 30);
    get_parameter(ctx());
    // No run_posted() is needed here, as the result is on the view when get_parameter() returns.
    EXPECT_EQ(view.result, QStringLiteral("NHWD_TIMEOUT_S: 30"));

    view.parameter = QStringLiteral("DO_MODE");
    // The spaces around the number are dropped, so 2 is written.
    view.value = QStringLiteral(" 2 ");
    send_parameter(ctx());
    EXPECT_EQ(sim.holding(hreg::DO_MODE), 2);
    EXPECT_EQ(told().back(), QStringLiteral("✅ Параметр DO_MODE успешно установлен"));

    const struct {
        const char* typed;
        const char* line;
    } refused[] = {{"", "⚠️ Введите значение параметра"},
                   {"abc", "❌ Некорректное значение параметра: \"abc\" не целое число"},
                   {"65536", "❌ Некорректное значение параметра: \"65536\" вне диапазона, допустимо 0–65535"}};
    // Each refused text must leave the 2 written above in the register. 65536 is the first value
    // that no longer fits in 16 bits.
    for (const auto& c : refused) {
        view.value = QString::fromUtf8(c.typed);
        send_parameter(ctx());
        EXPECT_EQ(told().back(), QString::fromUtf8(c.line)) << c.typed;
        EXPECT_EQ(sim.holding(hreg::DO_MODE), 2) << c.typed;
    }
}

TEST_F(OpsWithoutWindow, DisconnectedNothingIsAskedOfTheViewOrTheDevice) {
    state.is_connected = false;
    // A valid value, so a write that slipped through would turn the register's 30 into 5.
    view.value = QStringLiteral("5");
    run_register_read(ctx(), input_register(ireg::INT_TEMP));
    toggle_channel(ctx());
    get_parameter(ctx());
    send_parameter(ctx());
    services.run_posted();
    EXPECT_TRUE(view.labels.empty());
    EXPECT_FALSE(view.channel);
    EXPECT_TRUE(view.result.isEmpty());
    // One line from each of the four operations.
    EXPECT_EQ(told(), QStringList(4, kNotConnectedLine));
    EXPECT_EQ(sim.holding(hreg::NHWD_TIMEOUT_S), 30);
}

}  // namespace
}  // namespace ttr
