// The automatic search: every baud rate, stop-bit and parity setting, and in
// each every address, tried on a temporary link of the search's own until a
// device answers; the find is then shown, copied into the manual-connection
// fields and connected. Sees the application only through AppContext.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "core/app_context.h"
#include "link/line_settings.h"
#include "modbus/registers.h"
#include "link/serial_port.h"

namespace ttr {

// The sweep, outermost dimension first.
inline constexpr auto kScanBaudrates = kDeviceBaudrates;
inline constexpr std::array<StopBits, 2> kScanStopBits{StopBits::One, StopBits::Two};
inline constexpr std::array<Parity, 3> kScanParities{Parity::None, Parity::Even, Parity::Odd};
inline constexpr int kScanLastAddress = 255;
inline constexpr int kScanTries = 5 * 2 * 3 * kScanLastAddress;

// "Сканирование... 0.1%" after `tries` tries.
QString scan_progress_text(int tries);
// "🔍 Проверка скорости 9600, 1 стоп-бит, Нет..."
QString scan_combination_line(int baudrate, StopBits stop_bits, Parity parity);

class DeviceSearch {
public:
    // The wait after each request on the temporary link, in seconds. The
    // program sleeps; tests shorten it or wait for the reply bytes instead.
    using Sleeper = std::function<void(SerialPort& link, double seconds)>;
    static void sleep(SerialPort& link, double seconds);

    // `search`: the number of the search this object runs (see
    // AppState::current_search); the tasks it posts carry it.
    explicit DeviceSearch(AppContext& ctx, Sleeper sleeper = {}, std::uint64_t search = 0);
    // GUI thread; a search takes the sleeper it was started with.
    void set_sleeper(Sleeper sleeper);

    // "АВТОПОИСК" and "СТОП" (GUI thread).
    void start_auto_scan();
    void stop_auto_scan();

    // The search thread's body and the settings read after a find.
    void auto_scan_devices(const std::string& port, double timeout_s);
    // (parity text, stop-bit text) from the device's own registers, each
    // "Неизвестно" when its reply is missing or is not the answer to its
    // request. Each read waits as long as the try that found the device
    // (`try_wait_s`), and at least kShortestSettingsWait; after a read
    // without an answer the line must go quiet before anything follows
    // (bounded as the connection's link bounds it).
    std::pair<QString, QString> read_device_settings(SerialPort& link, int address, double try_wait_s);
    static constexpr double kShortestSettingsWait = 0.1;

private:
    struct Progress;
    // Posts a task of this search: it does nothing once another has started.
    void post(std::function<void()> task);
    bool try_address(SerialPort& link, int address, double timeout_s);
    void report_find(SerialPort& link, int address, const LineSettings& line);
    void end_without_find();

    AppContext& ctx_;
    Sleeper sleep_;
    std::uint64_t search_;
};

// Copies the stored settings of a find into the manual-connection row (GUI thread).
void update_manual_connection_fields(AppContext& ctx);

// The three search buttons once a search is over: idle, or, while a device
// is connected, left disabled as the connected look has them (GUI thread).
void restore_search_buttons(AppContext& ctx);

}  // namespace ttr
