/*
 * Checks the register map at compile time, looks registers up by number or name, and converts
 * between codes and their texts. The static_asserts guard the map's order, its display places and
 * its log texts, so an inconsistent edit to the map stops the build rather than showing up at run
 * time. The lookups scan kRegisters or index it by number, and report a miss with an empty view,
 * nullptr or nullopt.
 */
#include "modbus/registers.h"

#include <algorithm>
#include <cctype>

namespace ttr {

namespace {

// Table::Holding registers precede Table::Input ones: a number indexes each half.
constexpr bool map_is_in_order() {
    // Index hreg::kCount is the first of the second half, so it must be non-writable and have
    // number 0. Inserting a register mid-table means renumbering those after it in that half.
    for (std::size_t i = 0; i < kRegisters.size(); ++i) {
        const bool holding = i < hreg::kCount;
        const int number = holding ? static_cast<int>(i) : static_cast<int>(i) - hreg::kCount;
        if (kRegisters[i].writable() != holding || kRegisters[i].number != number) return false;
    }
    return true;
}
static_assert(map_is_in_order());

// Every place 1..N is held by exactly one register. Counted on the map, not
// by comparing the tables' pointers, which a sanitizer's build cannot do in
// a constant expression.
template <int Register::*Place>
constexpr bool places_filled(int n) {
    // Only places 1 to n are examined; a register holding 0 or n + 1 goes unnoticed. That is why
    // the value_place assertion also counts the places above zero.
    for (int place = 1; place <= n; ++place) {
        int holders = 0;
        for (const Register& reg : kRegisters) holders += reg.*Place == place ? 1 : 0;
        if (holders != 1) return false;
    }
    return true;
}

static_assert(places_filled<&Register::pass_place>(kLiveCount),
              "the live values take the places 1 to N of a polling pass, one each");
static_assert(places_filled<&Register::value_place>(kLiveCount) &&
                  detail::count_where([](const Register& reg) { return reg.value_place > 0; }) == kLiveCount &&
                  detail::count_where([](const Register& reg) { return reg.live() != (reg.value_place > 0); }) == 0,
              "every live value, and only a live value, has one of the labels 1 to N of \"Текущие значения\"");
static_assert(places_filled<&Register::button>(kReadButtonCount),
              "the read buttons take the places 1 to N, one each");
// Seven characters are the '#' and six more; those six are not examined here.
static_assert(detail::count_where([](const Register& reg) {
                  return (reg.live() || reg.button > 0) && (reg.colour.size() != 7 || reg.colour[0] != '#');
              }) == 0,
              "a value label and a read button have their colour, \"#rrggbb\"");
static_assert(detail::count_where([](const Register& reg) {
                  // A quiet live register may leave its log lines empty, unless it also has a read
                  // button.
                  const bool logged = reg.button > 0 || (reg.live() && !reg.quiet);
                  return (reg.button > 0 && reg.caption.empty()) ||
                         (logged && (reg.lines.request.empty() || reg.lines.value.empty() ||
                                     reg.lines.no_reply.empty() || reg.lines.failure.empty()));
              }) == 0,
              "a read button has its caption, and every read that logs has its log lines");
// parameter_register goes by the flag and parameter_names by the table, so the two must agree in
// number.
static_assert(detail::count_where([](const Register& reg) { return reg.parameter; }) ==
              static_cast<int>(kParameterRegisters.size()));

// Sizes are compared first because this form of std::equal takes no end for `b` and would read
// past a shorter one. The casts matter too: std::toupper is undefined for negative char values
// other than EOF.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

// The range test comes before the lookup, so any int may be passed; an empty view means there is
// no such register.
std::string_view holding_register_name(int number) {
    return number >= 0 && number < hreg::kCount ? holding_register(number).name : std::string_view{};
}
std::string_view input_register_name(int number) {
    return number >= 0 && number < ireg::kCount ? input_register(number).name : std::string_view{};
}

// Ignores letter case and returns the first match in map order. The pointer refers into
// kRegisters, so the caller must not free it.
const Register* find_register(std::string_view name) {
    for (const Register& reg : kRegisters) {
        if (same_name(reg.name, name)) return &reg;
    }
    return nullptr;
}

// Unlike find_register, this needs the exact letter case and skips registers not flagged as
// parameters.
std::optional<int> parameter_register(std::string_view name) {
    for (const Register& reg : kRegisters) {
        if (reg.parameter && reg.name == name) return reg.number;
    }
    return std::nullopt;
}

std::string parameter_names(std::string_view last) {
    std::string names;
    for (std::size_t i = 0; i < kParameterRegisters.size(); ++i) {
        // `last` replaces the comma before the final name and must bring its own spaces: with " or
        // ", three names read "A, B or C" and two read "A or B". A single name gets no separator.
        if (i > 0) names += i + 1 == kParameterRegisters.size() ? last : std::string_view(", ");
        names += kParameterRegisters[i]->name;
    }
    return names;
}

// Other masks are printed in decimal: 0x0011 gives "17" here, but "1+bit[04]" in
// format_internal_mask.
std::string format_power_mask(int value) {
    switch (value) {
    case 0x0000: return "0";
    case 0x0010: return "bit[04]";
    case 0x0001: return "bit[00]";
    default: return std::to_string(value);
    }
}

// With bit 4 set, the low bits 0 to 3 are written as a number before it: 0x0012 is "2+bit[04]".
// Values outside the list stay decimal, so 0x0014 gives "20".
std::string format_internal_mask(int value) {
    switch (value) {
    case 0x0000: return "0";
    case 0x0010: return "0+bit[04]";
    case 0x0011: return "1+bit[04]";
    case 0x0012: return "2+bit[04]";
    case 0x0013: return "3+bit[04]";
    default: return std::to_string(value);
    }
}

// Inverse of the Baud display form, exact only for multiples of 100: 9600 gives 96, while 1250
// gives 12 and reads back as 1200.
int baud_code(long long baudrate) { return static_cast<int>(baudrate / 100); }

// Any other text gives 0, the code shown as "Нет". An "Неизвестно (7)" text therefore does not
// convert back to 7.
int parity_code_from_text(std::string_view text) {
    if (text == "Четность") return 1;
    if (text == "Нечетность") return 2;
    return 0;
}

// Everything except exactly "2" counts as one stop bit, including empty text.
int stop_bits_code_from_text(std::string_view text) { return text == "2" ? 2 : 1; }

std::string parity_text_from_code(int code) {
    switch (code) {
    case 0: return "Нет";
    case 1: return "Четность";
    case 2: return "Нечетность";
    // Keeps the unexpected code visible instead of passing it off as a known setting.
    default: return "Неизвестно (" + std::to_string(code) + ")";
    }
}

std::string stop_bits_text_from_code(int code) {
    switch (code) {
    case 1: return "1";
    case 2: return "2";
    default: return "Неизвестно (" + std::to_string(code) + ")";
    }
}

// Only 1 means open; 0 and any other value, such as 2, count as closed.
bool channel_is_open(int value) { return value == 1; }

}  // namespace ttr
