// The register table: names in any case, the pass's thirteen, and each
// value shown as the window shows it.
#include "device/catalog.h"

#include <gtest/gtest.h>

#include <set>

namespace ttr::device {
namespace {

// Lookup ignores case but needs the whole name: INT_TEM, one letter short, gives a null pointer,
// and so does the empty name, so a caller has to test the result before using it.
TEST(Catalog, NamesInAnyCaseUnknownNamesNot) {
    ASSERT_NE(find_register("int_temp"), nullptr);
    EXPECT_EQ(find_register("int_temp")->name, "INT_TEMP");
    EXPECT_EQ(find_register("Input")->table, Table::Holding);
    // Modbus reads holding registers with function 3 and input registers with function 4, so the
    // table a register is in decides the request.
    EXPECT_EQ(find_register("Input")->read_function(), 3);
    EXPECT_EQ(find_register("VCC_MV")->read_function(), 4);
    EXPECT_EQ(find_register("INT_TEM"), nullptr);
    EXPECT_EQ(find_register(""), nullptr);
    EXPECT_NE(unknown_register_message("X").find("FUNC_STATUS"), std::string::npos);

    std::set<std::string_view> names;
    for (const Register& reg : all_registers()) names.insert(reg.name);
    EXPECT_EQ(names.size(), 22u);
    EXPECT_EQ(all_registers()[8].name, "INPUT");
    EXPECT_EQ(all_registers()[8].number, 8);
    // A position in the list is not a register number: INPUT has 8 for both, but the entry at
    // position 21 is number 12.
    EXPECT_EQ(all_registers()[21].name, "FUNC_STATUS");
    EXPECT_EQ(all_registers()[21].number, 12);
}

TEST(Catalog, TheThirteenOfAPassInItsOrder) {
    std::vector<std::string_view> names;
    for (const Register* reg : pass_registers()) names.push_back(reg->name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"INT_TEMP", "VCC_MV", "INPUT", "INT_TEMP_OFF", "SYS_STATUS",
                                                    "MB_ERROR_CNT", "INT_TEMP_ON", "FUNC_STATUS", "MB_LAST_ERROR",
                                                    "NHWD_TIMEOUT_S", "NHWD_SAFE_STATE", "DO_MODE", "CMD"}));
    std::vector<std::string_view> parameters;
    for (const Register& reg : all_registers()) {
        if (is_parameter(reg)) parameters.push_back(reg.name);
    }
    EXPECT_EQ(parameters, (std::vector<std::string_view>{"NHWD_TIMEOUT_S", "NHWD_SAFE_STATE", "DO_MODE", "CMD"}));
}

TEST(Catalog, ValuesReadAndShownAsTheWindowShowsThem) {
    // A raw register is 16 bits. The temperatures read it as signed, 0xFFF6 being 65526 - 65536 =
    // -10, while VCC_MV keeps 65526. Millivolts are shown divided by 1000 with at most two
    // decimals, 12345 giving 12.35 and 12000 giving 12.0. UART_BAUD counts in hundreds, so 1152 is
    // 115200, and a parity code without a name keeps its number in the text.
    const struct {
        const char* name;
        int raw;
        int value;
        const char* text;
    } cases[] = {
        {"INT_TEMP", 25, 25, "25 °C"},
        {"INT_TEMP_ON", 0xFFF6, -10, "-10 °C"},
        {"INT_TEMP_OFF", 0x8000, -32768, "-32768 °C"},
        {"VCC_MV", 12000, 12000, "12.0 В"},
        {"VCC_MV", 12345, 12345, "12.35 В"},
        {"VCC_MV", 0xFFF6, 65526, "65.53 В"},
        {"SYS_STATUS", 17, 17, "1+bit[04]"},
        {"FUNC_STATUS", 16, 16, "bit[04]"},
        {"INPUT", 1, 1, "ОТКРЫТ"},
        {"INPUT", 2, 2, "ЗАКРЫТ"},
        {"UART_PARITY", 1, 1, "Четность"},
        {"UART_PARITY", 3, 3, "Неизвестно (3)"},
        {"UART_STOP_BITS", 2, 2, "2"},
        {"UART_BAUD", 1152, 1152, "115200 бод"},
        {"MAX_RESP_DELAY_MS", 5, 5, "5 мс"},
        {"MB_ERROR_CNT", 65535, 65535, "65535"},
    };
    for (const auto& c : cases) {
        const Register& reg = *find_register(c.name);
        EXPECT_EQ(value_of(reg, c.raw), c.value) << c.name << " " << c.raw;
        EXPECT_EQ(text_of(reg, c.raw), c.text) << c.name << " " << c.raw;
    }
}

}  // namespace
}  // namespace ttr::device
