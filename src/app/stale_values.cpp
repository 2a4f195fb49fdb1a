/*
 * Remembers for each register when its label was last confirmed and whether it is out of date, and
 * draws the label from that. A report goes to the next feed first, then through take(), which
 * moves it to the GUI thread if needed, to read_done(), which decides, and show(), which draws.
 * The records are touched on the GUI thread only, so they need no lock.
 */
#include "app/stale_values.h"


#include "device/catalog.h"

namespace ttr {

namespace {

// Null for another function code or a number outside the table; such a report still reaches the
// next feed but changes no label.
const Register* register_of(int function, int number) {
    if (function == fn::kReadHolding && number >= 0 && number < hreg::kCount) return &holding_register(number);
    if (function == fn::kReadInput && number >= 0 && number < ireg::kCount) return &input_register(number);
    return nullptr;
}

// Pointer arithmetic: the register must be an element of kRegisters itself, not a copy. The first
// element gives 0.
std::size_t index_of(const Register& reg) { return static_cast<std::size_t>(&reg - kRegisters.data()); }

}  // namespace

QString StaleValues::tooltip(const QTime& last_good_read) {
    return QStringLiteral("Последнее чтение: %1").arg(last_good_read.toString(QStringLiteral("HH:mm:ss")));
}

bool StaleValues::shown_stale(const QLabel* label) { return ValuesPanel::shown_stale(label); }

StaleValues::StaleValues(GuiThread& gui, const AppState& state, std::function<const ValuesPanel*()> panel,
                         ValueFeed* next)
    : gui_(gui), state_(state), panel_(std::move(panel)), next_(next) {}

void StaleValues::pass_begun(bool first) {
    if (next_) next_->pass_begun(first);
}

void StaleValues::pass_ended() {
    if (next_) next_->pass_ended();
}

void StaleValues::value_read(int function, int reg, std::optional<int> raw) {
    if (next_) next_->value_read(function, reg, raw);
    if (const Register* r = register_of(function, reg)) take(*r, raw);
}

void StaleValues::value_written(int reg, int raw) {
    if (next_) next_->value_written(reg, raw);
    // As a read that the device confirmed; it reaches no series.
    if (const Register* r = register_of(fn::kReadHolding, reg)) take(*r, raw);
}

void StaleValues::take(const Register& reg, std::optional<int> raw) {
    if (!reg.live()) return;
    const QTime at = QTime::currentTime();
    if (gui_.on_gui_thread()) {
        read_done(reg, raw, at, true);
        return;
    }
    // The read's label change was posted before this: it runs first. A
    // value read on a connection that has ended since is not current.
    const ConnectionNumber::Number connection = state_.connection_number.current();
    // The connection number is taken when the read is reported and compared when the task runs: if
    // it was 3 and is 4 by then, the value counts as stale although a device is connected.
    gui_.post([this, r = &reg, raw, at, connection] {
        read_done(*r, raw, at, state_.connection_number.current() == connection && state_.is_connected);
    });
}

void StaleValues::read_done(const Register& reg, std::optional<int> raw, const QTime& at, bool current) {
    Value& value = values_[index_of(reg)];
    const ValuesPanel* panel = panel_();
    // A read confirms the value on the label only when it shows it: a
    // parameter's "Получить" reads the register without writing its label.
    if (raw && panel && panel->register_text(reg) == QString::fromStdString(device::text_of(reg, *raw))) {
        value.last_good = at;
        // A matching value from an ended connection still sets the time, but the label is greyed.
        value.stale = !current;
    } else if (value.last_good) {
        // A failed read or a differing label keeps the old time for the tooltip: confirmed at
        // 14:03:09, then failed, it is greyed with 14:03:09. Without an earlier good read nothing
        // is marked.
        value.stale = true;
    }
    show(reg);
}

void StaleValues::connection_ended() {
    for (const Register* reg : kLiveRegisters) {
        Value& value = values_[index_of(*reg)];
        if (value.last_good) value.stale = true;
        show(*reg);
    }
}

void StaleValues::module_connected(std::optional<long long> barcode) {
    // Without a barcode the modules cannot be compared, so the values and the remembered barcode
    // stay.
    if (!barcode) return;
    // The first barcode is only remembered; the same one again keeps the values.
    if (barcode_ && *barcode_ != *barcode) {
        if (const ValuesPanel* panel = panel_()) panel->show_no_values();
        values_ = {};
        for (const Register* reg : kLiveRegisters) show(*reg);
    }
    barcode_ = barcode;
}

// Without a panel the record stays and nothing is drawn.
void StaleValues::show(const Register& reg) {
    const ValuesPanel* panel = panel_();
    if (!panel) return;
    const Value& value = values_[index_of(reg)];
    panel->show_stale(reg, value.stale, value.stale && value.last_good ? tooltip(*value.last_good) : QString());
}

}  // namespace ttr
