// The window on a Russian desktop: Qt hands the desktop's locale to the C
// library, and the numbers shown and read must keep their decimal point.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "device_fixture.h"
#include "modbus/registers.h"
#include "russian_locale.h"

namespace ttr {
namespace {

using namespace std::chrono_literals;

class RussianDesktop : public testing::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();  // the QApplication exists from here on
        russian_ = std::make_unique<testing::RussianLocale>();
        start();
    }
    void TearDown() override {
        DeviceFixture::TearDown();
        russian_.reset();
    }
    const testing::RussianLocale& russian() const { return *russian_; }

private:
    std::unique_ptr<testing::RussianLocale> russian_;
};

TEST_F(RussianDesktop, ConnectsAndShowsTheVoltageWithAPoint) {
    TTR_REQUIRE_RUSSIAN_LOCALE(russian());
    sim->set_input(ireg::VCC_MV, 12350);
    connect_manually();  // the time-out list shows "0.1"
    ASSERT_EQ(app->widgets().status_text->text(), QStringLiteral("ПОДКЛЮЧЕНО")) << log_messages().join('\n').toStdString();
    clear_log_text();
    app->widgets().voltage_btn->click();
    EXPECT_EQ(app->widgets().voltage_value_label->text(), QStringLiteral("12.35 В"));
    EXPECT_EQ(log_messages().value(3), QStringLiteral("⚡ Напряжение питания: 12.35 В"));
}

TEST_F(RussianDesktop, ReadsTheIntervalWithItsFraction) {
    TTR_REQUIRE_RUSSIAN_LOCALE(russian());
    const std::pair<const char*, double> cases[] = {{"2.5", 2.5}, {"0.5", 0.5}};
    for (const auto& [text, seconds] : cases) {
        app->widgets().poll_interval_var.set(QString::fromLatin1(text));
        app->widgets().auto_poll_var.set(true);
        app->toggle_auto_polling();
        EXPECT_DOUBLE_EQ(app->state().polling_interval.load(), seconds) << text;
        EXPECT_EQ(log_messages().back(),
                  QStringLiteral("✅ Автоматический опрос реле ВКЛЮЧЕН (интервал: %1 сек)").arg(text));
        EXPECT_TRUE(dialogs->calls.empty()) << text << ": no warning below the minimum";
    }
}

}  // namespace
}  // namespace ttr
