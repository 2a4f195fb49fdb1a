// The widgets of the content area, under the names the rest of the program
// uses. create_rs485_interface() fills them; a rebuild replaces them all.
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

struct Rs485Widgets {
    // Panel 1 "Настройки подключения"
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

    // Panel 2 "Текущие значения"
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

    // Panel 3 "Input-регистры"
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

    // Panel 4 "Holding-регистры"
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

    // Panel 5 "Лог сообщений"
    QPointer<QGroupBox> log_frame;
    QPointer<QPlainTextEdit> log_text;
    QPointer<QFrame> log_control_frame;

    // Every value label and read button with its register, in the panels'
    // order (the fields above name some of them), and the value rows.
    template <class W>
    struct Of {
        const Register* reg;
        QPointer<W> widget;
    };
    std::vector<Of<QLabel>> value_labels;
    std::vector<Of<QPushButton>> read_buttons;
    std::vector<QPointer<QFrame>> value_rows;

    // The label of "Текущие значения" / the read button of the register of
    // this name; none for a register without one.
    QLabel* value_label(std::string_view register_name) const;
    QPushButton* read_button(std::string_view register_name) const;
};

// Every value label of "Текущие значения" back to its text and colour
// before the first value.
void show_no_values(Rs485Widgets& widgets);

}  // namespace ttr
