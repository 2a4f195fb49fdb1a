// The five panels of the content area, each a class that builds its widgets,
// keeps them, and shows what the subsystems ask of it: a value, a state, a
// colour. Nothing outside a panel changes its widgets; the index of them all
// (Rs485Widgets) is for finding one by name.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>

#include "core/connection_fields.h"
#include "ui/rs485_interface.h"
#include "ui/rs485_widgets.h"

namespace ttr {

struct Register;

// What every panel is: its widgets, built by the panel and kept by it alone
// (the copy would point at the same ones), and the titled frame around them.
template <class Widgets, QPointer<QGroupBox> Widgets::*Frame>
class Panel {
public:
    Panel() = default;
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;
    QGroupBox* frame() const { return w_.*Frame; }
    const Widgets& widgets() const { return w_; }

protected:
    Widgets w_;
};

// "Настройки подключения": the port, the manual connection, the search, the
// status, the device line and the polling sub-panel.
class SettingsPanel : public Panel<SettingsWidgets, &SettingsWidgets::settings_frame> {
public:
    SettingsPanel(QWidget* parent, const Rs485Actions& actions, const QStringList& ports,
                  const QString& initial_port);

    QString port_text() const;
    void set_port_text(const QString& port) const;
    // The port list's entries; the text shown stays.
    void set_port_list(const QStringList& ports) const;
    QString timeout_text() const;
    ManualRow manual_row() const;
    void set_manual_row(const ManualRow& row) const;
    void show_device_line(const QString& text) const;

    // The status, and which controls a connection (or none) allows.
    void show_connected(bool connected) const;
    // While connecting: a busy cursor, "ПОДКЛЮЧИТЬ" held down and the
    // status saying so, painted at once; then the status as it was.
    void show_connecting(bool on);
    void enable_search_buttons(bool start, bool stop, bool connect) const;
    // While the window "Шина" works on the port, "АВТОПОИСК" and
    // "ПОДКЛЮЧИТЬ" wait for it, and say why.
    void show_port_lent(bool lent) const;
    void enable_disconnect(bool enabled) const;

    bool polling_ticked() const;
    void set_polling_ticked(bool ticked) const;  // runs no action
    QString interval_text() const;
    void set_interval_text(const QString& text) const;

private:
    // The status as it stood before connecting began.
    QString status_before_;
    QString status_style_before_;
};

// "Текущие значения": a label for every live value, and the polling title.
class ValuesPanel : public Panel<ValuesWidgets, &ValuesWidgets::values_frame> {
public:
    explicit ValuesPanel(QWidget* parent);

    // The text on the label of register `name`; none for one without a label.
    void show_register_text(std::string_view name, const QString& text) const;
    QString register_text(const Register& reg) const;
    // The channel's label: its state in green or red.
    void show_channel(bool open) const;
    void show_polling_title(const QString& text) const;
    void show_polling_off_title() const;
    // Every label back to its text and colour before the first value.
    void show_no_values() const;
    // A value not confirmed by the last read of its register is greyed,
    // `tooltip` saying when it was last read; otherwise it has its own look.
    void show_stale(const Register& reg, bool stale, const QString& tooltip) const;
    static bool shown_stale(const QLabel* label);

};

// "Input-регистры": a read button for every register that has one, and the
// channel switch.
class InputPanel : public Panel<InputWidgets, &InputWidgets::control_frame> {
public:
    InputPanel(QWidget* parent, const Rs485Actions& actions);

    // The buttons work only while connected; without a connection the
    // switch goes back to asking for the state.
    void show_connected(bool connected) const;
    // The switch offers the other state, red while the channel is open.
    void show_channel(bool open) const;
    // None while the switch only asks for the state ("Статус"), else
    // whether it shows the channel open.
    std::optional<bool> channel_shown_open() const;
    void enable_channel_switch(bool enabled) const;

};

// "Holding-регистры": the line-settings row and the parameter row.
class HoldingPanel : public Panel<HoldingWidgets, &HoldingWidgets::params_frame> {
public:
    HoldingPanel(QWidget* parent, const Rs485Actions& actions);

    void show_connected(bool connected) const;
    ManualRow line_settings_row() const;
    void set_line_settings_row(const ManualRow& row) const;
    QString parameter_name() const;
    QString parameter_value_text() const;
    void show_parameter_result(const QString& text) const;

};

// "Лог сообщений".
class LogPanel : public Panel<LogWidgets, &LogWidgets::log_frame> {
public:
    LogPanel(QWidget* parent, const Rs485Actions& actions);

    void append(const QString& entry) const;
    void clear() const;
    QPlainTextEdit* text() const { return w_.log_text; }

};

// The five, built top to bottom into `content_frame` (which must have no
// layout yet). Going, they take their widgets with them.
class Rs485Panels {
public:
    Rs485Panels(QWidget* content_frame, const Rs485Actions& actions, const QStringList& ports,
                const QString& initial_port);
    ~Rs485Panels();
    Rs485Panels(const Rs485Panels&) = delete;
    Rs485Panels& operator=(const Rs485Panels&) = delete;

    SettingsPanel settings;
    ValuesPanel values;
    InputPanel input;
    HoldingPanel holding;
    LogPanel log;

    const Rs485Widgets& widgets() const { return index_; }

private:
    QPointer<QWidget> content_frame_;
    Rs485Widgets index_;
};

}  // namespace ttr
