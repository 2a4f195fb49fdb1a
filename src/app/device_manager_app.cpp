#include "app/device_manager_app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTime>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "app/stale_values.h"
#include "bus/bus_window.h"
#include "connection/replug.h"
#include "core/exit_hooks.h"
#include "link/line_settings.h"
#include "link/ports.h"
#include "trend/trend.h"
#include "ui/help_window.h"
#include "ui/look.h"
#include "ui/main_window.h"
#include "ui/message_log.h"
#include "ui/panels.h"

namespace ttr {
namespace {

const QString kStartupLine =
    QStringLiteral("Программа инициализирована. Выбрано устройство ПРЗ7-ЖШ31948-Ю4КЦ.");

// The main window reports its closing; the event loop then ends.
class MainWindow : public QWidget {
public:
    std::function<void()> on_close;

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted() && on_close) on_close();
    }
};

QStringList to_qt(const std::vector<std::string>& names) {
    QStringList out;
    for (const auto& name : names) out << QString::fromStdString(name);
    return out;
}

// ---- creating the QApplication ----
int g_argc = 1;
char g_program_name[] = "ttr-control";
char* g_default_argv[] = {g_program_name, nullptr};
char** g_argv = g_default_argv;
QtMessageHandler g_previous_handler = nullptr;

// Qt ends with abort() when no platform plugin starts (no display). Report
// the failure and leave through the exit hooks instead of dumping core.
void fatal_guard(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::cerr << "❌ Не удалось создать главное окно: " << message.toStdString() << std::endl;
        end_process(1);
    }
    if (g_previous_handler) {
        g_previous_handler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

}  // namespace

void set_gui_arguments(int& argc, char** argv) {
    g_argc = argc;
    g_argv = argv;
}

void ensure_gui_application() {
    if (QCoreApplication::instance()) return;
    g_previous_handler = qInstallMessageHandler(fatal_guard);
    new QApplication(g_argc, g_argv);  // lives until the process ends
    qInstallMessageHandler(g_previous_handler);
    look::set_default_font_families();
    look::keep_light_palette();
    // Only the main window's closing ends the loop, not the last help window.
    QApplication::setQuitOnLastWindowClosed(false);
}

DeviceManagerApp::DeviceManagerApp() : DeviceManagerApp(Options{}) {}

DeviceManagerApp::DeviceManagerApp(Options options)
    : own_dialogs_(options.dialogs ? nullptr : std::make_unique<QtDialogs>()),
      dialogs_(options.dialogs ? options.dialogs : own_dialogs_.get()),
      state_([this](const std::string& line) { services_.log(QString::fromStdString(line)); }),
      // The panel is looked up when a line comes: after a rebuild it goes
      // to the new log.
      services_(*dialogs_,
                [this](const QString& entry) {
                    if (panels_) panels_->log.append(entry);
                }),
      program_dir_(options.program_dir ? *options.program_dir : program_dir()),
      out_(options.out ? options.out : &std::cout),
      log_folder_(program_dir_, options.documents_dir.value_or(QString())) {
    // 1. No data directory yet.
    state_.temp_dir.reset();
    files_ = std::make_unique<DataFiles>(
        state_.temp_dir, options.resource_mode ? *options.resource_mode : detect_resource_mode(program_dir_),
        program_dir_, *out_);
    // 2. The data files.
    setup_resources();
    // 3. The state's defaults are the initialisers of AppState.
    // 4. The main window.
    create_main_window();
    // 5. Its icon.
    set_main_window_icon(window_.root, *files_);
    // The live values' series and the link's statistics, before anything
    // can read a value or exchange.
    // Both save dialogs start alike, and each remembers its own folder.
    trend_ = std::make_unique<trend::Trend>(services_, services_, state_.device_address, *dialogs_, log_folder_);
    state_.serial_conn.set_observer(trend_->observer());
    stale_values_ = std::make_unique<StaleValues>(
        services_, state_, [this]() -> const ValuesPanel* { return panels_ ? &panels_->values : nullptr; },
        trend_->feed());
    bus_ = std::make_unique<bus::Bus>(bus::BusWindow::Deps{
        bus::BusHost{[this] { return views_.port_text(); }, [this] { return views_.manual_row(); },
                     [this] { return state_.is_connected.load(); },
                     [this] { return state_.scanning_thread && state_.scanning_thread->running(); },
                     [this](const ManualRow& row) {
                         views_.set_manual_row(row);
                         manual_connect();
                     },
                     [this](bool holding) {
                         if (panels_) panels_->settings.show_port_lent(holding);
                     }},
        services_, services_, *dialogs_, std::make_shared<SaveFolder>(log_folder_), {}});
    replug_ = std::make_unique<ReplugWatch>(connection_context(), [this](const ConnectRequest& request) {
        trend_->connection_starting();
        return connect_to_device(connection_context(), request);
    });
    // 6. Title row, device selector, content area and the panels.
    create_widgets();
}

DeviceManagerApp::~DeviceManagerApp() {
    // Only tests destroy the object; the program ends without it (see
    // core/exit_hooks.h). Workers refer to this object: ask them to stop and
    // let them end before it goes.
    state_.stop_monitoring = true;
    state_.stop_polling = true;
    state_.stop_scanning = true;
    state_.is_connected = false;
    bus_.reset();  // its worker ends first
    for (const auto& worker : {state_.monitoring_thread, state_.polling_thread, state_.scanning_thread, port_lister_}) {
        if (worker) worker->wait_finished(std::chrono::seconds(10));
    }
    replug_.reset();  // its worker ends first
    services_.close();
    state_.serial_conn.set_observer({});
    if (cleanup_hook_) {
        // The hook would outlive its object: clean up now instead.
        remove_exit_hook(cleanup_hook_);
        cleanup_temp_dir();
    }
    delete window_.root.data();
}

void DeviceManagerApp::create_main_window() {
    ensure_gui_application();
    use_russian_qt_texts();
    auto* window = new MainWindow;
    services_.open(window);
    window->on_close = [] { QCoreApplication::quit(); };
    dress_main_window(window);
    window_.root = window;
}

void DeviceManagerApp::create_widgets() {
    QLabel* image = make_title_image(window_.root, *files_, window_.title_icon);
    const MainWindowParts parts = build_main_window(window_.root, image);
    window_.title_frame = parts.title_frame;
    window_.title_label = parts.title_label;
    window_.help_btn = parts.help_btn;
    window_.trend_btn = parts.trend_btn;
    window_.bus_btn = parts.bus_btn;
    window_.device_frame = parts.device_frame;
    window_.device_combo = parts.device_combo;
    window_.device_var = TextVar(parts.device_combo);
    window_.content_frame = parts.content_frame;
    QObject::connect(window_.help_btn, &QPushButton::clicked, window_.root, [this] { show_help(); });
    QObject::connect(new QShortcut(QKeySequence(Qt::Key_F1), window_.root), &QShortcut::activated, window_.root,
                     [this] { show_help(); });
    QObject::connect(new QShortcut(QKeySequence::Save, window_.root), &QShortcut::activated, window_.root, [this] { save_log(); });
    QObject::connect(window_.trend_btn, &QPushButton::clicked, window_.root, [this] { show_trends(); });
    QObject::connect(window_.bus_btn, &QPushButton::clicked, window_.root, [this] { show_bus(); });
    // Every pick, also of the entry already shown, rebuilds the content.
    QObject::connect(window_.device_combo, &QComboBox::activated, window_.root, [this] { on_device_changed(); });
    create_rs485_interface();
    // The window's widgets are built: one style sheet for them all, before
    // the first paint.
    look::install_style_sheet(window_.root);
}

QString DeviceManagerApp::initial_port() const {
    const auto& extra = extra_ports();
    return extra.empty() ? QStringLiteral("COM1") : QString::fromStdString(extra.front());
}

void DeviceManagerApp::create_rs485_interface() {
    if (!window_.content_frame) return;
    Rs485Actions a;
    a.refresh_ports = [this] { refresh_ports(); };
    a.port_chosen = [this](const QString& port) { replug_->port_chosen(port); };
    a.manual_connect = [this] { manual_connect(); };
    a.start_auto_scan = [this] { start_auto_scan(); };
    a.stop_auto_scan = [this] { stop_auto_scan(); };
    a.disconnect_from_device = [this] { disconnect_from_device(); };
    a.toggle_auto_polling = [this] { toggle_auto_polling(); };
    a.apply_polling_interval = [this] { apply_polling_interval(); };
    a.read_register = [this](const Register& reg) { run_register_read(ops_context(), reg); };
    a.toggle_channel = [this] { toggle_channel(); };
    a.write_connection_params = [this] { write_connection_params(); };
    a.send_parameter = [this] { send_parameter(); };
    a.get_parameter = [this] { get_parameter(); };
    a.clear_log = [this] { clear_log(); };
    a.save_log = [this] { save_log(); };
    panels_.reset();
    panels_ = std::make_unique<Rs485Panels>(window_.content_frame, a, QStringList{}, initial_port());
    list_ports_in_background();
    services_.log(kStartupLine);
}

void DeviceManagerApp::list_ports_in_background() {
    // Listing walks the whole of /sys/class/tty through udev, thousands of
    // system calls: on the GUI thread it held the window back from the
    // screen. The entries arrive a moment after the window; the text shown
    // stays.
    const unsigned generation = ++port_list_generation_;
    ++port_lists_pending_;
    // Each lister waits for the one before, so that the object outlives
    // them all once it has waited for the last.
    port_lister_ = Worker::start([this, generation, earlier = port_lister_] {
        if (earlier) earlier->wait_finished();
        QStringList ports = to_qt(get_available_ports());
        services_.post([this, generation, ports = std::move(ports)] { fill_port_list(generation, ports); });
    });
}

void DeviceManagerApp::fill_port_list(unsigned generation, const QStringList& ports) {
    --port_lists_pending_;
    if (generation != port_list_generation_ || !panels_) return;
    panels_->settings.set_port_list(ports);
}

void DeviceManagerApp::on_device_changed() {
    const QString type = window_.device_var.get();
    if (!window_.content_frame) return;
    // The rebuild touches only the panels: state, link and workers stay.
    panels_.reset();
    if (type == QString::fromUtf8(kDeviceType)) create_rs485_interface();
}

int DeviceManagerApp::run() {
    show_main_window(window_.root);
    const int status = QApplication::exec();
    services_.close();
    return status;
}

void DeviceManagerApp::update_connection_status(bool connected) {
    if (panels_) {
        panels_->settings.show_connected(connected);
        panels_->input.show_connected(connected);
        panels_->holding.show_connected(connected);
    }
    if (connected || !state_.auto_polling_enabled.load()) return;
    views_.set_polling_ticked(false);
    toggle_auto_polling();
}

const Rs485Widgets& DeviceManagerApp::widgets() const {
    static const Rs485Widgets kNone;
    return panels_ ? panels_->widgets() : kNone;
}

// ---- window ----

void DeviceManagerApp::refresh_ports() {
    ++port_list_generation_;  // a list still being read at start-up is older
    const QStringList ports = to_qt(get_available_ports());
    if (panels_) {
        panels_->settings.set_port_list(ports);
        if (!ports.isEmpty()) panels_->settings.set_port_text(ports.first());
    }
    services_.log(QStringLiteral("Список COM-портов обновлен"));
    replug_->port_chosen(views_.port_text());
}

void DeviceManagerApp::clear_log() {
    if (panels_) panels_->log.clear();
    services_.log(QStringLiteral("Лог очищен"));
}

void DeviceManagerApp::save_log() {
    const auto line = save_log_to_file(panels_ ? panels_->log.text() : nullptr, *dialogs_, window_.root, log_folder_, QDateTime::currentDateTime());
    if (line) services_.log(*line);
}

void DeviceManagerApp::show_help() { ttr::show_help(window_.root, *files_, *dialogs_); }

void DeviceManagerApp::show_trends() { trend_->show_window(window_.root); }

ValueFeed* DeviceManagerApp::value_feed() { return stale_values_.get(); }

void DeviceManagerApp::follow_connection(bool connected) {
    if (!connected) {
        stale_values_->connection_ended();
        return;
    }
    stale_values_->module_connected(state_.device_barcode);
    show_identified_settings();
}

void DeviceManagerApp::show_identified_settings() {
    // A changed field of the row is then written with the device's own
    // settings for the others, not with the row's earlier texts.
    if (!panels_) return;
    panels_->holding.set_line_settings_row(
        {QString::number(state_.device_address.load()), QString::number(state_.device_baudrate.load()),
         QString::fromStdString(convert_parity_constant_to_text(state_.device_parity.load())),
         QString::fromStdString(convert_stopbits_constant_to_text(state_.device_stop_bits.load()))});
}

void DeviceManagerApp::show_bus() { bus_->show_window(window_.root); }

// ---- data files ----

void DeviceManagerApp::setup_resources() {
    files_->setup_resources([this](std::function<void()> cleanup) {
        if (cleanup_hook_) remove_exit_hook(cleanup_hook_);
        cleanup_hook_ = add_exit_hook(std::move(cleanup));
    });
}

void DeviceManagerApp::extract_resources() { files_->extract_resources(); }

void DeviceManagerApp::cleanup_temp_dir() { files_->cleanup_temp_dir(); }

QString DeviceManagerApp::get_resource_path(const QString& filename) const {
    return files_->get_resource_path(filename);
}

}  // namespace ttr
