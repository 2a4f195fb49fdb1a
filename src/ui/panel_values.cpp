// Panels "Текущие значения" (value labels) and "Input-регистры" (read
// buttons and the channel switch), built from the register map: a label for
// every live value in its `value_place`, a button for every `button`, each
// with its caption and colour.
#include <QGraphicsColorizeEffect>
#include <algorithm>
#include <array>
#include <vector>

#include "modbus/register_text.h"
#include "modbus/registers.h"
#include "ui/panel_parts.h"
#include "ui/panels.h"

namespace ttr::parts {
namespace {

using look::Pack;
using LabelField = QPointer<QLabel> ValuesWidgets::*;
using ButtonField = QPointer<QPushButton> InputWidgets::*;

// The fields under which the rest of the program and its tests find the
// labels and buttons of these registers; the panels are built from the
// register map, and a register without a field here is found through
// ValuesWidgets::value_labels / InputWidgets::read_buttons alone.
struct NamedWidgets {
    const Register* reg;
    LabelField label;
    ButtonField button;
};
const std::array<NamedWidgets, 13> kNamed = {{
    {&input_register(ireg::INT_TEMP), &ValuesWidgets::temp_value_label, &InputWidgets::temp_btn},
    {&input_register(ireg::INT_TEMP_OFF), &ValuesWidgets::temp_protection_label, &InputWidgets::temp_protection_btn},
    {&input_register(ireg::VCC_MV), &ValuesWidgets::voltage_value_label, &InputWidgets::voltage_btn},
    {&holding_register(hreg::INPUT), &ValuesWidgets::channel_status_label, &InputWidgets::channel_status_btn},
    {&input_register(ireg::SYS_STATUS), &ValuesWidgets::internal_mask_label, &InputWidgets::internal_mask_btn},
    {&input_register(ireg::MB_ERROR_CNT), &ValuesWidgets::mb_errors_label, &InputWidgets::mb_errors_btn},
    {&input_register(ireg::INT_TEMP_ON), &ValuesWidgets::lower_temp_label, &InputWidgets::lower_temp_btn},
    {&input_register(ireg::FUNC_STATUS), &ValuesWidgets::power_mask_label, &InputWidgets::power_mask_btn},
    {&input_register(ireg::MB_LAST_ERROR), &ValuesWidgets::last_error_label, &InputWidgets::last_error_btn},
    {&holding_register(hreg::NHWD_TIMEOUT_S), &ValuesWidgets::nhwd_timeout_label, nullptr},
    {&holding_register(hreg::NHWD_SAFE_STATE), &ValuesWidgets::nhwd_safe_state_label, nullptr},
    {&holding_register(hreg::DO_MODE), &ValuesWidgets::do_mode_label, nullptr},
    {&holding_register(hreg::CMD), &ValuesWidgets::cmd_label, nullptr},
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

const std::array<QPointer<QFrame> ValuesWidgets::*, 4> kValueRowFields = {
    &ValuesWidgets::values_row1, &ValuesWidgets::values_row2, &ValuesWidgets::values_row3,
    &ValuesWidgets::values_row4};
const std::array<QPointer<QFrame> InputWidgets::*, 3> kControlRowFields = {
    &InputWidgets::control_row1, &InputWidgets::control_row2, &InputWidgets::control_row3};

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
QFrame* channel_frame(QWidget* parent, InputWidgets& w, const Rs485Actions& a) {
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

constexpr const char* kStaleEffect = "ttrStaleValue";

}  // namespace
}  // namespace ttr::parts

namespace ttr {

using namespace parts;
using look::Pack;

ValuesPanel::ValuesPanel(QWidget* parent) {
    ValuesWidgets& w = w_;
    QGroupBox* box = titled_frame(parent, QStringLiteral("Текущие значения"));
    w.values_frame = box;
    w.values_title = label(box, kValuesTitleOff, look::arial(9), kValuesTitleOffColour);
    look::allow_colours(w.values_title, {look::kGreen}, {});  // while polling

    Pack column = panel_column(box);
    // The title keeps to the left edge with 5 px of space below it.
    column.add(w.values_title, 0, 0, Qt::AlignLeft).space(5);
    std::size_t next = 0;
    for (const std::size_t length : value_row_lengths(kValueLabelRegisters.size())) {
        QFrame* row = parts::frame(box);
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
}

InputPanel::InputPanel(QWidget* parent, const Rs485Actions& a) {
    InputWidgets& w = w_;
    QGroupBox* box = titled_frame(parent, QStringLiteral("Input-регистры"));
    w.control_frame = box;
    Pack column = panel_column(box);
    const std::vector<std::size_t> lengths = button_row_lengths(kReadButtonRegisters.size());
    std::size_t next = 0;
    for (std::size_t r = 0; r < lengths.size(); ++r) {
        QFrame* row = parts::frame(box);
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
}

QLabel* ValuesWidgets::value_label(std::string_view register_name) const {
    for (const auto& [reg, label] : value_labels) {
        if (reg->name == register_name) return label;
    }
    return nullptr;
}

QPushButton* InputWidgets::read_button(std::string_view register_name) const {
    for (const auto& [reg, button] : read_buttons) {
        if (reg->name == register_name) return button;
    }
    return nullptr;
}

void ValuesPanel::show_register_text(std::string_view name, const QString& text) const {
    if (QLabel* label = w_.value_label(name)) label->setText(text);
}

QString ValuesPanel::register_text(const Register& reg) const {
    const QLabel* label = w_.value_label(reg.name);
    return label ? label->text() : QString();
}

void ValuesPanel::show_channel(bool open) const {
    if (QLabel* label = w_.channel_status_label) {
        label->setText(QString::fromStdString(text_of(channel_register(), open ? 1 : 0)));
        look::set_background(label, QLatin1String(open ? look::kGreen : look::kRed));
    }
}

void ValuesPanel::show_polling_title(const QString& text) const {
    if (w_.values_title) w_.values_title->setText(text);
    look::set_foreground(w_.values_title, look::kGreen);
}

void ValuesPanel::show_polling_off_title() const {
    if (w_.values_title) w_.values_title->setText(kValuesTitleOff);
    look::set_foreground(w_.values_title, kValuesTitleOffColour);
}

void ValuesPanel::show_no_values() const {
    for (const auto& [reg, label] : w_.value_labels) {
        if (!label) continue;
        label->setText(parts::text_of(blank_text(*reg)));
        look::set_background(label, parts::value_background(*reg));
    }
}

// Greyed whatever its colours (the channel's change with its state), and
// back to them by removing the effect: the label's style stays its own.
void ValuesPanel::show_stale(const Register& reg, bool stale, const QString& tooltip) const {
    QLabel* label = w_.value_label(reg.name);
    if (!label) return;
    if (!stale) {
        if (shown_stale(label)) label->setGraphicsEffect(nullptr);
    } else if (!shown_stale(label)) {
        auto* effect = new QGraphicsColorizeEffect(label);
        effect->setObjectName(QLatin1String(kStaleEffect));
        effect->setColor(Qt::black);  // plain grey: the white text stays legible
        effect->setStrength(1.0);
        label->setGraphicsEffect(effect);
    }
    label->setToolTip(tooltip);
}

bool ValuesPanel::shown_stale(const QLabel* label) {
    return label && label->graphicsEffect() &&
           label->graphicsEffect()->objectName() == QLatin1String(kStaleEffect);
}

void InputPanel::show_connected(bool connected) const {
    for (const auto& read : w_.read_buttons) {
        if (read.widget) read.widget->setEnabled(connected);
    }
    parts::set_enabled({w_.channel_button}, connected);
    if (connected || !w_.channel_button) return;
    w_.channel_button->setText(kChannelButtonText);
    look::set_background(w_.channel_button, kChannelButtonColour);
}

void InputPanel::show_channel(bool open) const {
    if (QPushButton* button = w_.channel_button) {
        button->setText(open ? kChannelSwitchOff : kChannelSwitchOn);
        look::set_background(button, QLatin1String(open ? look::kRed : look::kGreen));
    }
}

std::optional<bool> InputPanel::channel_shown_open() const {
    const QString text = w_.channel_button ? w_.channel_button->text() : QString();
    if (text == kChannelButtonText) return std::nullopt;
    return text == kChannelSwitchOff;
}

void InputPanel::enable_channel_switch(bool enabled) const { parts::set_enabled({w_.channel_button}, enabled); }

}  // namespace ttr
