// Panel "Настройки подключения": port, manual connection, search, status,
// the device line and the polling sub-panel.
#include <QCheckBox>
#include <QGuiApplication>

#include "link/ports.h"
#include "link/transport.h"
#include "ui/panel_parts.h"
#include "ui/panels.h"
#include "ui/port_field.h"
#include "ui/widgets.h"

namespace ttr::parts {
namespace {

using look::Pack;

constexpr int kPollingPadX = 15;

// Shown as the tooltip of the three line lists while the port text names a gateway;
// follow_port_kind clears it again for other ports.
const QString kGatewayLineTip =
    QStringLiteral("Не действует для шлюза (tcp://, rtuovertcp://): скорость, четность и стоп-биты "
                   "задаются на последовательной стороне самого шлюза");

// The port field takes a typed gateway name ("tcp://10.0.0.5:502"); once
// typed it joins the list, and stays there when the list is read again.
void accept_typed_ports(QComboBox* combo) {
    // The combo must already be editable: lineEdit() returns null for one that is not, and the
    // pointer is used unchecked below.
    QLineEdit* line = combo->lineEdit();
    line->setReadOnly(false);
    // A set text is shown from its start; a typed one keeps its cursor.
    QObject::disconnect(combo, &QComboBox::editTextChanged, line, nullptr);
    // Must come after the disconnect above. That call drops every connection from this signal to
    // `line`, and a lambda with `line` as its context counts as one, so the other order would
    // remove this handler too.
    QObject::connect(combo, &QComboBox::editTextChanged, line, [line] {
        if (!line->isModified()) line->setCursorPosition(0);
    });
    // editingFinished comes on Enter or when the field loses focus, so a half-typed name does not
    // get into the list.
    QObject::connect(line, &QLineEdit::editingFinished, combo, [combo] {
        const QString name = combo->currentText().trimmed();
        if (!is_gateway_port(name.toStdString()) || combo->findText(name) >= 0) return;
        combo->addItem(name);
        std::vector<std::string> extra = extra_ports();
        // The new name is appended to the names already known, and the whole list is handed back,
        // so earlier gateways are kept.
        extra.push_back(name.toStdString());
        set_extra_ports(std::move(extra));
    });
}

// A gateway has its own line settings on its serial side: the speed, parity
// and stop bits of the window do not apply to it, and say so.
void follow_port_kind(SettingsWidgets& w) {
    // Judged from the text in the field, not from a list entry, so it also works for a name still
    // being typed. The constructor runs this once and then on every change of that text.
    const bool gateway = is_gateway_port(w.port_var.get().toStdString());
    for (const TextVar* var : {&w.manual_baud_var, &w.manual_parity_var, &w.manual_stopbits_var}) {
        if (QWidget* field = var->widget()) {
            // Both branches set the state and the tooltip, so going from a gateway back to a
            // serial port enables the lists and removes the explanation. The address is not among
            // these fields and stays editable.
            field->setEnabled(!gateway);
            field->setToolTip(gateway ? kGatewayLineTip : QString());
        }
    }
}

// Like the other row builders, it creates the widgets as children of the row, stores them in `w`
// for the panel's methods, and packs them last. The order of the add calls is the order on screen,
// left to right.
QFrame* port_row(QWidget* parent, SettingsWidgets& w, const Rs485Actions& a, const QStringList& ports,
                 const QString& initial_port) {
    QFrame* row = frame(parent);
    w.compact_settings_frame = row;
    w.port_combo = list(row, ports, initial_port, 8, 10);
    w.port_var = TextVar(w.port_combo);
    accept_typed_ports(w.port_combo);
    show_long_port_names(w.port_combo);
    w.refresh_btn = button(row, QStringLiteral("Обновить"), look::arial(8), QStringLiteral("#3498db"), 8);
    wire(w.refresh_btn, a.refresh_ports);
    // The choices are plain text, and timeout_text() returns the chosen one without converting it
    // to a number.
    QComboBox* timeout = list(row, {"0.05", "0.1", "0.2", "0.5"}, QStringLiteral("0.1"), 5, 6);
    w.timeout_var = TextVar(timeout);

    Pack(row, Pack::Side::Left)
        .add(caption(row, QStringLiteral("COM порт:"), look::arial(9), 8), kItemPadX)
        .add(w.port_combo, kItemPadX)
        .add(w.refresh_btn, kItemPadX)
        .add(caption(row, QStringLiteral("Таймаут:"), look::arial(9), 8), kItemPadX)
        .add(timeout, kItemPadX)
        .end();
    return row;
}

QFrame* manual_row(QWidget* parent, SettingsWidgets& w, const Rs485Actions& a) {
    QFrame* row = frame(parent);
    w.manual_settings_frame = row;
    auto* address = new TextSpinBox(1, 255, row);
    address->setFont(look::arial(9));
    address->setText(QStringLiteral("1"));
    look::set_width_chars(address, 8);
    w.address_var = TextVar(address);
    // The lists come from the builder shared with the line-settings write. Here they are kept as
    // the three variables that follow_port_kind disables and that SettingsPanel::manual_row()
    // reads.
    const LineFields fields = line_fields(row);
    w.manual_baud_var = TextVar(fields.baud);
    w.manual_parity_var = TextVar(fields.parity);
    w.manual_stopbits_var = TextVar(fields.stop);
    w.manual_connect_btn = button(row, QStringLiteral("ПОДКЛЮЧИТЬ"), look::arial(9, true),
                                  QStringLiteral("#9b59b6"), 12);
    wire(w.manual_connect_btn, a.manual_connect);

    Pack pack(row, Pack::Side::Left);
    // add_line_fields returns the pack it was given, which lets the connect button follow the
    // stop-bit list in the same chain.
    add_line_fields(pack, row, address, 8, fields).add(w.manual_connect_btn, 5).end();
    return row;
}

QFrame* search_row(QWidget* parent, SettingsWidgets& w, const Rs485Actions& a) {
    QFrame* row = frame(parent);
    w.auto_search_frame = row;
    const QFont font = look::arial(10, true);
    w.auto_search_btn = button(row, QStringLiteral("АВТОПОИСК"), font, look::kGreen, 12, look::Relief::Flat);
    w.stop_search_btn = button(row, QStringLiteral("СТОП"), font, look::kRed, 8, look::Relief::Flat);
    w.disconnect_btn = button(row, QStringLiteral("ОТКЛЮЧИТЬ"), font, QStringLiteral("#e67e22"), 12,
                              look::Relief::Flat);
    // At the start there is no search to stop and no connection to drop. enable_search_buttons
    // later switches the first button; show_connected and enable_disconnect switch the second.
    w.stop_search_btn->setEnabled(false);
    w.disconnect_btn->setEnabled(false);
    wire(w.auto_search_btn, a.start_auto_scan);
    wire(w.stop_search_btn, a.stop_auto_scan);
    wire(w.disconnect_btn, a.disconnect_from_device);

    Pack(row, Pack::Side::Left)
        .add(w.auto_search_btn, kItemPadX)
        .add(w.stop_search_btn, kItemPadX)
        .add(w.disconnect_btn, kItemPadX)
        .end();
    return row;
}

QFrame* status_row(QWidget* parent, SettingsWidgets& w) {
    QFrame* row = frame(parent);
    w.status_frame = row;
    w.status_indicator = label(row, QStringLiteral("●"), look::arial(16), look::kRed);
    w.status_text = label(row, QStringLiteral("НЕ ПОДКЛЮЧЕНО"), look::arial(10, true), look::kRed);
    // Connected, they turn green.
    look::allow_colours(w.status_indicator, {look::kGreen}, {});
    look::allow_colours(w.status_text, {look::kGreen}, {});
    Pack(row, Pack::Side::Left).add(w.status_indicator, 5).add(w.status_text, 5).end();
    return row;
}

QFrame* info_row(QWidget* parent, SettingsWidgets& w) {
    QFrame* row = frame(parent);
    w.info_frame = row;
    auto* info = new WrappingLabel(kDeviceInfoBlank, 1000, row);
    info->setFont(look::arial(8));
    info->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    look::set_foreground(info, look::kTitleFg);
    look::set_background(info, look::kWindowBg);
    info->setTextInteractionFlags(Qt::TextSelectableByMouse);  // to copy the barcode
    w.device_info_label = info;
    Pack(row, Pack::Side::Left)
        .add(caption(row, QStringLiteral("Найдено:"), look::arial(9, true), 8), kItemPadX)
        .add(info, kItemPadX)
        .end();
    return row;
}

// The tick box, the interval and its button all start disabled, and show_connected enables or
// disables the three together.
QGroupBox* polling_panel(QWidget* parent, SettingsWidgets& w, const Rs485Actions& a) {
    QGroupBox* box = titled_frame(parent, QStringLiteral("Автоматический опрос реле"));
    w.auto_poll_frame = box;
    QFrame* row = frame(box);
    w.auto_poll_content = row;

    auto* check = new QCheckBox(QStringLiteral("ВКЛ/ВЫКЛ"), row);
    check->setFont(look::arial(9, true));
    look::set_foreground(check, look::kTitleFg);
    look::set_background(check, look::kGreen);  // the tick box
    check->setEnabled(false);
    w.auto_poll_cb = check;
    w.auto_poll_var = BoolVar(check);
    // toggled, not clicked: an assistive technology's "Toggle" action
    // changes the box without a click. The program's own changes
    // (BoolVar::set) emit nothing.
    QObject::connect(check, &QCheckBox::toggled, check, [action = a.toggle_auto_polling] {
        // The connection holds its own copy of the action, so it does not depend on `a` outliving
        // the constructor. The action gets no argument: ticking and unticking make the same call,
        // and polling_ticked() tells which it was. An empty action does nothing.
        if (action) action();
    });

    QLineEdit* interval = entry(row, QStringLiteral("3"), 6);
    look::set_disabled_background(interval, QStringLiteral("#bdc3c7"));
    interval->setEnabled(false);
    w.poll_interval_entry = interval;
    w.poll_interval_var = TextVar(interval);

    w.apply_interval_btn = button(row, QStringLiteral("Применить"), look::arial(8), QStringLiteral("#3498db"), 10);
    w.apply_interval_btn->setEnabled(false);
    wire(w.apply_interval_btn, a.apply_polling_interval);

    Pack(row, Pack::Side::Left)
        .add(check, kItemPadX)
        .add(caption(row, QStringLiteral("Периодичность (сек):"), look::arial(9), 20), kItemPadX)
        .add(interval, kItemPadX)
        .add(w.apply_interval_btn, 5)
        .end();

    panel_column(box).add(row, kRowPadY).end();
    return box;
}

}  // namespace
}  // namespace ttr::parts

namespace ttr {

using parts::kRowPadY;
using parts::panel_column;

SettingsPanel::SettingsPanel(QWidget* parent, const Rs485Actions& a, const QStringList& ports,
                             const QString& initial_port) {
    using look::Pack;
    // The builders below fill the panel's own w_ through this reference; the panel's other methods
    // work on the widgets stored there.
    SettingsWidgets& w = w_;
    QGroupBox* box = parts::titled_frame(parent, QStringLiteral("Настройки подключения"));
    w.settings_frame = box;
    // The polling sub-panel stands right of the port, manual-connection and
    // search rows, where they leave the panel empty, rather than below the
    // device line: the window then fits a laptop's 768 px of height.
    QFrame* rows = parts::frame(box);
    Pack(rows, Pack::Side::Top)
        .add(parts::port_row(rows, w, a, ports, initial_port), kRowPadY)
        .add(parts::manual_row(rows, w, a), kRowPadY)
        .add(parts::search_row(rows, w, a), kRowPadY)
        .end();
    QFrame* top = parts::frame(box);
    Pack(top, Pack::Side::Left)
        .add(rows, 0, 0, Qt::AlignTop)
        .add(parts::polling_panel(top, w, a), parts::kPollingPadX, kRowPadY, Qt::AlignTop)
        .end();
    // Connected only after port_row and manual_row have run, because follow_port_kind needs the
    // variables they set. The lambda holds `this`, so the panel must exist for as long as the
    // combo can emit; the connection itself ends with `box`.
    QObject::connect(w.port_combo, &QComboBox::editTextChanged, box, [this] { parts::follow_port_kind(w_); });
    parts::follow_port_kind(w);
    // textActivated reports a choice made by the user, even of the entry already shown, and not a
    // change made by the program. Setting the port text or refilling the list therefore does not
    // run port_chosen.
    QObject::connect(w.port_combo, &QComboBox::textActivated, box, [chosen = a.port_chosen](const QString& port) {
        if (chosen) chosen(port);
    });
    panel_column(box)
        .add(top, 0)
        .add(parts::status_row(box, w), kRowPadY)
        .add(parts::info_row(box, w), kRowPadY)
        .end();
}

QString SettingsPanel::port_text() const { return w_.port_var.get(); }

void SettingsPanel::set_port_text(const QString& port) const { w_.port_var.set(port); }

void SettingsPanel::set_port_list(const QStringList& ports) const {
    if (!w_.port_combo) return;
    // Read before clear(), which empties the field as well. With "COM7" shown and a new list of
    // only "COM1", filling the empty combo selects "COM1", and the last line puts "COM7" back
    // although it is not in the list.
    const QString shown = port_text();
    w_.port_combo->clear();
    // The entries now come from `ports` alone, so a typed gateway stays in the list only if the
    // caller includes it.
    w_.port_combo->addItems(ports);
    set_port_text(shown);
}

QString SettingsPanel::timeout_text() const { return w_.timeout_var.get(); }

ManualRow SettingsPanel::manual_row() const {
    // Filled by position: address, speed, parity, stop bits. This order must match the members of
    // ManualRow, which set_manual_row uses by name.
    return {w_.address_var.get(), w_.manual_baud_var.get(), w_.manual_parity_var.get(),
            w_.manual_stopbits_var.get()};
}

void SettingsPanel::set_manual_row(const ManualRow& row) const {
    w_.address_var.set(row.address);
    w_.manual_baud_var.set(row.baudrate);
    w_.manual_parity_var.set(row.parity);
    w_.manual_stopbits_var.set(row.stop_bits);
}

void SettingsPanel::show_device_line(const QString& text) const {
    if (w_.device_info_label) w_.device_info_label->setText(text);
}

// Sets the status and the controls that depend on a connection. The search's stop button is left
// alone; enable_search_buttons looks after it.
void SettingsPanel::show_connected(bool connected) const {
    const QString colour = connected ? look::kGreen : look::kRed;
    if (w_.status_text) {
        w_.status_text->setText(connected ? QStringLiteral("ПОДКЛЮЧЕНО") : QStringLiteral("НЕ ПОДКЛЮЧЕНО"));
    }
    look::set_foreground(w_.status_text, colour);
    look::set_foreground(w_.status_indicator, colour);
    parts::set_enabled({w_.disconnect_btn}, connected);
    // enable_search_buttons and show_port_lent set these same two buttons, and none of the three
    // methods looks at what another has set: the last call decides.
    parts::set_enabled({w_.auto_search_btn, w_.manual_connect_btn}, !connected);
    parts::set_enabled({w_.auto_poll_cb, w_.poll_interval_entry, w_.apply_interval_btn}, connected);
}

// Calls must alternate, one false for each true. The override cursor is a stack, so an unmatched
// true leaves the busy cursor on, and a second true would save the connecting text as the status
// to return to.
void SettingsPanel::show_connecting(bool on) {
    QLabel* status = w_.status_text;
    const QString connecting = kConnectingText;
    if (on) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        // Changes only the look of the button; setDown emits no click, so the connect action does
        // not run again.
        if (w_.manual_connect_btn) w_.manual_connect_btn->setDown(true);
        if (status) {
            status_before_ = status->text();
            status_style_before_ = status->styleSheet();
            status->setText(connecting);
        }
        // Painted now: the window handles no input until connecting ends.
        if (w_.settings_frame) w_.settings_frame->window()->repaint();
        return;
    }
    QGuiApplication::restoreOverrideCursor();
    if (w_.manual_connect_btn) w_.manual_connect_btn->setDown(false);
    // The old status returns only if nothing replaced the connecting text. If show_connected(true)
    // ran in between, the label reads "ПОДКЛЮЧЕНО" and must stay; restoring it would bring back
    // "НЕ ПОДКЛЮЧЕНО" in its old colour.
    if (status && status->text() == connecting) {
        status->setText(status_before_);
        status->setStyleSheet(status_style_before_);
    }
}

// Each flag sets one button outright: (false, true, false) leaves only "СТОП" usable of the three.
// The disconnect button has its own method, enable_disconnect.
void SettingsPanel::enable_search_buttons(bool start, bool stop, bool connect) const {
    parts::set_enabled({w_.auto_search_btn}, start);
    parts::set_enabled({w_.stop_search_btn}, stop);
    parts::set_enabled({w_.manual_connect_btn}, connect);
}

// With false, both buttons are enabled whatever the connection or search state, so call it that
// way only when a new connection may be started. The empty tooltip then removes the reason.
void SettingsPanel::show_port_lent(bool lent) const {
    const QString why =
        lent ? QStringLiteral("Порт занят окном «Шина»: дождитесь конца его работы или нажмите там «СТОП»")
             : QString();
    for (QPushButton* button : {w_.auto_search_btn.data(), w_.manual_connect_btn.data()}) {
        if (!button) continue;
        button->setEnabled(!lent);
        button->setToolTip(why);
    }
}

void SettingsPanel::enable_disconnect(bool enabled) const { parts::set_enabled({w_.disconnect_btn}, enabled); }

bool SettingsPanel::polling_ticked() const { return w_.auto_poll_var.get(); }

void SettingsPanel::set_polling_ticked(bool ticked) const { w_.auto_poll_var.set(ticked); }

// The text as it stands in the field; nothing here checks that it is a number.
QString SettingsPanel::interval_text() const { return w_.poll_interval_var.get(); }

// Changes the field only. The action apply_polling_interval is wired to the "Применить" button, so
// it does not run from here.
void SettingsPanel::set_interval_text(const QString& text) const { w_.poll_interval_var.set(text); }

}  // namespace ttr
