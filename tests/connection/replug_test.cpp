// The adapter pulled out and put back: the port's stable name is a symlink,
// as udev's /dev/serial/by-id names are, and a new pseudo-terminal comes
// back behind the same name.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "connection/connection.h"
#include "connection/replug.h"
#include "device_fixture.h"
#include "link/port_list.h"
#include "link/port_return.h"
#include "link/ports.h"
#include "link/serial_port.h"
#include "modbus/registers.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class Replug : public ttr::testing::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        dir = fs::temp_directory_path() / ("ttr-replug-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        link = dir / "usb-TTR_RS485_A1B2C3-if00-port0";
        sim = std::make_unique<ttr::sim::DeviceSimulator>();
        fs::create_symlink(sim->port_path(), link);
        ttr::set_extra_ports({link.string()});
        dialogs = std::make_unique<ttr::ScriptedDialogs>();
        ttr::DeviceManagerApp::Options options;
        options.dialogs = dialogs.get();
        options.out = &out;
        app = std::make_unique<ttr::DeviceManagerApp>(options);
        ASSERT_EQ(app->widgets().port_var.get(), qlink());
        connect_manually();
        ASSERT_TRUE(app->state().is_connected);
    }
    void TearDown() override {
        DeviceFixture::TearDown();
        returned.reset();
        fs::remove_all(dir);
    }

    QString qlink() const { return QString::fromStdString(link.string()); }

    // The adapter pulled out: its name goes first, as udev removes a by-id
    // link. A name left leading to the node's number would find whatever
    // pseudo-terminal the kernel hands that number to next, in this process
    // or in any other. The monitor disconnects, the wait begins.
    void pull_out() {
        fs::remove(link);
        sim->hang_up();
        ASSERT_TRUE(pump_until([&] { return app->replug().waiting(); }, 10s)) << log_messages().join('\n').toStdString();
    }
    // Put back: another pseudo-terminal behind the same name.
    void plug_in(std::optional<int> barcode_lo = std::nullopt) {
        returned = std::make_unique<ttr::sim::DeviceSimulator>();
        if (barcode_lo) returned->set_input(ttr::ireg::BARCODE_LO, *barcode_lo);
        fs::remove(link);
        fs::create_symlink(returned->port_path(), link);
    }
    bool returned_got(int function, int reg) const {
        for (const auto& frame : returned->received()) {
            const auto& b = frame.bytes;
            if (b.size() >= 4 && b[1] == function && b[2] == 0 && b[3] == reg) return true;
        }
        return false;
    }
    bool logged(const QString& line) const { return log_messages().contains(line); }

    fs::path dir;
    fs::path link;
    std::unique_ptr<ttr::sim::DeviceSimulator> returned;
};

TEST_F(Replug, TheSameDeviceIsConnectedAgainAndPollingResumes) {
    app->widgets().auto_poll_var.set(true);
    app->toggle_auto_polling();
    ASSERT_TRUE(app->state().auto_polling_enabled);
    const long long barcode = *app->state().device_barcode;
    pull_out();
    EXPECT_FALSE(app->state().is_connected);
    EXPECT_FALSE(app->state().auto_polling_enabled);  // the disconnect switched it off, as always
    const int before = log_count();

    plug_in();
    // A pass's first read (INT_TEMP) reaches the returned device.
    ASSERT_TRUE(pump_until([&] { return returned_got(ttr::fn::kReadInput, ttr::ireg::INT_TEMP); }, 30s))
        << log_since(before).join('\n').toStdString();
    EXPECT_TRUE(app->state().is_connected);
    EXPECT_FALSE(app->replug().waiting());
    EXPECT_EQ(app->widgets().status_text->text(), "ПОДКЛЮЧЕНО");
    EXPECT_TRUE(app->widgets().auto_poll_var.get());
    EXPECT_TRUE(app->state().auto_polling_enabled);
    EXPECT_TRUE(errors().empty());

    const QStringList lines = log_since(before);
    const QStringList expected = {
        QStringLiteral("🔌 Порт %1 снова доступен, повторное подключение...").arg(qlink()),
        QStringLiteral("🔌 Подключение к устройству..."),
        QStringLiteral("✅ Успешно подключено к устройству 01"),
        QStringLiteral("✅ Соединение с устройством %1 восстановлено").arg(barcode),
        QStringLiteral("✅ Автоматический опрос реле ВКЛЮЧЕН (интервал: 3.0 сек)"),
        QStringLiteral("🔄 Запущен автоматический опрос данных (каждые 3.0 секунд)"),
    };
    qsizetype at = 0;
    for (const QString& line : expected) {
        const qsizetype found = lines.indexOf(line, at);
        ASSERT_GE(found, 0) << "missing or out of order: " << line.toStdString() << "\n"
                            << lines.join('\n').toStdString();
        at = found + 1;
    }
}

TEST_F(Replug, AnotherDeviceOnThePortIsNotConnected) {
    const long long barcode = *app->state().device_barcode;
    pull_out();
    plug_in(0x4242);
    const QString still_waiting = QStringLiteral("⏳ Ожидание возвращения порта %1 продолжается").arg(qlink());
    ASSERT_TRUE(pump_until([&] { return logged(still_waiting); }, 15s)) << log_messages().join('\n').toStdString();

    const long long other = (barcode / 65536) * 65536 + 0x4242;
    EXPECT_TRUE(logged(QStringLiteral("❌ Ошибка повторного подключения: на порту %1 другое устройство "
                                      "(штрих-код %2, ожидался %3). Подключение не восстановлено.")
                           .arg(qlink())
                           .arg(other)
                           .arg(barcode)))
        << log_messages().join('\n').toStdString();
    EXPECT_FALSE(app->state().is_connected);
    EXPECT_FALSE(app->state().serial_conn.is_open());
    EXPECT_EQ(app->widgets().status_text->text(), "НЕ ПОДКЛЮЧЕНО");
    EXPECT_EQ(app->widgets().device_info_label->text(), ttr::blank_device_line());
    EXPECT_TRUE(app->replug().waiting());
    EXPECT_TRUE(errors().empty());  // no box for what nobody asked for
}

// The name comes back on a node that another program holds open (a
// pseudo-terminal's number handed to another program, a modem daemon on a
// reused ttyUSB): it is not opened, and the log says the name is taken; once
// the other program lets it go, the reconnection goes on.
TEST_F(Replug, APortAnotherProgramHoldsIsNotOpened) {
    pull_out();
    // The other program has the node open before the name leads to it.
    auto next = std::make_unique<ttr::sim::DeviceSimulator>();
    const std::string node = next->port_path();
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::execl("/bin/sh", "sh", "-c", "exec sleep 60 <\"$0\"", node.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(holder, 0);
    for (int i = 0; i < 500 && !ttr::held_by_other_process(node); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(ttr::held_by_other_process(node));
    returned = std::move(next);
    fs::create_symlink(node, link);
    const QString taken = QStringLiteral("⚠️ Имя порта %1 теперь занято другим: его держит открытым другая программа; "
                                         "порт не открывается")
                              .arg(qlink());
    const bool told = pump_until([&] { return logged(taken); }, 15s);
    pump(4 * ttr::kPortReturnCheck);
    const bool untouched = returned->received().empty() && !app->state().is_connected;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_TRUE(told) << log_messages().join('\n').toStdString();
    EXPECT_TRUE(untouched);
    EXPECT_EQ(log_messages().count(taken), 1) << log_messages().join('\n').toStdString();  // once for the node, not at every look
    ASSERT_TRUE(pump_until([&] { return app->state().is_connected.load(); }, 15s)) << log_messages().join('\n').toStdString();
}

// Where the system tells adapters apart, the one under the name must be the
// one that was lost; a node that cannot say which it is is not taken for it.
TEST(PortReturnAdapter, AnotherAdapterUnderTheNameIsNoReturn) {
    ttr::sim::DeviceSimulator other;
    ttr::PortReturn port(other.port_path(), "", "usb 0403:6001 serial A1B2C3");
    EXPECT_FALSE(port.back());
    EXPECT_EQ(port.refusal(), "⚠️ Имя порта " + other.port_path() +
                                  " теперь занято другим: адаптер без опознавательных данных, а был usb 0403:6001 "
                                  "serial A1B2C3; порт не открывается");
    EXPECT_FALSE(port.back());
    EXPECT_EQ(port.refusal(), "");  // told once
    // The adapter as the system tells it, where it can: a pseudo-terminal has none.
    EXPECT_EQ(ttr::adapter_identity(other.port_path()), "");
    const fs::path dir = fs::temp_directory_path() / ("ttr-adapter-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path link = dir / "usb-TTR_RS485-if00-port0";
    fs::create_symlink(other.port_path(), link);
    ttr::PortReturn unknown(link.string(), "");
    EXPECT_TRUE(unknown.back());  // nobody else holds it, and nothing tells it apart
    fs::remove_all(dir);
}

// The simulators made until one gets `path`, the number of one gone (the
// kernel hands out the lowest free one, which another process may take
// first); empty when none did.
std::vector<std::unique_ptr<ttr::sim::DeviceSimulator>> until_one_gets(const std::string& path) {
    std::vector<std::unique_ptr<ttr::sim::DeviceSimulator>> made;
    for (int i = 0; i < 64; ++i) {
        made.push_back(std::make_unique<ttr::sim::DeviceSimulator>());
        if (made.back()->port_path() == path) return made;
    }
    return {};
}

// A pseudo-terminal named as such (not behind a name that its program
// points anew) never comes back: its number, handed out again, belongs to
// whichever program asked next, and is not taken for the lost port.
TEST(PortReturnPseudoTerminal, ItsNumberHandedOutAgainIsAnotherPrograms) {
    auto lost = std::make_unique<ttr::sim::DeviceSimulator>();
    const std::string name = lost->port_path();
    ttr::PortReturn port(name, ttr::port_identity(name));
    lost.reset();
    EXPECT_FALSE(port.back());
    auto others = until_one_gets(name);
    if (others.empty()) GTEST_SKIP() << "the number went to another process";
    EXPECT_FALSE(port.back());
    EXPECT_EQ(port.refusal(), "⚠️ Имя порта " + name +
                                  " теперь занято другим: псевдотерминал с этим номером создан заново, уже другой "
                                  "программой; порт не открывается");
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(port.back());
    EXPECT_EQ(port.refusal(), "");  // told once
    EXPECT_TRUE(others.back()->received().empty());
    // Programs may take the number in turn: told once for the whole wait.
    others.clear();
    EXPECT_FALSE(port.back());
    const auto next = until_one_gets(name);
    if (next.empty()) return;
    EXPECT_FALSE(port.back());
    EXPECT_EQ(port.refusal(), "");
}

// The window connected to a pseudo-terminal by its own name: it hangs up,
// and the next one made gets its number. The window's wait leaves it to its
// program (in use, a test of another process that opens it a moment later).
class ReplugPseudoTerminal : public ttr::testing::DeviceFixture {};

TEST_F(ReplugPseudoTerminal, TheWaitLeavesAPseudoTerminalWithTheLostNumberAlone) {
    start();
    connect_manually();
    ASSERT_TRUE(app->state().is_connected);
    const std::string name = sim->port_path();
    sim->hang_up();
    ASSERT_TRUE(pump_until([&] { return app->replug().waiting(); }, 10s)) << log_messages().join('\n').toStdString();
    sim.reset();
    const auto others = until_one_gets(name);
    if (others.empty()) GTEST_SKIP() << "the number went to another process";
    const QString taken = QStringLiteral("⚠️ Имя порта %1 теперь занято другим: псевдотерминал с этим номером создан "
                                         "заново, уже другой программой; порт не открывается")
                              .arg(QString::fromStdString(name));
    ASSERT_TRUE(pump_until([&] { return log_messages().contains(taken); }, 10s))
        << log_messages().join('\n').toStdString();
    pump(4 * ttr::kPortReturnCheck);
    EXPECT_TRUE(others.back()->received().empty());
    EXPECT_FALSE(app->state().is_connected);
    EXPECT_TRUE(app->replug().waiting());
    // And the program that has it opens it.
    ttr::SerialPort port;
    EXPECT_NO_THROW(port.open(name, {}));
}

// A port that stays there as it was when lost (a COM name some Windows
// drivers keep registered while the adapter is out) is tried again after a
// while instead of waited for without end.
TEST(PortReturnStillThere, APortThatStaysAsItWasIsTriedAgainAfterAWhile) {
    ttr::sim::DeviceSimulator stays;
    const auto lost_at = std::chrono::steady_clock::now();
    ttr::PortReturn port(stays.port_path(), ttr::port_identity(stays.port_path()));
    EXPECT_FALSE(port.back());
    bool back = false;
    while (!back && std::chrono::steady_clock::now() - lost_at < ttr::kPortStillThereRetry + 5s) {
        std::this_thread::sleep_for(ttr::kPortReturnCheck);
        back = port.back();
    }
    EXPECT_TRUE(back);
    EXPECT_GE(std::chrono::steady_clock::now() - lost_at, ttr::kPortStillThereRetry);
    EXPECT_FALSE(port.back());  // and then not again at once
}

// Each of these is the operator taking the connection in hand: the wait ends
// at once, and a port that comes back afterwards is left alone.
TEST_F(Replug, AnOperatorActionOnTheConnectionEndsTheWait) {
    const struct {
        const char* what;
        std::function<void(ttr::DeviceManagerApp&)> act;
    } cases[] = {
        {"ОТКЛЮЧИТЬ", [](ttr::DeviceManagerApp& a) { a.widgets().disconnect_btn->click(); }},
        {"ПОДКЛЮЧИТЬ", [](ttr::DeviceManagerApp& a) { a.widgets().manual_connect_btn->click(); }},
        {"another port", [](ttr::DeviceManagerApp& a) { emit a.widgets().port_combo->textActivated(QStringLiteral("COM9")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!app->state().is_connected) {
            sim = std::make_unique<ttr::sim::DeviceSimulator>();
            fs::remove(link);
            fs::create_symlink(sim->port_path(), link);
            connect_manually();
            ASSERT_TRUE(app->state().is_connected);
        }
        pull_out();
        ASSERT_TRUE(app->widgets().disconnect_btn->isEnabled());
        const auto watcher = app->replug().worker();
        ASSERT_TRUE(watcher);

        c.act(*app);
        EXPECT_FALSE(app->replug().waiting());
        EXPECT_TRUE(logged(QStringLiteral("⏹️ Ожидание возвращения порта %1 прекращено").arg(qlink())));
        EXPECT_TRUE(watcher->wait_finished(3s));
        EXPECT_FALSE(app->widgets().disconnect_btn->isEnabled());

        plug_in();
        pump(4 * ttr::kPortReturnCheck);
        EXPECT_TRUE(returned->received().empty());
        EXPECT_FALSE(app->state().is_connected);
        returned.reset();
    }
}

}  // namespace
