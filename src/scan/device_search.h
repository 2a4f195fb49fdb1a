// The window's automatic search ("АВТОПОИСК"): the device layer's search
// engine (device/search.h) run in the window's regime. Each try waits the
// whole "Таймаут:" on a temporary link of the search's own; the progress,
// the combination lines, the find and its settings read are logged and
// posted to the GUI thread; the find is then shown, copied into the
// manual-connection fields and connected. Sees of the application only its
// state, the log, the GUI thread, the boxes and the search's view.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "core/app_services.h"
#include "core/app_state.h"
#include "core/connection_fields.h"
#include "device/search.h"
#include "link/line_settings.h"

namespace ttr {

inline constexpr int kScanLastAddress = device::kLastAddress;
inline constexpr int kScanTries = device::kSearchTries;

// "Сканирование... 0.1%" after `tries` tries of `total`.
QString scan_progress_text(int tries, int total = kScanTries);
// "🔍 Проверка скорости 9600, 1 стоп-бит, Нет..."
QString scan_combination_line(int baudrate, StopBits stop_bits, Parity parity);

// The widgets the search reads and changes (GUI thread only).
class SearchView : public ConnectionFields {
public:
    // "АВТОПОИСК", "СТОП" and "ПОДКЛЮЧИТЬ".
    virtual void enable_search_buttons(bool start, bool stop, bool connect) = 0;
};

// What the search is handed: copied into its worker and its posted tasks,
// so everything it refers to lives as long as the application.
struct SearchContext : AppServices {
    AppState& state;
    SearchView& view;
};

class DeviceSearch {
public:
    // The wait after each request on the temporary link, in seconds. The
    // program sleeps; tests shorten it or wait for the reply bytes instead.
    using Sleeper = device::Sleeper;
    static void sleep(Transport& link, double seconds);

    // `search`: the number of the search this object runs (see
    // AppState::stop_scanning); the tasks it posts carry it.
    explicit DeviceSearch(SearchContext ctx, Sleeper sleeper = {}, std::uint64_t search = 0);
    // GUI thread; a search takes the sleeper it was started with.
    void set_sleeper(Sleeper sleeper);
    // What opens the temporary links: make_transport() when empty; tests
    // put the simulator behind a port name of their choice. GUI thread.
    void set_transports(TransportFactory transports) { transports_ = std::move(transports); }

    // "АВТОПОИСК" and "СТОП" (GUI thread).
    void start_auto_scan();
    void stop_auto_scan();

    // The search thread's body. `turn`: this search's number and stop
    // request (none: whichever search is current); `standing`: the line
    // settings a gateway port is searched at.
    void auto_scan_devices(const std::string& port, double timeout_s, const device::SearchTurns::Turn& turn = {},
                           const LineSettings& standing = {});
    // (parity text, stop-bit text) from the device's own registers (see
    // device::read_found_settings); a failing port logs and names nothing.
    std::pair<QString, QString> read_device_settings(Transport& link, int address, double try_wait_s,
                                                     const PortScheme& scheme = serial_port_scheme());
    static constexpr double kShortestSettingsWait = device::kShortestSettingsWait;

private:
    struct Progress;
    // Posts a task of this search: it does nothing once another has started.
    void post(std::function<void()> task);
    void report_find(Transport& link, const PortScheme& scheme, int address, const LineSettings& line);
    void end_without_find();

    SearchContext ctx_;
    Sleeper sleep_;
    TransportFactory transports_;
    std::uint64_t search_;
};

// Copies the stored settings of a find into the manual-connection row (GUI thread).
void update_manual_connection_fields(const SearchContext& ctx);

// The three search buttons once a search is over: idle, or, while a device
// is connected, left disabled as the connected look has them (GUI thread).
void restore_search_buttons(const SearchContext& ctx);

}  // namespace ttr
