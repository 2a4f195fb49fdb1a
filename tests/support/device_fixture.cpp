/*
 * Sets up a simulated module and the application window for each test, and drives Qt's event loop
 * by hand, since no exec() runs here. SetUp makes only the application object, so a test calls one
 * of the start overloads or start_with before it touches the window. The window holds plain
 * pointers to the dialogs and the output stream, so both must outlive it.
 */
#include "device_fixture.h"

#include <sstream>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <thread>

#include "link/ports.h"

namespace ttr::testing {

namespace {

void ensure_application() {
    if (QCoreApplication::instance()) return;
    // QApplication keeps references to argc and argv for its whole life, hence the statics.
    static int argc = 1;
    static char name[] = "ttr-tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole test program
}

}  // namespace

void DeviceFixture::SetUp() { ensure_application(); }

void DeviceFixture::start() { start(sim::DeviceSettings{}); }

void DeviceFixture::start(const sim::DeviceSettings& settings) {
    sim::SimulatorOptions options;
    options.settings = settings;
    start_with(options);
}

void DeviceFixture::start_with(const sim::SimulatorOptions& options) {
    sim = std::make_unique<sim::DeviceSimulator>(options);
    // Comes before the window is built, so that its port list already has the simulator's port.
    set_extra_ports({sim->port_path()});
    dialogs = std::make_unique<ScriptedDialogs>();
    DeviceManagerApp::Options app_options;
    app_options.dialogs = dialogs.get();
    app_options.out = &out;
    app = std::make_unique<DeviceManagerApp>(app_options);
}

void DeviceFixture::TearDown() {
    app.reset();  // it lets its workers end first
    sim.reset();
    set_extra_ports({});
}

void DeviceFixture::connect_manually(const QString& address, const QString& baud, const QString& parity,
                                     const QString& stopbits) {
    app->widgets().address_var.set(address);
    app->widgets().manual_baud_var.set(baud);
    app->widgets().manual_parity_var.set(parity);
    app->widgets().manual_stopbits_var.set(stopbits);
    app->manual_connect();
}

QStringList DeviceFixture::log_messages() const {
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
    QStringList lines = app->widgets().log_text->toPlainText().split(QLatin1Char('\n'));
    // An empty log splits into one empty string; dropping it makes the count 0, not 1.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    // "[12:34:56] Ready" becomes "Ready"; a line without a stamp stays as it is.
    for (QString& line : lines) line.remove(stamp);
    return lines;
}

QStringList DeviceFixture::log_since(int from) const { return log_messages().mid(from); }

void DeviceFixture::clear_log_text() { app->widgets().log_text->clear(); }

void DeviceFixture::pump(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        // Returns at once when nothing is pending; the short sleep then keeps the loop from
        // spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool DeviceFixture::pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    // The predicate is tested before the clock, so a condition that already holds succeeds without
    // running any events.
    while (!pred()) {
        if (timer.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<ScriptedDialogs::Call> DeviceFixture::errors() const {
    return dialogs->of_kind(ScriptedDialogs::Kind::Error);
}

}  // namespace ttr::testing
