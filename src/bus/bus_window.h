// The window "Шина — Управление ТТР": every module on the line of the
// manual-connection row, found by the device layer's census on a worker of
// the window's own, in a table by address; connecting the main window to one
// of them, giving one a new address, saving the table. It sees of the main
// window only BusHost, and takes the port only while the main window has
// not (not connected, no search running): one port serves one master.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bus/bus_table.h"
#include "core/app_services.h"
#include "core/connection_fields.h"
#include "core/worker.h"
#include "link/transport.h"
#include "ui/save_folder.h"
#include "ui/tool_window.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace ttr {

class Dialogs;

namespace bus {

// What the bus window sees of the main window (GUI thread, all).
struct BusHost {
    std::function<QString()> port;          // the "COM порт" field
    std::function<ManualRow()> manual_row;  // the line the census runs at
    std::function<bool()> connected;        // the main window holds the port
    std::function<bool()> searching;        // "АВТОПОИСК" runs
    // Fills the manual-connection row and connects as "ПОДКЛЮЧИТЬ" does.
    std::function<void(const ManualRow&)> connect;
    // The census or an address change takes the port (true) or lets it go.
    std::function<void(bool)> holds_port;
};

class BusWindow : public look::ToolWindow {
    Q_OBJECT
public:
    struct Deps {
        BusHost host;
        LogSink& log;
        GuiThread& gui;
        Dialogs& dialogs;
        std::shared_ptr<SaveFolder> csv_folder;  // where "Сохранить CSV…" opens, and remembers
        TransportFactory transports;  // make_transport() when empty
    };
    // The target address for "Новый адрес…"; none: cancelled.
    using AskAddress = std::function<std::optional<int>(QWidget* parent, int current)>;

    BusWindow(Deps deps, QWidget* owner);
    ~BusWindow() override;

    void find_modules();      // "Найти модули"
    void stop();              // "СТОП"
    void connect_selected();  // "Подключить", a double click
    void new_address();       // "Новый адрес…"
    void save_csv();          // "Сохранить CSV…"
    // The buttons as the main window's state and the window's own allow.
    void refresh_buttons();
    // A census or an address change under way.
    bool busy() const;
    // Stops what runs and waits for its worker to let the port go.
    bool finish_work(std::chrono::milliseconds timeout);

    const std::vector<BusRow>& rows() const { return rows_; }
    void select_address(int address);

    AskAddress ask_address;
    // The census asks kCensusFirstAddress to this one (tests shorten it).
    int last_address = device::kCensusLastAddress;

    // ---- controls, by the names tests use ----
    QPushButton* find_btn = nullptr;
    QPushButton* stop_btn = nullptr;
    QPushButton* connect_btn = nullptr;
    QPushButton* new_address_btn = nullptr;
    QPushButton* save_csv_btn = nullptr;
    QLabel* progress_label = nullptr;
    QTableWidget* table = nullptr;

protected:
    // A census under way stops with the window: hidden, it would hold the
    // port that the main window then could not open.
    void closeEvent(QCloseEvent* event) override;

private:
    struct Job;
    struct Line;  // the line a census ran at
    using Task = std::function<void(BusWindow&)>;

    // Why the port is not the window's to take now; empty when it is.
    QString blocked_reason() const;
    const BusRow* selected_row() const;
    void show_rows();
    void start(std::function<void(const std::shared_ptr<Job>&)> body);
    // Posted from a worker: runs on the GUI thread while this window and
    // that job are current.
    static void post(GuiThread& gui, const std::shared_ptr<QPointer<BusWindow>>& self,
                     const std::shared_ptr<Job>& job, Task task);
    void job_ended();
    // Tells the host when the port is taken or let go, once each.
    void tell_holding(bool holding);

    Deps deps_;
    std::vector<BusRow> rows_;
    std::shared_ptr<Line> line_;  // of the census the rows came from
    std::shared_ptr<Job> job_;
    std::shared_ptr<Worker> worker_;
    std::optional<ManualRow> pending_connect_;  // once the census has let the port go
    bool holding_port_ = false;
    std::shared_ptr<QPointer<BusWindow>> self_;
};


// Owns the window, made on first use, and ends its worker before the
// application goes.
class Bus {
public:
    explicit Bus(BusWindow::Deps deps) : deps_(std::move(deps)) {}
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Opens the window, owned by `owner`, or raises it when it is open.
    BusWindow* show_window(QWidget* owner);
    BusWindow* window() const { return window_; }

private:
    BusWindow::Deps deps_;
    QPointer<BusWindow> window_;
};

}  // namespace bus
}  // namespace ttr
