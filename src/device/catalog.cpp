/*
 * Hands out the register map's tables as read-only views and builds the message for an unknown
 * name, which lists the names on offer in table order, separated by commas.
 */
#include "device/catalog.h"

#include "modbus/registers.h"

namespace ttr::device {

std::span<const Register> all_registers() { return kRegisters; }

std::span<const Register* const> pass_registers() { return kPassRegisters; }

bool is_parameter(const Register& reg) { return reg.parameter; }

std::string unknown_register_message(std::string_view name) {
    std::string names;
    for (const Register& reg : kRegisters) {
        if (!names.empty()) names += ", ";
        names += reg.name;
    }
    return "неизвестный регистр \"" + std::string(name) + "\"; есть: " + names;
}

}  // namespace ttr::device
