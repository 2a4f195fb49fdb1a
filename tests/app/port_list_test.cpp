// The port list is read on a worker: the window does not wait for it, its
// entries arrive a moment later, and a refresh or a rebuild made meanwhile is
// not undone by a list read before it.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app_fixture.h"

namespace ttr {
namespace {

using Names = std::vector<std::string>;

// Holds a lister back until released (or, should the window wait for it,
// long enough for the test to see that it did).
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait_for(lock, std::chrono::seconds(5), [this] { return open_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

PortLister held_lister(std::shared_ptr<Gate> gate, Names names) {
    return [gate, names] {
        gate->wait();
        return std::optional<Names>(names);
    };
}

QStringList entries(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

class PortListTest : public testing::AppFixture {
protected:
    void TearDown() override {
        gate->release();
        AppFixture::TearDown();
    }
    bool list_filled() {
        return testing::pump_until([this] { return !app->port_list_pending(); });
    }
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

TEST_F(PortListTest, WindowIsBuiltBeforeTheListAndTheShownTextStays) {
    set_port_lister(held_lister(gate, {"/dev/ttyUSB0", "/dev/ttyS0"}));
    start();

    // The lister is still held: the window is there with its text, no entries.
    EXPECT_EQ(app->widgets().port_combo->count(), 0);
    EXPECT_EQ(app->widgets().port_var.get(), QStringLiteral("COM1"));
    EXPECT_TRUE(app->port_list_pending());

    gate->release();
    ASSERT_TRUE(list_filled());
    EXPECT_EQ(entries(app->widgets().port_combo), (QStringList{"/dev/ttyUSB0", "/dev/ttyS0"}));
    EXPECT_EQ(app->widgets().port_var.get(), QStringLiteral("COM1"));
}

TEST_F(PortListTest, RefreshMadeWhileTheStartListIsReadStands) {
    set_port_lister(held_lister(gate, {"/dev/old"}));
    start();
    set_port_lister([] { return std::optional<Names>({"/dev/new0", "/dev/new1"}); });
    app->widgets().refresh_btn->click();

    gate->release();
    ASSERT_TRUE(list_filled());
    EXPECT_EQ(entries(app->widgets().port_combo), (QStringList{"/dev/new0", "/dev/new1"}));
    EXPECT_EQ(app->widgets().port_var.get(), QStringLiteral("/dev/new0"));
}

TEST_F(PortListTest, RebuiltPanelsGetTheListReadAfterTheRebuild) {
    set_port_lister(held_lister(gate, {"/dev/old"}));
    start();
    set_port_lister([] { return std::optional<Names>({"/dev/new0"}); });
    emit app->window().device_combo->activated(0);  // rebuilds the panels

    gate->release();
    ASSERT_TRUE(list_filled());
    EXPECT_EQ(entries(app->widgets().port_combo), QStringList{"/dev/new0"});
    EXPECT_EQ(app->widgets().port_var.get(), QStringLiteral("COM1"));
}

TEST_F(PortListTest, ALongPortNameKeepsTheFieldsWidthAndShowsWholeInTheTooltipAndTheList) {
    const QString long_name = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    set_port_lister([long_name] { return std::optional<Names>({"/dev/ttyS0", long_name.toStdString()}); });
    start();
    ASSERT_TRUE(list_filled());
    app->window().root->show();
    QComboBox* combo = app->widgets().port_combo;
    const int width = combo->width();
    EXPECT_EQ(combo->toolTip(), QStringLiteral("COM1"));

    app->widgets().port_var.set(long_name);
    EXPECT_EQ(combo->width(), width);
    EXPECT_EQ(combo->toolTip(), long_name);
    EXPECT_EQ(combo->lineEdit()->toolTip(), long_name);

    combo->showPopup();
    ASSERT_TRUE(testing::pump_until([combo] { return combo->view()->isVisible(); }));
    const int needed = combo->view()->fontMetrics().horizontalAdvance(long_name);
    EXPECT_GE(combo->view()->viewport()->width(), needed);
    combo->hidePopup();

    // A refresh that brings only short names gives the list back its width.
    set_port_lister([] { return std::optional<Names>({"/dev/ttyS0"}); });
    app->widgets().refresh_btn->click();
    EXPECT_EQ(combo->toolTip(), QStringLiteral("/dev/ttyS0"));
    EXPECT_LT(combo->view()->minimumWidth(), needed);
}

}  // namespace
}  // namespace ttr
