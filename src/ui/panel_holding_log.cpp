// Panels "Holding-регистры" (connection parameters and single parameters)
// and "Лог сообщений".
#include <QScrollBar>

#include "modbus/registers.h"
#include "ui/panel_parts.h"
#include "ui/widgets.h"

namespace ttr::parts {
namespace {

using look::Pack;

QFrame* connection_row(QWidget* parent, Rs485Widgets& w, const Rs485Actions& a) {
    QFrame* row = frame(parent);
    w.connection_params_frame = row;
    QLineEdit* address = entry(row, QStringLiteral("1"), 6);
    const LineFields fields = line_fields(row);
    w.conn_address_var = TextVar(address);
    w.conn_baud_var = TextVar(fields.baud);
    w.conn_parity_var = TextVar(fields.parity);
    w.conn_stopbits_var = TextVar(fields.stop);
    w.write_conn_params_btn = button(row, QStringLiteral("Записать"), look::arial(9, true), look::kGreen, 10);
    w.write_conn_params_btn->setEnabled(false);
    wire(w.write_conn_params_btn, a.write_connection_params);

    Pack pack(row, Pack::Side::Left);
    pack.add(caption(row, QStringLiteral("Параметры подключения:"), look::arial(9, true), 22, Qt::AlignLeft),
             kItemPadX);
    add_line_fields(pack, row, address, 6, fields).add(w.write_conn_params_btn, 5).end();
    return row;
}

QFrame* parameter_row(QWidget* parent, Rs485Widgets& w, const Rs485Actions& a) {
    QFrame* row = frame(parent);
    w.other_params_frame = row;
    QStringList names;
    for (const Register* reg : kParameterRegisters) names << QString::fromUtf8(reg->name.data(), reg->name.size());
    QComboBox* param = list(row, names, names.front(), 5, 20);
    w.param_var = TextVar(param);
    w.param_value_entry = entry(row, QString(), 12);
    w.param_value_var = TextVar(w.param_value_entry);
    w.param_send_btn = button(row, QStringLiteral("Отправить"), look::arial(9, true), look::kGreen, 10);
    w.param_get_btn = button(row, QStringLiteral("Получить"), look::arial(9, true), QStringLiteral("#3498db"), 10);
    w.param_send_btn->setEnabled(false);
    w.param_get_btn->setEnabled(false);
    wire(w.param_send_btn, a.send_parameter);
    wire(w.param_get_btn, a.get_parameter);
    w.param_result_label = label(row, QStringLiteral("Параметр: --"), look::arial(9), look::kTitleFg);
    w.param_result_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    Pack(row, Pack::Side::Left)
        .add(caption(row, QStringLiteral("Параметр:"), look::arial(9, true), 10), kItemPadX)
        .add(param, kItemPadX)
        .add(caption(row, QStringLiteral("Значение:"), look::arial(9, true), 8), kItemPadX)
        .add(w.param_value_entry, kItemPadX)
        .add(w.param_send_btn, kItemPadX)
        .add(w.param_get_btn, kItemPadX)
        .add(w.param_result_label, 10)
        .end();
    return row;
}

}  // namespace

QGroupBox* build_holding_panel(QWidget* parent, Rs485Widgets& w, const Rs485Actions& a) {
    QGroupBox* box = titled_frame(parent, QStringLiteral("Holding-регистры"));
    w.params_frame = box;
    panel_column(box).add(connection_row(box, w, a), kRowPadY).add(parameter_row(box, w, a), kRowPadY).end();
    return box;
}

QGroupBox* build_log_panel(QWidget* parent, Rs485Widgets& w, const Rs485Actions& a) {
    QGroupBox* box = titled_frame(parent, QStringLiteral("Лог сообщений"));
    w.log_frame = box;

    // Five lines asked for; on a short screen the log gives up height first,
    // down to four.
    auto* log = new LogView(5, 4, box);
    log->setFont(look::consolas(9));
    look::set_style_rules(log, QStringLiteral("QPlainTextEdit { color: #ecf0f1; background-color: #2c3e50; }"));
    log->setCaretColour(Qt::white);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log->setWordWrapMode(QTextOption::WrapAnywhere);
    // The log is never trimmed; an undo history of every appended line would
    // only grow with it.
    log->setUndoRedoEnabled(false);
    log->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    w.log_text = log;

    QFrame* row = frame(box);
    w.log_control_frame = row;
    QPushButton* clear = button(row, QStringLiteral("Очистить лог"), look::arial(8), QStringLiteral("#95a5a6"), 0);
    QPushButton* save = button(row, QStringLiteral("Сохранить лог"), look::arial(8), QStringLiteral("#34495e"), 0);
    clear->setObjectName(QStringLiteral("clear_log_btn"));
    save->setObjectName(QStringLiteral("save_log_btn"));
    wire(clear, a.clear_log);
    wire(save, a.save_log);
    Pack(row, Pack::Side::Left).add(clear, kItemPadX).add(save, kItemPadX).end();

    panel_column(box).add(log, 0, 0, {}, 1).add(row, kRowPadY).end();
    return box;
}

}  // namespace ttr::parts
