// Panels "Текущие значения" (value labels) and "Input-регистры" (read
// buttons and the channel switch), built from the register map: a label for
// every live value in its `value_place`, a button for every `button`, each
// with its caption and colour.
#include <algorithm>
#include <array>
#include <vector>

#include "modbus/register_text.h"
#include "modbus/registers.h"
#include "ui/panel_parts.h"

namespace ttr::parts {
namespace {

using look::Pack;
using LabelField = QPointer<QLabel> Rs485Widgets::*;
using ButtonField = QPointer<QPushButton> Rs485Widgets::*;
using FrameField = QPointer<QFrame> Rs485Widgets::*;

// The fields under which the rest of the program and its tests find the
// labels and buttons of these registers; the panels are built from the
// register map, and a register without a field here is found through
// Rs485Widgets::value_labels / read_buttons alone.
struct NamedWidgets {
    const Register* reg;
    LabelField label;
    ButtonField button;
};
const std::array<NamedWidgets, 13> kNamed = {{
    {&input_register(ireg::INT_TEMP), &Rs485Widgets::temp_value_label, &Rs485Widgets::temp_btn},
    {&input_register(ireg::INT_TEMP_OFF), &Rs485Widgets::temp_protection_label, &Rs485Widgets::temp_protection_btn},
    {&input_register(ireg::VCC_MV), &Rs485Widgets::voltage_value_label, &Rs485Widgets::voltage_btn},
    {&holding_register(hreg::INPUT), &Rs485Widgets::channel_status_label, &Rs485Widgets::channel_status_btn},
    {&input_register(ireg::SYS_STATUS), &Rs485Widgets::internal_mask_label, &Rs485Widgets::internal_mask_btn},
    {&input_register(ireg::MB_ERROR_CNT), &Rs485Widgets::mb_errors_label, &Rs485Widgets::mb_errors_btn},
    {&input_register(ireg::INT_TEMP_ON), &Rs485Widgets::lower_temp_label, &Rs485Widgets::lower_temp_btn},
    {&input_register(ireg::FUNC_STATUS), &Rs485Widgets::power_mask_label, &Rs485Widgets::power_mask_btn},
    {&input_register(ireg::MB_LAST_ERROR), &Rs485Widgets::last_error_label, &Rs485Widgets::last_error_btn},
    {&holding_register(hreg::NHWD_TIMEOUT_S), &Rs485Widgets::nhwd_timeout_label, nullptr},
    {&holding_register(hreg::NHWD_SAFE_STATE), &Rs485Widgets::nhwd_safe_state_label, nullptr},
    {&holding_register(hreg::DO_MODE), &Rs485Widgets::do_mode_label, nullptr},
    {&holding_register(hreg::CMD), &Rs485Widgets::cmd_label, nullptr},
}};
const NamedWidgets* named(const Register& reg) {
    for (const NamedWidgets& n : kNamed) {
        if (n.reg == &reg) return &n;
    }
    return nullptr;
}

// The value labels' rows hold 3, 3, 3 and 4 labels, and further rows 4 each;
// the read buttons' rows 4 buttons each, the last one then the channel switch.
constexpr std::array<std::size_t, 4> kValueRowLengths = {3, 3, 3, 4};
constexpr std::size_t kButtonRowLength = 4;

const std::array<FrameField, 4> kValueRowFields = {&Rs485Widgets::values_row1, &Rs485Widgets::values_row2,
                                                   &Rs485Widgets::values_row3, &Rs485Widgets::values_row4};
const std::array<FrameField, 3> kControlRowFields = {&Rs485Widgets::control_row1, &Rs485Widgets::control_row2,
                                                     &Rs485Widgets::control_row3};

QString text_of(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A value label's own background; the channel's is the switch's neutral grey.
QString value_background(const Register& reg) {
    return reg.shown == Shown::Channel ? kChannelButtonColour : text_of(reg.colour);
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
    // Red while the channel is open ("Выключить"), green while closed.
    look::allow_colours(w.channel_button, {}, {look::kRed, look::kGreen});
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

std::vector<std::size_t> value_row_lengths(std::size_t labels) {
    std::vector<std::size_t> rows;
    for (std::size_t placed = 0; placed < labels;) {
        const std::size_t room = kValueRowLengths[std::min(rows.size(), kValueRowLengths.size() - 1)];
        const std::size_t n = std::min(labels - placed, room);
        rows.push_back(n);
        placed += n;
    }
    return rows;
}

std::vector<std::size_t> button_row_lengths(std::size_t buttons) {
    std::vector<std::size_t> rows;
    std::size_t placed = 0;
    do {
        const std::size_t n = std::min(buttons - placed, kButtonRowLength);
        rows.push_back(n);
        placed += n;
    } while (placed < buttons);
    return rows;
}

}  // namespace

QGroupBox* build_values_panel(QWidget* parent, Rs485Widgets& w) {
    QGroupBox* box = titled_frame(parent, QStringLiteral("Текущие значения"));
    w.values_frame = box;
    w.values_title = label(box, kValuesTitleOff, look::arial(9), kValuesTitleOffColour);
    look::allow_colours(w.values_title, {look::kGreen}, {});  // while polling

    Pack column = panel_column(box);
    // The title keeps to the left edge with 5 px of space below it.
    column.add(w.values_title, 0, 0, Qt::AlignLeft).space(5);
    std::size_t next = 0;
    for (const std::size_t length : value_row_lengths(kValueLabelRegisters.size())) {
        QFrame* row = frame(box);
        if (w.value_rows.size() < kValueRowFields.size()) w.*kValueRowFields[w.value_rows.size()] = row;
        w.value_rows.emplace_back(row);
        Pack pack(row, Pack::Side::Left);
        for (std::size_t i = 0; i < length; ++i, ++next) {
            const Register& reg = *kValueLabelRegisters[next];
            // The channel's label starts in the switch's neutral grey until a
            // read says open (green) or closed (red).
            const QString background = value_background(reg);
            QLabel* value = value_label(row, text_of(blank_text(reg)), background);
            if (reg.shown == Shown::Channel) look::allow_colours(value, {}, {look::kGreen, look::kRed});
            w.value_labels.push_back({&reg, value});
            if (const NamedWidgets* n = named(reg)) w.*(n->label) = value;
            pack.add(caption(row, text_of(reg.name) + QLatin1Char(':'), look::arial(9, true), 20), kItemPadX);
            pack.add(value, kItemPadX);
        }
        pack.end();
        column.add(row, kTightRowPadY);
    }
    column.end();
    return box;
}

QGroupBox* build_input_panel(QWidget* parent, Rs485Widgets& w, const Rs485Actions& a) {
    QGroupBox* box = titled_frame(parent, QStringLiteral("Input-регистры"));
    w.control_frame = box;
    Pack column = panel_column(box);
    const std::vector<std::size_t> lengths = button_row_lengths(kReadButtonRegisters.size());
    std::size_t next = 0;
    for (std::size_t r = 0; r < lengths.size(); ++r) {
        QFrame* row = frame(box);
        if (r < kControlRowFields.size()) w.*kControlRowFields[r] = row;
        Pack pack(row, Pack::Side::Left);
        for (std::size_t i = 0; i < lengths[r]; ++i, ++next) {
            const Register& reg = *kReadButtonRegisters[next];
            QPushButton* b = button(row, text_of(reg.caption), look::arial(9, true), text_of(reg.colour), 14);
            b->setEnabled(false);
            QObject::connect(b, &QPushButton::clicked, b, [read = a.read_register, &reg] {
                if (read) read(reg);
            });
            w.read_buttons.push_back({&reg, b});
            if (const NamedWidgets* n = named(reg); n && n->button) w.*(n->button) = b;
            pack.add(b, 3);
        }
        if (r + 1 == lengths.size()) pack.add(channel_frame(row, w, a), 5);
        pack.end();
        column.add(row, kTightRowPadY);
    }
    column.end();
    return box;
}

}  // namespace ttr::parts

namespace ttr {

QLabel* Rs485Widgets::value_label(std::string_view register_name) const {
    for (const auto& [reg, label] : value_labels) {
        if (reg->name == register_name) return label;
    }
    return nullptr;
}

QPushButton* Rs485Widgets::read_button(std::string_view register_name) const {
    for (const auto& [reg, button] : read_buttons) {
        if (reg->name == register_name) return button;
    }
    return nullptr;
}

void show_no_values(Rs485Widgets& w) {
    for (const auto& [reg, label] : w.value_labels) {
        if (!label) continue;
        label->setText(parts::text_of(blank_text(*reg)));
        look::set_background(label, parts::value_background(*reg));
    }
}

}  // namespace ttr
