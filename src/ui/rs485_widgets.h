// The widgets of the content area's five panels, under the names the rest of
// the program uses, and the text and tick of an entry or check button.
#pragma once

#include <QPointer>
#include <QString>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <string_view>
#include <vector>

namespace ttr {

struct Register;

// The text value of an entry, spin box or drop-down list. get() on a widget
// that no longer exists gives an empty text; set() then does nothing.
class TextVar {
public:
    TextVar() = default;
    explicit TextVar(QWidget* widget) : widget_(widget) {}
    QString get() const;
    void set(const QString& text) const;
    QWidget* widget() const { return widget_; }

private:
    QPointer<QWidget> widget_;
};

// The tick of a check button.
class BoolVar {
public:
    BoolVar() = default;
    explicit BoolVar(QCheckBox* box);
    bool get() const;
    void set(bool value) const;  // does not emit the button's action

private:
    QPointer<QCheckBox> box_;
};

// The widgets of each panel, under the names the rest of the program and
// its tests find them by. Each panel builds and keeps its own (see
// ui/panels.h); none of them owns what it points to.
template <class W>
struct RegisterWidget {
    const Register* reg;
    QPointer<W> widget;
};

// Panel 1 "Настройки подключения"
struct SettingsWidgets {
    QPointer<QGroupBox> settings_frame;
    QPointer<QFrame> compact_settings_frame;
    QPointer<QComboBox> port_combo;
    TextVar port_var;
    QPointer<QPushButton> refresh_btn;
    TextVar timeout_var;
    QPointer<QFrame> manual_settings_frame;
    TextVar address_var;  // QSpinBox
    TextVar manual_baud_var;
    TextVar manual_parity_var;
    TextVar manual_stopbits_var;
    QPointer<QPushButton> manual_connect_btn;
    QPointer<QFrame> auto_search_frame;
    QPointer<QPushButton> auto_search_btn;
    QPointer<QPushButton> stop_search_btn;
    QPointer<QPushButton> disconnect_btn;
    QPointer<QFrame> status_frame;
    QPointer<QLabel> status_indicator;
    QPointer<QLabel> status_text;
    QPointer<QFrame> info_frame;
    QPointer<QLabel> device_info_label;
    QPointer<QGroupBox> auto_poll_frame;
    QPointer<QFrame> auto_poll_content;
    QPointer<QCheckBox> auto_poll_cb;
    BoolVar auto_poll_var;
    QPointer<QLineEdit> poll_interval_entry;
    TextVar poll_interval_var;
    QPointer<QPushButton> apply_interval_btn;
};

// Panel 2 "Текущие значения"
struct ValuesWidgets {
    QPointer<QGroupBox> values_frame;
    QPointer<QLabel> values_title;
    QPointer<QFrame> values_row1, values_row2, values_row3, values_row4;
    QPointer<QLabel> temp_value_label;
    QPointer<QLabel> temp_protection_label;
    QPointer<QLabel> voltage_value_label;
    QPointer<QLabel> channel_status_label;
    QPointer<QLabel> internal_mask_label;
    QPointer<QLabel> mb_errors_label;
    QPointer<QLabel> lower_temp_label;
    QPointer<QLabel> power_mask_label;
    QPointer<QLabel> last_error_label;
    QPointer<QLabel> nhwd_timeout_label;
    QPointer<QLabel> nhwd_safe_state_label;
    QPointer<QLabel> do_mode_label;
    QPointer<QLabel> cmd_label;
    // Every value label with its register, in the panel's order (the fields
    // above name some of them), and the value rows.
    std::vector<RegisterWidget<QLabel>> value_labels;
    std::vector<QPointer<QFrame>> value_rows;

    // The label of the register of this name; none for a register without one.
    QLabel* value_label(std::string_view register_name) const;
};

// Panel 3 "Input-регистры"
struct InputWidgets {
    QPointer<QGroupBox> control_frame;
    QPointer<QFrame> control_row1, control_row2, control_row3;
    QPointer<QPushButton> temp_btn;
    QPointer<QPushButton> temp_protection_btn;
    QPointer<QPushButton> voltage_btn;
    QPointer<QPushButton> channel_status_btn;
    QPointer<QPushButton> internal_mask_btn;
    QPointer<QPushButton> mb_errors_btn;
    QPointer<QPushButton> lower_temp_btn;
    QPointer<QPushButton> power_mask_btn;
    QPointer<QPushButton> last_error_btn;
    QPointer<QFrame> channel_control_frame;
    QPointer<QPushButton> channel_button;
    // Every read button with its register, in the panel's order.
    std::vector<RegisterWidget<QPushButton>> read_buttons;

    // The read button of the register of this name; none for a register
    // without one.
    QPushButton* read_button(std::string_view register_name) const;
};

// Panel 4 "Holding-регистры"
struct HoldingWidgets {
    QPointer<QGroupBox> params_frame;
    QPointer<QFrame> connection_params_frame;
    TextVar conn_address_var;
    TextVar conn_baud_var;
    TextVar conn_parity_var;
    TextVar conn_stopbits_var;
    QPointer<QPushButton> write_conn_params_btn;
    QPointer<QFrame> other_params_frame;
    TextVar param_var;
    QPointer<QLineEdit> param_value_entry;
    TextVar param_value_var;
    QPointer<QPushButton> param_send_btn;
    QPointer<QPushButton> param_get_btn;
    QPointer<QLabel> param_result_label;
};

// Panel 5 "Лог сообщений"
struct LogWidgets {
    QPointer<QGroupBox> log_frame;
    QPointer<QPlainTextEdit> log_text;
    QPointer<QFrame> log_control_frame;
};

// All five under one roof: an index of the content area's widgets, for
// whoever must find one by name (tests, the window's snapshot). Empty while
// no panels are built.
struct Rs485Widgets : SettingsWidgets, ValuesWidgets, InputWidgets, HoldingWidgets, LogWidgets {};


}  // namespace ttr
