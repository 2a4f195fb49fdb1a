// The one application object: it composes the state, the window's services
// (log, GUI thread, boxes), the window with its five panels, and wires every
// control to its operation. The subsystems are handed only the parts they
// use: the state, the services and their views (WindowViews), through the
// contexts below.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <iosfwd>
#include <memory>
#include <optional>

#include "app/window_services.h"
#include "app/window_views.h"
#include "core/app_services.h"
#include "core/app_state.h"
#include "core/gui_task_queue.h"
#include "core/value_feed.h"
#include "ui/data_files.h"
#include "ui/dialogs.h"
#include "ui/panels.h"
#include "ui/save_folder.h"

namespace ttr {

class Poller;
class ReplugWatch;
class StaleValues;
namespace trend {
class Trend;
}
namespace bus {
class Bus;
}

// The window's own widgets around the panels.
struct WindowWidgets {
    QPointer<QWidget> root;
    QImage title_icon;  // a QPixmap needs the QApplication, made later
    QPointer<QFrame> title_frame;
    QPointer<QLabel> title_label;
    QPointer<QPushButton> help_btn;
    QPointer<QPushButton> trend_btn;
    QPointer<QPushButton> bus_btn;
    QPointer<QGroupBox> device_frame;
    QPointer<QComboBox> device_combo;
    TextVar device_var;
    QPointer<QFrame> content_frame;
};

class DeviceManagerApp {
public:
    // Seams for tests; the program uses the defaults.
    struct Options {
        Dialogs* dialogs = nullptr;           // none: the platform's dialogs
        std::ostream* out = nullptr;          // progress lines; none: standard output
        std::optional<ResourceMode> resource_mode;  // none: detected
        std::optional<QString> program_dir;   // none: the executable's directory
        std::optional<QString> documents_dir; // none: the user's documents folder
    };

    DeviceManagerApp();
    explicit DeviceManagerApp(Options options);
    ~DeviceManagerApp();
    DeviceManagerApp(const DeviceManagerApp&) = delete;
    DeviceManagerApp& operator=(const DeviceManagerApp&) = delete;

    // Shows the window and runs the event loop until the window is closed.
    int run();

    // ---- the state, and the log, the GUI thread and the boxes ----
    AppState& state() { return state_; }
    const AppState& state() const { return state_; }
    AppServices services() { return services_.services(); }

    // ---- what one subsystem asks of another, through the window ----
    void update_connection_status(bool connected);
    void toggle_auto_polling();
    void start_periodic_polling();
    void connect_with_found_device();
    void disconnect_from_device();
    // The link monitor found the link gone: the same disconnect, after which
    // the window may wait for the port to come back.
    void connection_lost();
    void read_channel_status();
    void update_channel_status_display(int status);
    // Where the reads report the values they show (which of them are not
    // current, then the trend).
    ValueFeed* value_feed();
    // What the window follows besides the status when a connection has
    // been identified or has ended.
    void follow_connection(bool connected);
    // The connection-parameter row takes the settings the device was
    // identified with.
    void show_identified_settings();

    // ---- window ----
    void create_widgets();
    void create_rs485_interface();
    void on_device_changed();
    void refresh_ports();
    void clear_log();
    void save_log();
    void show_help();
    // Opens the window "Графики", or raises it.
    void show_trends();
    trend::Trend& trend() { return *trend_; }
    // Opens the window "Шина", or raises it.
    void show_bus();
    bus::Bus& bus() { return *bus_; }

    // ---- data files ----
    void setup_resources();
    void extract_resources();
    void cleanup_temp_dir();
    QString get_resource_path(const QString& filename) const;

    // ---- operations of the connection, operations, polling and search
    // subsystems (device_manager_app_ops.cpp) ----
    void manual_connect();
    void read_temperature();
    void read_protection_temperature();
    void read_voltage();
    void read_internal_mask();
    void read_mb_errors();
    void read_lower_temp();
    void read_power_mask();
    void read_last_error();
    void toggle_channel();
    void send_parameter();
    void get_parameter();
    void write_connection_params();
    void apply_polling_interval();
    void start_auto_scan();
    void stop_auto_scan();
    void update_manual_connection_fields();
    // The polling subsystem behind the three polling operations (tests give
    // it a sleeper of their own).
    Poller& poller();
    // The wait for a lost port to come back.
    ReplugWatch& replug() { return *replug_; }

    // The five panels of the content area; none after a rebuild for another
    // device type. Their widgets, by name, for whoever must find one.
    Rs485Panels* panels() { return panels_.get(); }
    const Rs485Panels* panels() const { return panels_.get(); }
    const Rs485Widgets& widgets() const;

    const WindowWidgets& window() const { return window_; }

    // What each subsystem is handed of the application.
    ConnectionContext connection_context() { return {services(), state_, views_}; }
    OpsContext ops_context() { return {services(), state_, views_}; }
    PollContext poll_context() { return {services(), state_, views_, views_}; }
    SearchContext search_context() { return {services(), state_, views_}; }

private:
    // First of all: the rest refers to them.
    std::unique_ptr<QtDialogs> own_dialogs_;
    Dialogs* dialogs_;
    AppState state_;
    WindowServices services_;
    WindowViews views_{*this};

public:
    // The automatic search; tests give it a sleeper of their own.
    DeviceSearch device_search{search_context()};

    // A port list read at start or at a rebuild has not been filled in yet.
    bool port_list_pending() const { return port_lists_pending_ > 0; }

    Dialogs& dialogs() { return *dialogs_; }
    GuiTaskQueue& task_queue() { return services_.queue(); }
    const DataFiles& data_files() const { return *files_; }
    QString program_directory() const { return program_dir_; }

private:
    void create_main_window();
    QString initial_port() const;
    // The port list's entries are read on a worker and filled in when they
    // come; a refresh or a rebuild since then makes them stale.
    void list_ports_in_background();
    void fill_port_list(unsigned generation, const QStringList& ports);
    // The disconnect of both "ОТКЛЮЧИТЬ" and a lost link.
    void disconnect_now();

    QString program_dir_;
    std::ostream* out_;
    WindowWidgets window_;
    std::unique_ptr<DataFiles> files_;
    SaveFolder log_folder_;  // where "Сохранить лог" opens
    int cleanup_hook_ = 0;
    std::shared_ptr<Poller> poller_;  // made on first use
    std::unique_ptr<trend::Trend> trend_;
    std::unique_ptr<StaleValues> stale_values_;  // in front of the trend's feed
    std::unique_ptr<bus::Bus> bus_;
    std::unique_ptr<ReplugWatch> replug_;
    std::shared_ptr<Worker> port_lister_;
    std::unique_ptr<Rs485Panels> panels_;
    // GUI thread only, both.
    unsigned port_list_generation_ = 0;
    int port_lists_pending_ = 0;
};

// Creates the QApplication when none exists yet, with the arguments that
// set_gui_arguments() recorded. A platform that cannot start ends the process
// with status 1 and its text on standard error (after the exit hooks).
void set_gui_arguments(int& argc, char** argv);
void ensure_gui_application();

}  // namespace ttr
