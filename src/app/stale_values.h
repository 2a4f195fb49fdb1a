// Which values of "Текущие значения" are not current. A label keeps its
// text when a read of its register fails, so that the operator still sees
// the last value; but drawn as before it would look live. A value that the
// last read of its register did not confirm is drawn greyed, with the time
// of its last good read as tooltip; disconnecting greys every value; a
// module with another barcode starts from blank labels. A good read gives
// the label back its own look.
//
// It sits in the reads' feed in front of the trend, which it hands every
// report unchanged (a failed read stays a gap there).
#pragma once

#include <QString>
#include <QTime>
#include <array>
#include <functional>
#include <optional>

#include "core/app_services.h"
#include "core/app_state.h"
#include "core/value_feed.h"
#include "modbus/registers.h"
#include "ui/panels.h"

class QLabel;

namespace ttr {

class StaleValues final : public ValueFeed {
public:
    // "Последнее чтение: 14:03:09"
    static QString tooltip(const QTime& last_good_read);
    // Whether `label` is drawn as a value not confirmed.
    static bool shown_stale(const QLabel* label);

    // `panel` gives "Текущие значения" as it stands (a rebuild replaces it;
    // none while there is no panel); `next` gets every report (may be none).
    // All outlive this object.
    StaleValues(GuiThread& gui, const AppState& state, std::function<const ValuesPanel*()> panel, ValueFeed* next);

    // Any thread; a value read on a connection that has ended by the time
    // the report reaches the GUI thread counts as not current.
    void pass_begun(bool first) override;
    void pass_ended() override;
    void value_read(int function, int reg, std::optional<int> raw) override;
    // A value written is what the device holds now: the label's other
    // value is no longer current (its own value is confirmed).
    void value_written(int reg, int raw) override;

    // GUI thread. The connection ended: every value shown is no longer read.
    void connection_ended();
    // A module was identified: another one than the values are of (by
    // barcode) blanks them.
    void module_connected(std::optional<long long> barcode);

private:
    struct Value {
        std::optional<QTime> last_good;  // none: the label shows no value of this module
        bool stale = false;
    };
    // A value the device gave or confirmed, from any thread.
    void take(const Register& reg, std::optional<int> raw);
    // GUI thread; `current`: the read's connection is the one open now.
    void read_done(const Register& reg, std::optional<int> raw, const QTime& at, bool current);
    void show(const Register& reg);

    GuiThread& gui_;
    const AppState& state_;
    std::function<const ValuesPanel*()> panel_;
    ValueFeed* next_;
    // GUI thread only, both.
    std::array<Value, kRegisters.size()> values_{};
    std::optional<long long> barcode_;  // the module the labels' values are of
};

}  // namespace ttr
