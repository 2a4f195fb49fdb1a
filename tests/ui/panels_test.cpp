// "Текущие значения" and "Input-регистры" are built from the register map:
// a label for every live value and a button for every read button, each
// with its caption, colour and place, none missing and none extra, and the
// fields that the rest of the program names pointing at them.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <set>

#include "modbus/register_text.h"
#include "modbus/registers.h"
#include "qt_test_app.h"
#include "ui/look.h"
#include "ui/panels.h"

namespace ttr {
namespace {

// The register map gives its texts as UTF-8 string views. The size is passed along because a view
// need not end in a null character.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The widgets of a row frame in the order its layout holds them.
template <class W>
std::vector<W*> in_row(const QWidget* row) {
    // Items of another kind are skipped, as are spacers and nested layouts, whose widget() is
    // null. A row without a layout gives an empty list, which the callers' size checks report.
    std::vector<W*> found;
    const QLayout* layout = row->layout();
    for (int i = 0; layout && i < layout->count(); ++i) {
        if (auto* w = qobject_cast<W*>(layout->itemAt(i)->widget())) found.push_back(w);
    }
    return found;
}

// Builds the panels into a bare widget and keeps their widget list in w. The read action stores
// the address of the register it was called with, so the tests compare identity, not just names.
// content is declared before panels and is thus destroyed after them.
class Panels : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensure_qt_application();
        Rs485Actions actions;
        actions.read_register = [this](const Register& reg) { read.push_back(&reg); };
        panels = std::make_unique<Rs485Panels>(&content, actions, QStringList{}, QStringLiteral("COM1"));
        w = panels->widgets();
    }
    QWidget content;
    std::unique_ptr<Rs485Panels> panels;
    Rs485Widgets w;
    std::vector<const Register*> read;
};

TEST_F(Panels, EveryLiveValueHasItsLabelWithItsCaptionColourAndPlace) {
    ASSERT_EQ(w.value_labels.size(), static_cast<std::size_t>(kLiveCount));
    // Collects the registers seen, to be checked against the live ones after the loop.
    std::set<const Register*> shown;
    for (std::size_t i = 0; i < w.value_labels.size(); ++i) {
        const auto& [reg, label] = w.value_labels[i];
        ASSERT_NE(reg, nullptr) << i;
        ASSERT_TRUE(label) << reg->name;
        EXPECT_TRUE(reg->live()) << reg->name;
        EXPECT_EQ(reg, kValueLabelRegisters[i]);
        shown.insert(reg);
        EXPECT_EQ(label->text(), text(blank_text(*reg)));
        // Registers shown as a channel take the channel button's colour here; the others take
        // their own from the map.
        EXPECT_EQ(look::background(label),
                  reg->shown == Shown::Channel ? kChannelButtonColour : text(reg->colour))
            << reg->name;
        EXPECT_EQ(w.value_label(reg->name), label.data());
    }
    // The number of labels was fixed to kLiveCount above. A register that had two labels would
    // leave another without one, and that is found here.
    for (const Register* reg : kLiveRegisters) EXPECT_EQ(shown.count(reg), 1u) << reg->name;

    // Row by row as the window has them: 3, 3, 3 and 4, each label after
    // its caption "NAME:".
    ASSERT_EQ(w.value_rows.size(), 4u);
    const std::size_t lengths[] = {3, 3, 3, 4};
    // Runs on across the rows, so the first label of the second row is number 3. Together the rows
    // hold 13.
    std::size_t next = 0;
    for (std::size_t r = 0; r < w.value_rows.size(); ++r) {
        const std::vector<QLabel*> labels = in_row<QLabel>(w.value_rows[r]);
        // Two labels per value: the caption at the even place, the value right behind it.
        ASSERT_EQ(labels.size(), 2 * lengths[r]) << r;
        for (std::size_t i = 0; i < lengths[r]; ++i, ++next) {
            EXPECT_EQ(labels[2 * i]->text(), text(kValueLabelRegisters[next]->name) + QLatin1Char(':'));
            EXPECT_EQ(labels[2 * i + 1], w.value_labels[next].widget.data());
        }
    }
    EXPECT_EQ(w.values_row1, w.value_rows[0]);
    EXPECT_EQ(w.values_row4, w.value_rows[3]);
    EXPECT_EQ(w.temp_value_label, w.value_label("INT_TEMP"));
    EXPECT_EQ(w.channel_status_label, w.value_label("INPUT"));
    EXPECT_EQ(w.cmd_label, w.value_label("CMD"));
    // A register without a live value label gives null, not some other label.
    EXPECT_EQ(w.value_label("MB_ADDR"), nullptr);
    EXPECT_EQ(w.temp_value_label->text(), QStringLiteral("-- °C"));
    EXPECT_EQ(w.voltage_value_label->text(), QStringLiteral("-- В"));
    EXPECT_EQ(w.cmd_label->text(), QStringLiteral("--"));
}

TEST_F(Panels, EveryReadButtonHasItsCaptionColourAndReadsItsRegister) {
    ASSERT_EQ(w.read_buttons.size(), static_cast<std::size_t>(kReadButtonCount));
    for (std::size_t i = 0; i < w.read_buttons.size(); ++i) {
        const auto& [reg, button] = w.read_buttons[i];
        ASSERT_EQ(reg, kReadButtonRegisters[i]) << i;
        ASSERT_TRUE(button) << reg->name;
        EXPECT_EQ(button->text(), text(reg->caption));
        EXPECT_EQ(look::background(button), text(reg->colour)) << reg->name;
        EXPECT_FALSE(button->isEnabled());
        // The buttons start disabled, and click() on a disabled button does nothing, so the button
        // is enabled first.
        button->setEnabled(true);
        button->click();
        // Exactly one read per click: after button i there are i + 1 entries, and the last must be
        // this button's register.
        ASSERT_EQ(read.size(), i + 1);
        EXPECT_EQ(read.back(), reg);
    }
    // Four to a row; the last row then holds the channel switch.
    const QFrame* rows[] = {w.control_row1, w.control_row2, w.control_row3};
    const std::size_t lengths[] = {4, 4, 1};
    // Runs on across the rows: the first takes buttons 0 to 3, the second 4 to 7, the third button
    // 8.
    std::size_t next = 0;
    for (std::size_t r = 0; r < 3; ++r) {
        ASSERT_TRUE(rows[r]);
        const std::vector<QPushButton*> buttons = in_row<QPushButton>(rows[r]);
        ASSERT_EQ(buttons.size(), lengths[r]) << r;
        for (QPushButton* b : buttons) EXPECT_EQ(b, w.read_buttons[next++].widget.data());
    }
    ASSERT_TRUE(w.channel_control_frame);
    // The channel switch sits in the third row too, but it is no push button, so in_row passed
    // over it and counted one.
    EXPECT_EQ(w.channel_control_frame->parentWidget(), w.control_row3.data());
    EXPECT_EQ(w.temp_btn, w.read_button("INT_TEMP"));
    EXPECT_EQ(w.channel_status_btn->text(), QStringLiteral("Статус INPUT"));
    EXPECT_EQ(w.last_error_btn, w.read_button("MB_LAST_ERROR"));
    // CMD has a value label but no read button, so the lookup gives null.
    EXPECT_EQ(w.read_button("CMD"), nullptr);
}

}  // namespace
}  // namespace ttr
