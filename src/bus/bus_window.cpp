/*
 * A tool window that searches a bus for modules, lists them, and lets the user connect to one,
 * give one a new address or save the table. Both long jobs go through start, which runs a body on
 * a worker and marks the port as held. The body reaches the window through post alone, and its
 * last task calls job_ended, which releases the port and makes a connection that was waiting for
 * it. Rows and widgets belong to the GUI thread. find_modules sets line_, and connecting or
 * readdressing needs it, since the rows were found with those settings.
 */
#include "bus/bus_window.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "device/census.h"
#include "device/line_change.h"
#include "device/session.h"
#include "modbus/numbers.h"
#include "trend/csv_export.h"
#include "ui/dialogs.h"
#include "ui/look.h"
#include "ui/tool_window.h"

namespace ttr::bus {

namespace {

using Clock = std::chrono::steady_clock;

// Four looks a second, so a connection made in the main window locks these buttons within about a
// quarter of a second.
constexpr int kStatePeriodMs = 250;
// The bound of each identification read and of the address change's
// exchanges; each ends at its frame's end, as ttr-cli's do.
constexpr double kExchangeBound = 0.5;
// The opening size, where the work area allows it.
const QSize kUsualSize(1000, 560);

QPushButton* make_button(QWidget* parent, const QString& text, const char* colour, int chars, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFont(look::arial(9, true));
    look::set_foreground(button, look::kWhite);
    look::set_background(button, QLatin1String(colour));
    look::set_disabled_background(button, QStringLiteral("#bdc3c7"));
    look::set_relief(button, look::Relief::Raised);
    look::set_width_chars(button, chars);
    return button;
}

QString q(const std::string& text) { return QString::fromStdString(text); }

// Every exchange in the main log, as the window's own exchanges are.
device::Session::Observer hex_log(LogSink& log) {
    // The observer holds the log by reference, so the log must outlive the session. It runs where
    // the exchange runs, here on the worker. An exchange without a reply leaves a sent line with
    // no received line after it.
    return [&log](const SerialLink::ExchangeRecord& r) {
        if (r.stale_dropped > 0) log.log(QStringLiteral("🗑️ Отброшено устаревших байтов: %1").arg(r.stale_dropped));
        log.log(QStringLiteral("📤 Отправлена команда: %1").arg(q(to_hex(r.sent))));
        if (!r.received.empty()) log.log(QStringLiteral("📥 Получен ответ от slave: %1").arg(q(to_hex(r.received))));
    };
}

}  // namespace

// One census or address change: its stop request and its progress, which
// the progress task reads when it runs (one task serves a burst).
struct BusWindow::Job {
    // Set on the GUI thread and read by the census through options.stop. An address change never
    // looks at it, so it runs to its end whatever is asked.
    std::atomic<bool> stop{false};
    std::atomic<int> address{0};
    std::atomic<bool> progress_posted{false};
    // Needs no atomic because the worker doesn't touch it; it is set once start has returned.
    bool census = false;  // GUI thread
};

// The settings one census ran with, both parsed for the session and as texts for the log and for
// connecting. It isn't changed once a job has it, and the job shares ownership, so a later search
// that replaces line_ leaves a running job's copy alone.
struct BusWindow::Line {
    QString port;
    LineSettings line;
    ManualRow texts;  // as the manual-connection row had them
};

// self_ is a shared pointer to a QPointer. A worker copies the outer pointer and passes it on; the
// inner one is read on the GUI thread, where it turns null once the window is destroyed.
BusWindow::BusWindow(Deps deps, QWidget* owner)
    : ToolWindow(owner, QStringLiteral("bus_window"), QStringLiteral("Шина — Управление ТТР")),
      deps_(std::move(deps)), self_(std::make_shared<QPointer<BusWindow>>(this)) {
    // Held in a member, so the way of asking can be replaced. Cancelling gives no value, and the
    // dialog's limits keep the answer within the addresses a census visits.
    ask_address = [](QWidget* parent, int current) -> std::optional<int> {
        bool ok = false;
        const int address = QInputDialog::getInt(
            parent, QStringLiteral("Новый адрес"),
            QStringLiteral("Новый адрес модуля (%1-%2):").arg(device::kCensusFirstAddress).arg(device::kCensusLastAddress),
            current, device::kCensusFirstAddress, device::kCensusLastAddress, 1, &ok);
        return ok ? std::optional<int>(address) : std::nullopt;
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    find_btn = make_button(this, QStringLiteral("Найти модули"), "#27ae60", 14, "find_btn");
    stop_btn = make_button(this, QStringLiteral("СТОП"), look::kRed, 8, "bus_stop_btn");
    progress_label = new QLabel(this);
    progress_label->setObjectName(QStringLiteral("bus_progress_label"));
    progress_label->setFont(look::arial(9));
    look::set_foreground(progress_label, look::kTitleFg);
    progress_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(find_btn);
    top->addWidget(stop_btn);
    top->addSpacing(10);
    top->addWidget(progress_label, 1);
    column->addLayout(top);

    table = new QTableWidget(0, kColumns, this);
    table->setObjectName(QStringLiteral("bus_table"));
    table->setHorizontalHeaderLabels(column_titles());
    table->setFont(look::arial(9));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    column->addWidget(table, 1);

    auto* bottom = new QHBoxLayout;
    connect_btn = make_button(this, QStringLiteral("Подключить"), "#3498db", 12, "bus_connect_btn");
    new_address_btn = make_button(this, QStringLiteral("Новый адрес…"), "#f39c12", 16, "new_address_btn");
    save_csv_btn = make_button(this, QStringLiteral("Сохранить CSV…"), "#34495e", 16, "bus_save_csv_btn");
    auto* hint = new QLabel(QStringLiteral("Двойной щелчок по строке — подключиться к модулю"), this);
    hint->setFont(look::arial(8));
    look::set_foreground(hint, QStringLiteral("#7f8c8d"));
    bottom->addWidget(connect_btn);
    bottom->addWidget(new_address_btn);
    bottom->addSpacing(10);
    bottom->addWidget(hint, 1);
    bottom->addWidget(save_csv_btn);
    column->addLayout(bottom);

    connect(find_btn, &QPushButton::clicked, this, &BusWindow::find_modules);
    connect(stop_btn, &QPushButton::clicked, this, &BusWindow::stop);
    connect(connect_btn, &QPushButton::clicked, this, &BusWindow::connect_selected);
    connect(new_address_btn, &QPushButton::clicked, this, &BusWindow::new_address);
    connect(save_csv_btn, &QPushButton::clicked, this, &BusWindow::save_csv);
    // The signal's row and column are dropped, because connect_selected works from the selection.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this] { connect_selected(); });
    connect(table, &QTableWidget::itemSelectionChanged, this, &BusWindow::refresh_buttons);
    // The main window's state has no signal to follow: looked at while shown.
    look_while_shown(kStatePeriodMs, [this] { refresh_buttons(); });

    look::fit_tool_window(this, owner, kUsualSize);
    refresh_buttons();
}

// Asks a census to stop and waits up to ten seconds for the worker. Tasks still queued after this
// find the QPointer null and do nothing.
BusWindow::~BusWindow() {
    finish_work(std::chrono::seconds(10));
    tell_holding(false);
}

// The host hears changes alone. When job_ended has already said false, the destructor's call
// returns at the comparison and the host isn't told twice.
void BusWindow::tell_holding(bool holding) {
    if (holding == holding_port_) return;
    holding_port_ = holding;
    if (deps_.host.holds_port) deps_.host.holds_port(holding);
}

bool BusWindow::busy() const { return worker_ && worker_->running(); }

// Also drops a waiting connection, so closing down doesn't end in connecting. True means there was
// no worker or it finished in time; on a timeout the worker is left as it is.
bool BusWindow::finish_work(std::chrono::milliseconds timeout) {
    if (job_) job_->stop = true;
    pending_connect_.reset();
    return !worker_ || worker_->wait_finished(timeout);
}

// An empty text means the port may be used; otherwise the text doubles as the disabled buttons'
// tooltip. A host callback that isn't set counts as not blocking.
QString BusWindow::blocked_reason() const {
    if (deps_.host.connected && deps_.host.connected()) {
        return QStringLiteral("Главное окно подключено к устройству и занимает порт: сначала «ОТКЛЮЧИТЬ»");
    }
    if (deps_.host.searching && deps_.host.searching()) {
        return QStringLiteral("Идёт АВТОПОИСК и занимает порт: дождитесь его конца или нажмите «СТОП»");
    }
    return {};
}

// The current row can outlast the selection, so both are checked. The result points into rows_ and
// is dead after the next insertion or erasure there; copy the row if anything may change the table
// meanwhile.
const BusRow* BusWindow::selected_row() const {
    const int r = table->currentRow();
    if (r < 0 || r >= static_cast<int>(rows_.size()) || !table->selectionModel()->isRowSelected(r, {})) {
        return nullptr;
    }
    return &rows_[static_cast<std::size_t>(r)];
}

// Runs on selection changes, on the periodic look and at a job's start and end, so it works
// everything out afresh. With an ordinary row selected during a census, stop and connect are
// enabled while find and new address are not; during an address change all four are disabled.
void BusWindow::refresh_buttons() {
    const QString blocked = blocked_reason();
    const bool running = busy();
    const bool census_running = running && job_ && job_->census;
    const BusRow* row = selected_row();
    const QString conflict_hint =
        QStringLiteral("По этому адресу отвечают, похоже, несколько модулей: снимите один с линии, "
                       "найдите модули снова и дайте оставшемуся новый адрес");
    // The reason is shown on a disabled button alone, so callers may pass it without first
    // checking whether it applies.
    const auto set = [](QPushButton* button, bool enabled, const QString& why) {
        button->setEnabled(enabled);
        button->setToolTip(enabled ? QString() : why);
    };
    set(find_btn, blocked.isEmpty() && !running,
        blocked.isEmpty() ? QStringLiteral("Поиск уже идёт") : blocked);
    set(stop_btn, census_running, QStringLiteral("Поиск не идёт"));
    // Used when the row is what stands in the way: either nothing is selected or the selected
    // address is in conflict.
    const QString row_why = !row ? QStringLiteral("Выберите модуль в таблице") : conflict_hint;
    const bool row_usable = row && !row->conflict;
    // Connecting ends a census under way first.
    set(connect_btn, blocked.isEmpty() && row_usable && !(running && !census_running),
        !blocked.isEmpty() ? blocked : !row_usable ? row_why : QStringLiteral("Идёт смена адреса"));
    set(new_address_btn, blocked.isEmpty() && row_usable && !running,
        !blocked.isEmpty() ? blocked : !row_usable ? row_why : QStringLiteral("Дождитесь конца поиска"));
    set(save_csv_btn, !rows_.empty(), QStringLiteral("Таблица пуста"));
}

// Selecting a row emits the selection signal, which refreshes the buttons. An address that isn't
// in the table leaves the selection as it was.
void BusWindow::select_address(int address) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].address == address) table->selectRow(static_cast<int>(i));
    }
}

void BusWindow::show_rows() {
    const BusRow* was = selected_row();
    const int selected = was ? was->address : 0;  // addresses start at 1
    // Spans belong to table positions, not to rows_. A conflict's old span would otherwise stay
    // over whichever module comes to lie there.
    table->clearSpans();
    table->setRowCount(static_cast<int>(rows_.size()));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const BusRow& row = rows_[i];
        const int r = static_cast<int>(i);
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QTableWidgetItem(cell_text(row, c));
            // Numbers are aligned right; the test relies on temperature, supply and reply being
            // the last columns of the enum.
            if (c == kAddress || c >= kTemperature) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (row.conflict) item->setForeground(QColor(QLatin1String(look::kRed)));
            // The table takes ownership of the item and deletes the one it replaces.
            table->setItem(r, c, item);
        }
        // The notice in column 1 covers columns 1 to 7.
        if (row.conflict) table->setSpan(r, kBarcode, 1, kColumns - kBarcode);
    }
    if (selected > 0) select_address(selected);
    refresh_buttons();
}

// Takes the queue and the handle instead of using a window, so a worker can call it even after the
// window is gone. Whether the window still exists is asked when the task runs, on the GUI thread.
void BusWindow::post(GuiThread& gui, const std::shared_ptr<QPointer<BusWindow>>& self,
                     const std::shared_ptr<Job>& job, Task task) {
    gui.post([self, job, task = std::move(task)] {
        BusWindow* window = self->data();
        // The job is compared as well: a task left over from an earlier job can't put its rows
        // into a new search's table or end the new job.
        if (window && window->job_ == job) task(*window);
    });
}

// For the GUI thread, after the caller has checked busy(). Each run gets a new Job, so stop
// requests and progress from the last one don't carry over.
void BusWindow::start(std::function<void(const std::shared_ptr<Job>&)> body) {
    job_ = std::make_shared<Job>();
    worker_ = Worker::start([job = job_, body = std::move(body)] { body(job); });
    // Told after the worker has started, so a failed start doesn't leave the host believing the
    // port is held. The job's own tasks can't get in before this, as they need the GUI thread,
    // which is still here.
    tell_holding(true);
    refresh_buttons();
}

// The order matters: the worker is dropped so that busy() is false, then the port is released, and
// only then may the host connect through it.
void BusWindow::job_ended() {
    worker_.reset();
    tell_holding(false);
    refresh_buttons();
    if (pending_connect_) {
        // Copied and cleared before the call, so the request is used once even if connecting leads
        // back here. The block is checked again because the main window may have connected or
        // begun its own search meanwhile.
        const ManualRow row = *pending_connect_;
        pending_connect_.reset();
        if (blocked_reason().isEmpty() && deps_.host.connect) deps_.host.connect(row);
    }
}

void BusWindow::find_modules() {
    if (busy() || !blocked_reason().isEmpty()) return;
    try {
        const ManualRow texts = deps_.host.manual_row();
        const auto baud = parse_whole_number(texts.baudrate.toStdString());
        // The upper bound makes the cast to int below exact. "9600" passes; "0" is refused and
        // ends in the log through the catch at the end.
        if (!baud || *baud < 1 || *baud > std::numeric_limits<int>::max()) {
            throw std::runtime_error("некорректная скорость: " + texts.baudrate.toStdString());
        }
        auto line = std::make_shared<Line>();
        line->port = deps_.host.port();
        line->line.baudrate = static_cast<int>(*baud);
        line->line.parity = convert_parity_text_to_constant(texts.parity.toStdString());
        line->line.stop_bits = convert_stopbits_text_to_constant(texts.stop_bits.toStdString());
        line->line.timeout_s = kExchangeBound;
        line->texts = texts;
        // The last check before anything is changed. Up to here a refused search leaves the
        // previous table and its line settings in use.
        if (line->port.isEmpty()) throw std::runtime_error("не выбран COM порт");

        // Replaced together with clearing the rows, so a row is never paired with settings it
        // wasn't found with.
        line_ = line;
        rows_.clear();
        show_rows();
        const bool gateway = is_gateway_port(line->port.toStdString());
        deps_.log.log(QStringLiteral("🔎 Поиск модулей на шине: порт %1, %2, адреса %3-%4")
                          .arg(line->port,
                               gateway ? QStringLiteral("параметры линии задаёт шлюз")
                                       : QStringLiteral("%1 бод, %2, %3")
                                             .arg(texts.baudrate, texts.parity,
                                                  q(long_stop_bits_text(texts.stop_bits.toStdString()))))
                          .arg(device::kCensusFirstAddress)
                          .arg(std::clamp(last_address, device::kCensusFirstAddress, device::kCensusLastAddress)));
        // A last_address outside the census range is pulled to its nearest bound; the log line
        // above applies the same clamp, so both name the same end.
        const int last = std::clamp(last_address, device::kCensusFirstAddress, device::kCensusLastAddress);
        progress_label->setText(QStringLiteral("адрес %1 из %2").arg(device::kCensusFirstAddress).arg(last));

        // Taken out as references so that the worker's body needs no window. Both objects must
        // outlive the worker.
        LogSink& log = deps_.log;
        GuiThread& gui = deps_.gui;
        start([&log, &gui, self = self_, line, last, transports = deps_.transports](const std::shared_ptr<Job>& job) {
            device::Target target;
            target.port = line->port.toStdString();
            target.line = line->line;
            device::Session session(target, transports);
            session.set_quiet_wait_same_address_only(true);  // see ttr-cli census
            session.add_observer(hex_log(log));
            device::CensusOptions options;
            // Worked out from the target, so the port and line have to be filled in before this.
            options.probe_timeout_s = device::census_timeout(target);
            options.identify_timeout_s = kExchangeBound;
            options.reads = value_registers();
            options.last_address = last;
            options.stop = [job] { return job->stop.load(); };
            // These callbacks run inside census(), so they may refer to the body's own variables.
            // The tasks they post run later and carry copies.
            options.progress = [&, job](int address, int) {
                job->address = address;
                // If a task is already waiting, storing the address is enough. When 6 and 7 pass
                // while the task for 5 is queued, that one task shows 7.
                if (job->progress_posted.exchange(true)) return;
                post(gui, self, job, [job, last](BusWindow& w) {
                    // Cleared before the address is read. The other way round, an address stored
                    // between the two would find the flag still set, post nothing and might never
                    // be shown.
                    job->progress_posted = false;
                    w.progress_label->setText(QStringLiteral("адрес %1 из %2").arg(job->address.load()).arg(last));
                });
            };
            options.found = [&, job](const device::CensusModule& m) {
                const auto& barcode = m.identity.barcode.value;
                log.log(QStringLiteral("✅ Модуль по адресу %1: штрих-код %2")
                            .arg(m.target.address)
                            .arg(barcode ? QString::number(*barcode) : QStringLiteral("--")));
                // The row is built on the worker and travels in the task as a finished copy, so
                // the task doesn't depend on the census's own object.
                post(gui, self, job, [row = row_of(m)](BusWindow& w) {
                    put_row(w.rows_, row);
                    w.show_rows();
                });
            };
            // The reason logged is the last try's, so tries must not be empty here.
            options.conflict = [&, job](const device::CensusConflict& c) {
                log.log(QStringLiteral("⚠️ Адрес %1: ответ искажён при каждом из %2 запросов (%3) — возможен "
                                       "конфликт адресов: два модуля с одним адресом")
                            .arg(c.address)
                            .arg(c.tries.size())
                            .arg(q(device::reason_of(c.tries.back()))));
                post(gui, self, job, [address = c.address](BusWindow& w) {
                    put_row(w.rows_, conflict_row(address));
                    w.show_rows();
                });
            };
            const auto began = Clock::now();
            device::CensusResult result;
            bool failed = false;
            // An exception must not leave the worker's body. A port that won't open and a census
            // that fails both end here, and the steps below still run.
            try {
                session.open();
                result = device::census(session, options);
            } catch (const std::exception& e) {
                failed = true;
                log.log(QStringLiteral("❌ Ошибка поиска модулей: %1").arg(QString::fromUtf8(e.what())));
            }
            // Closed before the final task is posted, so the port is already free when job_ended
            // tells the host and perhaps connects.
            session.close();
            const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
            QString summary;
            if (failed) {
                summary = QStringLiteral("Поиск прерван ошибкой");
            } else {
                // The number of tries is printed as the last address reached, so a search stopped
                // after 40 reads "адреса 1-40".
                const QString range = QStringLiteral("адреса %1-%2").arg(device::kCensusFirstAddress).arg(result.tries);
                summary = QStringLiteral("Найдено модулей: %1 (%2, %3 с%4)")
                              .arg(result.modules.size())
                              .arg(range, QString::number(seconds, 'f', 1),
                                   result.stopped ? QStringLiteral(", поиск остановлен") : QString());
                if (!result.conflicts.empty()) {
                    summary += QStringLiteral("; возможных конфликтов адресов: %1").arg(result.conflicts.size());
                }
                log.log((result.stopped ? QStringLiteral("⏹️ ")
                                        : result.modules.empty() && result.conflicts.empty() ? QStringLiteral("❌ ")
                                                                                             : QStringLiteral("✅ ")) +
                        summary);
            }
            // Posted on failure too; without it the host would go on believing the port is held.
            post(gui, self, job, [summary](BusWindow& w) {
                w.progress_label->setText(summary);
                w.job_ended();
            });
        });
        // start has made the new job_ and refreshed the buttons while this was still false, hence
        // the second refresh, which enables stop. No task of the job can come between, as this is
        // the GUI thread.
        job_->census = true;
        refresh_buttons();
    } catch (const std::exception& e) {
        deps_.log.log(QStringLiteral("❌ Ошибка поиска модулей: %1").arg(QString::fromUtf8(e.what())));
    }
}

// This is just a request: the census ends by itself later and the window learns of it through
// job_ended. An address change is left to run.
void BusWindow::stop() {
    if (!busy() || !job_ || !job_->census) return;
    job_->stop = true;
    deps_.log.log(QStringLiteral("⏹️ Поиск модулей остановлен пользователем"));
    stop_btn->setEnabled(false);
}

void BusWindow::connect_selected() {
    const BusRow* row = selected_row();
    if (!row || row->conflict || !line_ || !blocked_reason().isEmpty()) return;
    if (busy() && !(job_ && job_->census)) return;  // an address change holds the port
    // The speed is the search's. Parity and stop bits come from the module's own registers where
    // those name something; a parity code of 7 or one not read falls back to the search's text.
    const ManualRow manual{QString::number(row->address), line_->texts.baudrate,
                           parity_field(*row).value_or(line_->texts.parity),
                           stop_bits_field(*row).value_or(line_->texts.stop_bits)};
    deps_.log.log(QStringLiteral("🔗 Подключение к модулю по адресу %1 из таблицы шины").arg(row->address));
    if (busy()) {
        // The census lets the port go first; connecting follows its end.
        job_->stop = true;
        // Choosing another row before the census has ended replaces this, so the last choice is
        // the one job_ended connects to.
        pending_connect_ = manual;
        return;
    }
    if (deps_.host.connect) deps_.host.connect(manual);
    refresh_buttons();
}

void BusWindow::new_address() {
    const BusRow* selected = selected_row();
    if (!selected || selected->conflict || !line_ || busy() || !blocked_reason().isEmpty()) return;
    // Copied before the question is asked: a dialog runs its own event loop, in which rows_ may
    // change and leave the pointer dangling.
    const BusRow row = *selected;
    const std::optional<int> wanted = ask_address ? ask_address(this, row.address) : std::nullopt;
    // Cancelling and entering the present address both end quietly, with nothing logged or sent.
    if (!wanted || *wanted == row.address) return;
    const QString who = QStringLiteral("модуля по адресу %1 (штрих-код %2)")
                            .arg(row.address)
                            .arg(row.barcode ? QString::number(*row.barcode) : QStringLiteral("--"));
    deps_.log.log(QStringLiteral("✏️ Новый адрес %1: %2").arg(who).arg(*wanted));
    // Returns void, so that the checks below can refuse and leave in one statement. All of them
    // come before the worker starts, so a refusal has sent nothing.
    const auto refuse = [&](const QString& why) {
        deps_.log.log(QStringLiteral("❌ Адрес не изменён: %1").arg(why));
        deps_.dialogs.warning(this, QStringLiteral("Предупреждение"), shorten_box_text(why));
    };
    device::NewLine change;
    change.address = *wanted;
    if (auto why = device::refuse_new_line(change)) return refuse(q(*why));
    if (auto why = device::refuse_unfindable_address(*wanted)) return refuse(q(*why));
    // The table is the cheap check. A conflict row counts as taking its address too. A module the
    // search missed is looked for on the line itself, as the job's first step.
    for (const BusRow& other : rows_) {
        if (other.address == *wanted) {
            return refuse(QStringLiteral("адрес %1 занят: он есть в таблице шины; ничего не записано").arg(*wanted));
        }
    }

    LogSink& log = deps_.log;
    GuiThread& gui = deps_.gui;
    // The row, the change and the wanted address go in by value, as this method has returned by
    // the time the worker uses them.
    start([&log, &gui, self = self_, line = line_, transports = deps_.transports, row, change,
           wanted = *wanted](const std::shared_ptr<Job>& job) {
        device::Target target;
        target.port = line->port.toStdString();
        // The session speaks to the module where it is now; the new address travels in the change.
        target.address = row.address;
        target.line = line->line;
        device::Session session(target, transports);
        session.add_observer(hex_log(log));
        // Stays empty if an exception ended the attempt, and failure then holds the reason. A
        // change that ran but didn't succeed has a value here with its own outcome and message.
        std::optional<device::LineChange> done;
        QString failure;
        // Each step is logged when it happens, between its exchanges.
        device::LineChangeOptions options;
        options.address_free = [&](const device::AddressCheck&) {
            log.log(QStringLiteral("✅ Адрес %1 свободен: там никто не отвечает").arg(wanted));
        };
        options.written = [&](const device::LineWrite& w) {
            log.log(QStringLiteral("📝 %1 = %2: %3").arg(q(std::string(w.reg->name))).arg(w.value).arg(q(w.exchange.check.text())));
        };
        try {
            session.open();
            log.log(QStringLiteral("🔎 Проверка, свободен ли адрес %1...").arg(wanted));
            done = device::change_line_settings(session, change, options);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        // As with the census, closed before the window is told that the job has ended.
        session.close();
        if (done) {
            if (done->outcome == device::Outcome::Ok) {
                log.log(QStringLiteral("✅ Модуль теперь по адресу %1: %2").arg(wanted).arg(q(done->message)));
            } else {
                log.log(QStringLiteral("❌ Ошибка смены адреса: %1").arg(q(done->message)));
                if (done->moved()) {
                    log.log(QStringLiteral("⚠️ Модуль должен теперь отвечать по адресу %1").arg(done->after.address));
                }
            }
        } else {
            log.log(QStringLiteral("❌ Ошибка смены адреса: %1").arg(failure));
        }
        post(gui, self, job, [row, done, failure](BusWindow& w) {
            // Asked separately from the outcome, because a change that ended in an error may still
            // have moved the module, and the table should follow it.
            if (done && done->moved()) {
                BusRow moved = row;
                moved.address = done->after.address;
                // put_row replaces a row at the new address alone, so the old one is removed here.
                // Moving 5 to 9 would otherwise list the module twice.
                std::erase_if(w.rows_, [&](const BusRow& r) { return r.address == row.address; });
                put_row(w.rows_, moved);
                w.show_rows();
                w.select_address(moved.address);
            }
            // Before the warning, which waits for the user: the port is released and the buttons
            // are refreshed while the box is still open.
            w.job_ended();
            if (!done || done->outcome != device::Outcome::Ok) {
                const QString why = done ? q(done->message) : failure;
                w.deps_.dialogs.warning(&w, QStringLiteral("Предупреждение"),
                                        shorten_box_text(QStringLiteral("Адрес не изменён:\n%1").arg(why)));
            }
        });
    });
}

// Allowed while a census runs. The rows are taken after the dialog closes, so modules found while
// it was open are in the file.
void BusWindow::save_csv() {
    try {
        SaveFileOptions options = trend::csv_save_options(deps_.csv_folder->start(), QDateTime::currentDateTime());
        options.title = QStringLiteral("Сохранить таблицу шины в CSV");
        options.initial_file = QStringLiteral("ttr_bus_%1.csv")
                                   .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
        const auto path = deps_.dialogs.save_file(this, options);
        if (!path || path->isEmpty()) return;
        trend::write_file_atomically(*path, table_csv(rows_));
        // Remembered after the write, so a folder where saving failed doesn't become the next
        // starting point.
        deps_.csv_folder->saved(*path);
        deps_.log.log(QStringLiteral("💾 Таблица шины сохранена в CSV: %1 (строк: %2)").arg(*path).arg(rows_.size()));
    } catch (const std::exception& e) {
        const QString reason = QString::fromUtf8(e.what());
        deps_.dialogs.error(this, QStringLiteral("Ошибка"),
                            shorten_box_text(QStringLiteral("Не удалось сохранить CSV:\n%1").arg(reason)));
        deps_.log.log(QStringLiteral("❌ Ошибка сохранения CSV: %1").arg(reason));
    }
}

// Asks a census to stop but doesn't wait, so closing doesn't freeze the interface. While the
// window object lives, the job still ends through job_ended.
void BusWindow::closeEvent(QCloseEvent* event) {
    stop();
    QWidget::closeEvent(event);
}

// The window isn't deleted here; its job is asked to stop and given up to ten seconds.
Bus::~Bus() {
    if (window_) window_->finish_work(std::chrono::seconds(10));
}

// One window at a time: while it exists a further call brings it to the front, and the owner given
// then is not used.
BusWindow* Bus::show_window(QWidget* owner) {
    if (!window_) window_ = new BusWindow(deps_, owner);
    look::bring_to_front(window_);
    return window_;
}

}  // namespace ttr::bus
