#include "app/stale_values.h"

#include <QGraphicsColorizeEffect>
#include <QLabel>

#include "device/catalog.h"

namespace ttr {

namespace {

constexpr const char* kStaleEffect = "ttrStaleValue";

const Register* register_of(int function, int number) {
    if (function == fn::kReadHolding && number >= 0 && number < hreg::kCount) return &holding_register(number);
    if (function == fn::kReadInput && number >= 0 && number < ireg::kCount) return &input_register(number);
    return nullptr;
}

std::size_t index_of(const Register& reg) { return static_cast<std::size_t>(&reg - kRegisters.data()); }

// Greyed whatever its colours (the channel's change with its state), and
// back to them by removing the effect: the label's style stays its own.
void draw_greyed(QLabel* label, bool greyed) {
    if (!greyed) {
        if (StaleValues::shown_stale(label)) label->setGraphicsEffect(nullptr);
        return;
    }
    if (StaleValues::shown_stale(label)) return;
    auto* effect = new QGraphicsColorizeEffect(label);
    effect->setObjectName(QLatin1String(kStaleEffect));
    effect->setColor(Qt::black);  // plain grey: the white text stays legible
    effect->setStrength(1.0);
    label->setGraphicsEffect(effect);
}

}  // namespace

QString StaleValues::tooltip(const QTime& last_good_read) {
    return QStringLiteral("Последнее чтение: %1").arg(last_good_read.toString(QStringLiteral("HH:mm:ss")));
}

bool StaleValues::shown_stale(const QLabel* label) {
    return label && label->graphicsEffect() &&
           label->graphicsEffect()->objectName() == QLatin1String(kStaleEffect);
}

StaleValues::StaleValues(GuiThread& gui, const AppState& state, Rs485Widgets& widgets, ValueFeed* next)
    : gui_(gui), state_(state), widgets_(widgets), next_(next) {}

void StaleValues::pass_begun(bool first) {
    if (next_) next_->pass_begun(first);
}

void StaleValues::pass_ended() {
    if (next_) next_->pass_ended();
}

void StaleValues::value_read(int function, int reg, std::optional<int> raw) {
    if (next_) next_->value_read(function, reg, raw);
    const Register* r = register_of(function, reg);
    if (!r || !r->live()) return;
    const QTime at = QTime::currentTime();
    if (gui_.on_gui_thread()) {
        read_done(*r, raw, at, true);
        return;
    }
    // The read's label change was posted before this: it runs first. A
    // value read on a connection that has ended since is not current.
    const ConnectionNumber::Number connection = state_.connection_number.current();
    gui_.post([this, r, raw, at, connection] {
        read_done(*r, raw, at, state_.connection_number.current() == connection && state_.is_connected);
    });
}

void StaleValues::read_done(const Register& reg, std::optional<int> raw, const QTime& at, bool current) {
    Value& value = values_[index_of(reg)];
    QLabel* label = label_of(reg);
    // A read confirms the value on the label only when it shows it: a
    // parameter's "Получить" reads the register without writing its label.
    if (raw && label && label->text() == QString::fromStdString(device::text_of(reg, *raw))) {
        value.last_good = at;
        value.stale = !current;
    } else if (value.last_good) {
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
    if (!barcode) return;
    if (barcode_ && *barcode_ != *barcode) {
        show_no_values(widgets_);
        values_ = {};
        for (const Register* reg : kLiveRegisters) show(*reg);
    }
    barcode_ = barcode;
}

QLabel* StaleValues::label_of(const Register& reg) const {
    return widgets_.value_label(reg.name);
}

void StaleValues::show(const Register& reg) {
    QLabel* label = label_of(reg);
    if (!label) return;
    const Value& value = values_[index_of(reg)];
    draw_greyed(label, value.stale);
    label->setToolTip(value.stale && value.last_good ? tooltip(*value.last_good) : QString());
}

}  // namespace ttr
