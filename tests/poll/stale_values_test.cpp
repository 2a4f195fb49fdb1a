// Values that the last read of their register did not confirm are drawn
// greyed with the time of their last good read; disconnecting greys every
// value; another module starts from blank labels; a good read restores the
// label's own look.
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTime>
#include <thread>

#include "app/stale_values.h"
#include "poll_fixture.h"
#include "ui/look.h"

namespace ttr::testing {
namespace {

using namespace std::chrono_literals;
namespace fault = sim::fault;

// Every value label, by its register, in the pass's order.
std::vector<std::pair<const Register*, QLabel*>> value_labels(DeviceManagerApp& app) {
    std::vector<std::pair<const Register*, QLabel*>> out;
    for (const Register* reg : kPassRegisters) out.emplace_back(reg, app.widgets().value_label(reg->name));
    return out;
}

// The time in a tooltip "Последнее чтение: HH:MM:SS"; invalid for any other text.
QTime tooltip_time(const QLabel* label) {
    static const QRegularExpression form(QStringLiteral("^Последнее чтение: (\\d\\d:\\d\\d:\\d\\d)$"));
    const auto match = form.match(label->toolTip());
    return match.hasMatch() ? QTime::fromString(match.captured(1), QStringLiteral("HH:mm:ss")) : QTime();
}

QTime now_to_the_second() {
    const QTime t = QTime::currentTime();
    return QTime(t.hour(), t.minute(), t.second());
}

class StaleValuesTest : public PollFixture {
protected:
    // Polls one pass more and holds the worker after it.
    void next_pass() {
        const int held = sleeper->held();
        if (held == 0) {
            tick(QStringLiteral("5"));
        } else {
            sleeper->release_one();
        }
        ASSERT_TRUE(wait_held(held + 1));
        drain();
    }
};

TEST_F(StaleValuesTest, ASilentDeviceGreysEveryValueUntilAGoodReadRestoresIt) {
    const QTime before = now_to_the_second();
    next_pass();
    const QTime after = QTime::currentTime();
    for (const auto& [reg, label] : value_labels(*app)) {
        EXPECT_FALSE(StaleValues::shown_stale(label)) << reg->name;
        EXPECT_EQ(label->toolTip(), "") << reg->name;
    }
    const QString temperature = app->widgets().temp_value_label->text();
    ASSERT_EQ(temperature.right(2), QStringLiteral("°C"));

    sim->add_fault({fault::Silence{}});
    next_pass();
    for (const auto& [reg, label] : value_labels(*app)) {
        EXPECT_TRUE(StaleValues::shown_stale(label)) << reg->name;
        const QTime last = tooltip_time(label);
        EXPECT_TRUE(last.isValid() && last >= before && last <= after)
            << reg->name << ": " << label->toolTip().toStdString();
    }
    EXPECT_EQ(app->widgets().temp_value_label->text(), temperature);  // the text stays, drawn greyed
    EXPECT_EQ(look::background(app->widgets().temp_value_label), QStringLiteral("#e74c3c"));

    sim->clear_faults();
    next_pass();
    for (const auto& [reg, label] : value_labels(*app)) {
        EXPECT_FALSE(StaleValues::shown_stale(label)) << reg->name;
        EXPECT_EQ(label->toolTip(), "") << reg->name;
    }
}

TEST_F(StaleValuesTest, OnlyTheRegisterWhoseReadFailedIsGreyed) {
    next_pass();
    sim->add_fault({fault::Exception{4}, 3, hreg::NHWD_TIMEOUT_S});
    next_pass();
    for (const auto& [reg, label] : value_labels(*app)) {
        EXPECT_EQ(StaleValues::shown_stale(label), reg->number == hreg::NHWD_TIMEOUT_S && reg->writable())
            << reg->name;
    }
}

TEST_F(StaleValuesTest, AReadThatDoesNotShowTheLabelsValueDoesNotConfirmIt) {
    sim->set_holding(hreg::NHWD_TIMEOUT_S, 65531);
    next_pass();
    ASSERT_EQ(app->widgets().nhwd_timeout_label->text(), QStringLiteral("65531"));
    // "Получить" reads the register but writes only its result label.
    sim->set_holding(hreg::NHWD_TIMEOUT_S, 30);
    app->widgets().param_var.set(QStringLiteral("NHWD_TIMEOUT_S"));
    app->widgets().param_get_btn->click();
    EXPECT_TRUE(StaleValues::shown_stale(app->widgets().nhwd_timeout_label));
    sim->set_holding(hreg::NHWD_TIMEOUT_S, 65531);
    app->widgets().param_get_btn->click();
    EXPECT_FALSE(StaleValues::shown_stale(app->widgets().nhwd_timeout_label));
}

// "Отправить": the device holds the value written now, so a label showing
// another one is no longer current, and one showing that value is confirmed.
TEST_F(StaleValuesTest, AWrittenValueGreysALabelShowingAnotherUntilItIsRead) {
    next_pass();
    ASSERT_EQ(app->widgets().nhwd_timeout_label->text(), QStringLiteral("30"));
    app->widgets().param_var.set(QStringLiteral("NHWD_TIMEOUT_S"));
    app->widgets().param_value_var.set(QStringLiteral("45"));
    app->widgets().param_send_btn->click();
    ASSERT_EQ(sim->holding(hreg::NHWD_TIMEOUT_S), 45);
    EXPECT_TRUE(StaleValues::shown_stale(app->widgets().nhwd_timeout_label));
    EXPECT_TRUE(tooltip_time(app->widgets().nhwd_timeout_label).isValid());
    EXPECT_EQ(app->widgets().nhwd_timeout_label->text(), QStringLiteral("30"));
    next_pass();
    EXPECT_EQ(app->widgets().nhwd_timeout_label->text(), QStringLiteral("45"));
    EXPECT_FALSE(StaleValues::shown_stale(app->widgets().nhwd_timeout_label));

    // Writing what the label shows leaves it as it is.
    app->widgets().param_send_btn->click();
    EXPECT_FALSE(StaleValues::shown_stale(app->widgets().nhwd_timeout_label));
    // A write the device refuses changes nothing either.
    sim->add_fault({fault::Exception{4}, 6, hreg::NHWD_TIMEOUT_S});
    app->widgets().param_value_var.set(QStringLiteral("50"));
    app->widgets().param_send_btn->click();
    EXPECT_FALSE(StaleValues::shown_stale(app->widgets().nhwd_timeout_label));
}

TEST_F(StaleValuesTest, DisconnectingGreysEveryValueShown) {
    app->widgets().temp_btn->click();
    app->widgets().channel_status_btn->click();
    ASSERT_EQ(app->widgets().channel_status_label->text(), QStringLiteral("ЗАКРЫТ"));
    app->widgets().disconnect_btn->click();
    EXPECT_TRUE(StaleValues::shown_stale(app->widgets().temp_value_label));
    EXPECT_TRUE(tooltip_time(app->widgets().temp_value_label).isValid()) << app->widgets().temp_value_label->toolTip().toStdString();
    EXPECT_TRUE(StaleValues::shown_stale(app->widgets().channel_status_label));
    // A label that never showed a value has nothing to grey.
    EXPECT_FALSE(StaleValues::shown_stale(app->widgets().cmd_label));
    EXPECT_EQ(app->widgets().cmd_label->toolTip(), "");
}

TEST_F(StaleValuesTest, AValueReadJustBeforeDisconnectingAndShownAfterIsNotCurrent) {
    sleeper->hold_at(1);  // after the first read of the first pass
    next_pass();
    // The rest of the pass runs while the GUI thread does not: its labels
    // and reports wait in the queue until after the disconnect.
    sleeper->release_one();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (sleeper->held() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(sleeper->held(), 2);
    app->disconnect_from_device();
    drain();
    for (const auto& [reg, label] : value_labels(*app)) {
        EXPECT_TRUE(StaleValues::shown_stale(label)) << reg->name << " " << label->text().toStdString();
        EXPECT_TRUE(tooltip_time(label).isValid()) << reg->name;
    }
}

// Two values read from the module, then disconnected.
class ModuleChange : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        start();
        identify();
        app->widgets().temp_btn->click();
        app->widgets().channel_status_btn->click();
        ASSERT_NE(app->widgets().temp_value_label->text(), QStringLiteral("-- °C"));
        app->widgets().disconnect_btn->click();
    }
    // Connects through the identification, which reads the barcode.
    void identify() {
        connect_manually();
        ASSERT_TRUE(app->state().is_connected);
    }
};

TEST_F(ModuleChange, TheSameModuleKeepsItsValuesGreyedUntilReadAgain) {
    identify();
    EXPECT_NE(app->widgets().temp_value_label->text(), QStringLiteral("-- °C"));
    EXPECT_TRUE(StaleValues::shown_stale(app->widgets().temp_value_label));
    app->widgets().temp_btn->click();
    EXPECT_FALSE(StaleValues::shown_stale(app->widgets().temp_value_label));
    EXPECT_EQ(app->widgets().temp_value_label->toolTip(), "");
}

TEST_F(ModuleChange, AnotherModuleClearsThePreviousModulesValues) {
    sim->set_input(ireg::BARCODE_LO, 0x1111);  // another barcode answers at the same settings
    identify();
    EXPECT_EQ(app->widgets().temp_value_label->text(), QStringLiteral("-- °C"));
    EXPECT_EQ(app->widgets().channel_status_label->text(), QStringLiteral("--"));
    EXPECT_EQ(look::background(app->widgets().channel_status_label), QStringLiteral("#95a5a6"));
    for (const auto& [reg, label] : value_labels(*app)) {
        EXPECT_FALSE(StaleValues::shown_stale(label)) << reg->name;
        EXPECT_EQ(label->toolTip(), "") << reg->name;
    }
}

}  // namespace
}  // namespace ttr::testing
