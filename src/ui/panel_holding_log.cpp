// Panels "Holding-регистры" (connection parameters and single parameters)
// and "Лог сообщений".
#include <QScrollBar>

#include "modbus/registers.h"
#include "ui/message_log.h"
#include "ui/panel_parts.h"
#include "ui/panels.h"
#include "ui/widgets.h"

namespace ttr::parts {
namespace {

using look::Pack;

// Builds the row and stores its widgets in `w`, through which the panel later reads and sets them.
// The fields are created in the order the row shows them, since Qt's default Tab order follows
// creation.
QFrame* connection_row(QWidget* parent, HoldingWidgets& w, const Rs485Actions& a) {
    QFrame* row = frame(parent);
    w.connection_params_frame = row;
    QLineEdit* address = entry(row, QStringLiteral("1"), 6);
    const LineFields fields = line_fields(row);
    w.conn_address_var = TextVar(address);
    w.conn_baud_var = TextVar(fields.baud);
    w.conn_parity_var = TextVar(fields.parity);
    w.conn_stopbits_var = TextVar(fields.stop);
    w.write_conn_params_btn = button(row, QStringLiteral("Записать"), look::arial(9, true), look::kGreen, 10);
    // Stays disabled until show_connected(true), as do the two parameter buttons; the input fields
    // can be edited before a connection exists.
    w.write_conn_params_btn->setEnabled(false);
    wire(w.write_conn_params_btn, a.write_connection_params);

    Pack pack(row, Pack::Side::Left);
    pack.add(caption(row, QStringLiteral("Параметры подключения:"), look::arial(9, true), 22, Qt::AlignLeft),
             kItemPadX);
    // add_line_fields hands back the same pack, so the button lands right after the stop bits and
    // end() closes the whole row. The 6 is the width of the address caption, not of the entry.
    add_line_fields(pack, row, address, 6, fields).add(w.write_conn_params_btn, 5).end();
    return row;
}

QFrame* parameter_row(QWidget* parent, HoldingWidgets& w, const Rs485Actions& a) {
    QFrame* row = frame(parent);
    w.other_params_frame = row;
    QStringList names;
    // The name is passed with its length, so it does not depend on a terminating zero.
    for (const Register* reg : kParameterRegisters) names << QString::fromUtf8(reg->name.data(), reg->name.size());
    // The first name is preselected; front() needs a non-empty list, so kParameterRegisters must
    // keep at least one register.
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
}  // namespace ttr::parts

namespace ttr {

using namespace parts;
using look::Pack;

HoldingPanel::HoldingPanel(QWidget* parent, const Rs485Actions& a) {
    QGroupBox* box = titled_frame(parent, QStringLiteral("Holding-регистры"));
    w_.params_frame = box;
    // The order of the add() calls is the order on screen: connection parameters above, single
    // parameter below. Each row builder fills its part of w_, so the accessors below work only
    // once both have run.
    panel_column(box).add(connection_row(box, w_, a), kRowPadY).add(parameter_row(box, w_, a), kRowPadY).end();
}

void HoldingPanel::show_connected(bool connected) const {
    parts::set_enabled({w_.param_send_btn, w_.param_get_btn, w_.write_conn_params_btn}, connected);
}

ManualRow HoldingPanel::line_settings_row() const {
    // Filled by position: address, baud rate, parity, stop bits. A change to the order of
    // ManualRow's fields has to be repeated here, whereas set_line_settings_row goes by name.
    return {w_.conn_address_var.get(), w_.conn_baud_var.get(), w_.conn_parity_var.get(), w_.conn_stopbits_var.get()};
}

// Can be const because it changes the widgets behind the handles, not the handles kept in w_.
void HoldingPanel::set_line_settings_row(const ManualRow& row) const {
    w_.conn_address_var.set(row.address);
    w_.conn_baud_var.set(row.baudrate);
    w_.conn_parity_var.set(row.parity);
    w_.conn_stopbits_var.set(row.stop_bits);
}

QString HoldingPanel::parameter_name() const { return w_.param_var.get(); }

QString HoldingPanel::parameter_value_text() const { return w_.param_value_var.get(); }

void HoldingPanel::show_parameter_result(const QString& text) const {
    if (w_.param_result_label) w_.param_result_label->setText(text);
}

LogPanel::LogPanel(QWidget* parent, const Rs485Actions& a) {
    // A reference, so that the assignments below reach the panel's own w_, which append() and
    // clear() use.
    LogWidgets& w = w_;
    QGroupBox* box = titled_frame(parent, QStringLiteral("Лог сообщений"));
    w.log_frame = box;

    // Five lines asked for; on a short screen the log gives up height first,
    // down to four.
    auto* log = new LogView(5, 4, box);
    log->setFont(look::consolas(9));
    look::set_style_rules(log, QStringLiteral("QPlainTextEdit { color: #ecf0f1; background-color: #2c3e50; }"));
    log->setCaretColour(Qt::white);
    // A bar that is always there keeps the text width constant; one appearing with the first
    // overflow would narrow the area and wrap every line again.
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaks inside words too: with the horizontal bar off, the end of a long run without spaces
    // could not be reached otherwise.
    log->setWordWrapMode(QTextOption::WrapAnywhere);
    // The log is never trimmed; an undo history of every appended line would
    // only grow with it.
    log->setUndoRedoEnabled(false);
    log->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    w.log_text = log;

    QFrame* row = parts::frame(box);
    w.log_control_frame = row;
    // Width 0 makes button() skip the fixed character width, so the button keeps its natural size.
    QPushButton* clear = button(row, QStringLiteral("Очистить лог"), look::arial(8), QStringLiteral("#95a5a6"), 0);
    QPushButton* save = button(row, QStringLiteral("Сохранить лог"), look::arial(8), QStringLiteral("#34495e"), 0);
    // The two buttons are not stored in the panel's widgets; the object names let other code find
    // them.
    clear->setObjectName(QStringLiteral("clear_log_btn"));
    save->setObjectName(QStringLiteral("save_log_btn"));
    // The click only runs the caller's action; the text goes away when clear() or
    // clear_log_content is called.
    wire(clear, a.clear_log);
    wire(save, a.save_log);
    Pack(row, Pack::Side::Left).add(clear, kItemPadX).add(save, kItemPadX).end();

    // Stretch 1 gives the log the panel's spare height, while the button row below keeps its own.
    panel_column(box).add(log, 0, 0, {}, 1).add(row, kRowPadY).end();
}

void LogPanel::append(const QString& entry) const { append_log_entry(w_.log_text, entry); }

void LogPanel::clear() const { clear_log_content(w_.log_text); }

// Members are initialised in the order the class declares them, whatever the order here. index_
// reads the widgets of all five panels, so it must be declared after them.
Rs485Panels::Rs485Panels(QWidget* content_frame, const Rs485Actions& actions, const QStringList& ports,
                         const QString& initial_port)
    : settings(content_frame, actions, ports, initial_port),
      values(content_frame),
      input(content_frame, actions),
      holding(content_frame, actions),
      log(content_frame, actions),
      content_frame_(content_frame),
      index_{settings.widgets(), values.widgets(), input.widgets(), holding.widgets(), log.widgets()} {
    Pack(content_frame, Pack::Side::Top)
        .add(settings.frame(), kPanelPadY)
        .add(values.frame(), kPanelPadY)
        .add(input.frame(), kPanelPadY)
        .add(holding.frame(), kPanelPadY)
        // The log panel takes all the height the others leave.
        .add(log.frame(), kPanelPadY, 0, {}, 1)
        .end();
}

// Takes the five panels out of the content frame but leaves the frame itself. This body runs
// before the members are destroyed, so frame() can still be asked for each panel.
Rs485Panels::~Rs485Panels() {
    for (QWidget* panel : std::initializer_list<QWidget*>{settings.frame(), values.frame(), input.frame(),
                                                          holding.frame(), log.frame()}) {
        delete panel;
    }
    // A widget accepts no second layout while it has one, so the old one must go before new panels
    // can be packed into the same frame.
    if (content_frame_) delete content_frame_->layout();
}

}  // namespace ttr
