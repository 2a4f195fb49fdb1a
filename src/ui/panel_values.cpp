// Panels "Текущие значения" (value labels) and "Input-регистры" (read
// buttons and the channel switch). Both are tables: one entry per pair.
#include <array>
#include <memory>

#include "modbus/registers.h"
#include "ui/panel_parts.h"

namespace ttr::parts {
namespace {

using look::Pack;
using LabelField = QPointer<QLabel> Rs485Widgets::*;
using ButtonField = QPointer<QPushButton> Rs485Widgets::*;
using FrameField = QPointer<QFrame> Rs485Widgets::*;
using ActionField = Rs485Actions::Action Rs485Actions::*;

struct ValuePair {
    int row;  // 0-based
    const Register* reg;
    LabelField field;
    const char* background;
};

const std::array<ValuePair, kLiveCount> kValuePairs = {{
    {0, &input_register(ireg::INT_TEMP), &Rs485Widgets::temp_value_label, "#e74c3c"},
    {0, &input_register(ireg::INT_TEMP_OFF), &Rs485Widgets::temp_protection_label, "#8e44ad"},
    {0, &input_register(ireg::VCC_MV), &Rs485Widgets::voltage_value_label, "#f39c12"},
    {1, &holding_register(hreg::INPUT), &Rs485Widgets::channel_status_label, "#95a5a6"},
    {1, &input_register(ireg::SYS_STATUS), &Rs485Widgets::internal_mask_label, "#16a085"},
    {1, &input_register(ireg::MB_ERROR_CNT), &Rs485Widgets::mb_errors_label, "#c0392b"},
    {2, &input_register(ireg::INT_TEMP_ON), &Rs485Widgets::lower_temp_label, "#2980b9"},
    {2, &input_register(ireg::FUNC_STATUS), &Rs485Widgets::power_mask_label, "#8e44ad"},
    {2, &input_register(ireg::MB_LAST_ERROR), &Rs485Widgets::last_error_label, "#e74c3c"},
    {3, &holding_register(hreg::NHWD_TIMEOUT_S), &Rs485Widgets::nhwd_timeout_label, "#34495e"},
    {3, &holding_register(hreg::NHWD_SAFE_STATE), &Rs485Widgets::nhwd_safe_state_label, "#9b59b6"},
    {3, &holding_register(hreg::DO_MODE), &Rs485Widgets::do_mode_label, "#e67e22"},
    {3, &holding_register(hreg::CMD), &Rs485Widgets::cmd_label, "#c0392b"},
}};
const std::array<FrameField, 4> kValueRows = {&Rs485Widgets::values_row1, &Rs485Widgets::values_row2,
                                              &Rs485Widgets::values_row3, &Rs485Widgets::values_row4};

// The read buttons in the order of the register map's read buttons, which
// gives each its register and text.
struct ReadButton {
    int row;
    ButtonField field;
    const char* background;
    ActionField action;
};

const std::array<ReadButton, kReadButtonCount> kReadButtons = {{
    {0, &Rs485Widgets::temp_btn, "#e74c3c", &Rs485Actions::read_temperature},
    {0, &Rs485Widgets::temp_protection_btn, "#8e44ad", &Rs485Actions::read_protection_temperature},
    {0, &Rs485Widgets::voltage_btn, "#f39c12", &Rs485Actions::read_voltage},
    {0, &Rs485Widgets::channel_status_btn, "#3498db", &Rs485Actions::read_channel_status},
    {1, &Rs485Widgets::internal_mask_btn, "#16a085", &Rs485Actions::read_internal_mask},
    {1, &Rs485Widgets::mb_errors_btn, "#c0392b", &Rs485Actions::read_mb_errors},
    {1, &Rs485Widgets::lower_temp_btn, "#2980b9", &Rs485Actions::read_lower_temp},
    {1, &Rs485Widgets::power_mask_btn, "#8e44ad", &Rs485Actions::read_power_mask},
    {2, &Rs485Widgets::last_error_btn, "#e74c3c", &Rs485Actions::read_last_error},
}};
const std::array<FrameField, 3> kControlRows = {&Rs485Widgets::control_row1, &Rs485Widgets::control_row2,
                                                &Rs485Widgets::control_row3};

QString text_of(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// "-- °C", "-- В", "--": the label before its first value.
QString initial_text(const Register& reg) {
    const std::string_view unit = reg.unit;
    return unit.empty() ? QStringLiteral("--") : QStringLiteral("-- ") + text_of(unit);
}

QLabel* value_label(QWidget* parent, const QString& text, const QString& background) {
    auto* l = new QLabel(text, parent);
    l->setFont(look::arial(9, true));
    l->setAlignment(Qt::AlignCenter);
    look::set_relief(l, look::Relief::Groove);
    look::set_foreground(l, look::kWhite);
    look::set_background(l, background);
    look::set_width_chars(l, 10);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);  // to copy a value
    return l;
}

// The channel switch: the caption centred above the button, with 400 px of
// space on each side of the caption and 500 px on each side of the button.
QFrame* channel_frame(QWidget* parent, Rs485Widgets& w, const Rs485Actions& a) {
    QFrame* f = frame(parent);
    w.channel_control_frame = f;
    QLabel* input =
        caption(f, text_of(channel_register().name) + QLatin1Char(':'), look::arial(9, true), 0, Qt::AlignLeft);
    look::set_foreground(input, look::kTitleFg);
    w.channel_button = button(f, kChannelButtonText, look::arial(9, true), kChannelButtonColour, 12);
    w.channel_button->setEnabled(false);
    wire(w.channel_button, a.toggle_channel);

    QFrame* caption_line = frame(f);
    Pack(caption_line, Pack::Side::Left).add(input, 400).end();
    QFrame* button_line = frame(f);
    Pack(button_line, Pack::Side::Left).add(w.channel_button, 500).end();
    // Both lines are as wide as their contents; the wider one (the button's)
    // sets the frame's width and the caption line is centred over it.
    caption_line->setFixedWidth(input->sizeHint().width() + 800);
    button_line->setFixedWidth(w.channel_button->maximumWidth() + 1000);
    Pack(f, Pack::Side::Top).add(caption_line, 0, 0, Qt::AlignHCenter).add(button_line, 0).end();
    return f;
}

}  // namespace

QGroupBox* build_values_panel(QWidget* parent, Rs485Widgets& w) {
    QGroupBox* box = titled_frame(parent, QStringLiteral("Текущие значения"));
    w.values_frame = box;
    w.values_title = label(box, kValuesTitleOff, look::arial(9), kValuesTitleOffColour);

    std::array<std::unique_ptr<Pack>, 4> rows;
    for (std::size_t i = 0; i < kValueRows.size(); ++i) {
        QFrame* row = frame(box);
        w.*kValueRows[i] = row;
        rows[i] = std::make_unique<Pack>(row, Pack::Side::Left);
    }
    for (const ValuePair& pair : kValuePairs) {
        QWidget* row = (w.*kValueRows[pair.row]).data();
        QLabel* value = value_label(row, initial_text(*pair.reg), QString::fromUtf8(pair.background));
        w.*pair.field = value;
        rows[pair.row]->add(caption(row, text_of(pair.reg->name) + QLatin1Char(':'), look::arial(9, true), 20), kItemPadX);
        rows[pair.row]->add(value, kItemPadX);
    }

    Pack column = panel_column(box);
    // The title keeps to the left edge with 5 px of space below it.
    column.add(w.values_title, 0, 0, Qt::AlignLeft).space(5);
    for (std::size_t i = 0; i < kValueRows.size(); ++i) {
        rows[i]->end();
        column.add((w.*kValueRows[i]).data(), kTightRowPadY);
    }
    column.end();
    return box;
}

QGroupBox* build_input_panel(QWidget* parent, Rs485Widgets& w, const Rs485Actions& a) {
    QGroupBox* box = titled_frame(parent, QStringLiteral("Input-регистры"));
    w.control_frame = box;
    std::array<std::unique_ptr<Pack>, 3> packs;
    for (std::size_t i = 0; i < kControlRows.size(); ++i) {
        QFrame* row = frame(box);
        w.*kControlRows[i] = row;
        packs[i] = std::make_unique<Pack>(row, Pack::Side::Left);
    }
    for (std::size_t i = 0; i < kReadButtons.size(); ++i) {
        const ReadButton& entry = kReadButtons[i];
        QWidget* row = (w.*kControlRows[entry.row]).data();
        QPushButton* b = button(row, text_of(kReadButtonRegisters[i]->caption), look::arial(9, true),
                                QString::fromUtf8(entry.background), 14);
        b->setEnabled(false);
        wire(b, a.*entry.action);
        w.*entry.field = b;
        packs[entry.row]->add(b, 3);
    }
    packs[2]->add(channel_frame((w.*kControlRows[2]).data(), w, a), 5);

    Pack column = panel_column(box);
    for (std::size_t i = 0; i < kControlRows.size(); ++i) {
        packs[i]->end();
        column.add((w.*kControlRows[i]).data(), kTightRowPadY);
    }
    column.end();
    return box;
}

}  // namespace ttr::parts

namespace ttr {

QPointer<QLabel> Rs485Widgets::*value_label_of(std::string_view register_name) {
    for (const parts::ValuePair& pair : parts::kValuePairs) {
        if (pair.reg->name == register_name) return pair.field;
    }
    return nullptr;
}

void show_no_values(Rs485Widgets& w) {
    for (const parts::ValuePair& pair : parts::kValuePairs) {
        if (QLabel* label = w.*pair.field) {
            label->setText(parts::initial_text(*pair.reg));
            look::set_background(label, QString::fromUtf8(pair.background));
        }
    }
}

}  // namespace ttr
