// The relay module's Modbus behaviour without any I/O: its registers, the
// answer to a request, and the line settings it keeps in registers 0 to 3.
// Not thread-safe; DeviceSimulator guards it.
#pragma once

#include <array>
#include <cstdint>

#include "link/line_settings.h"
#include "modbus/modbus.h"
#include "modbus/registers.h"

namespace ttr::sim {

// The address and line settings the device answers on.
struct DeviceSettings {
    int address = 1;
    int baudrate = 9600;
    Parity parity = Parity::None;
    StopBits stop_bits = StopBits::One;
};

class Slave {
public:
    // `index`: the module's place on a bus of several. Each has its own
    // barcode (the first one's plus its index) and runs its index in
    // degrees warmer, so that their values tell them apart.
    explicit Slave(const DeviceSettings& settings, int index = 0);

    // The settings in use. They follow registers 0 to 3 when apply_settings()
    // is called: a write over the bus applies them only after its echo.
    const DeviceSettings& settings() const { return active_; }
    void apply_settings();

    std::uint16_t holding(int reg) const;
    std::uint16_t input(int reg) const;
    // Direct access for tests; a holding register 0 to 3 applies at once.
    void set_holding(int reg, std::uint16_t value);
    void set_input(int reg, std::uint16_t value);

    struct Answer {
        Bytes reply;                   // the normal reply, or an exception reply
        bool settings_changed = false; // a write to registers 0 to 3: apply after the reply
    };
    // `request` has this device's address and a good CRC. Empty reply: a
    // frame of a known function with the wrong length, which gets no answer.
    Answer answer(const Bytes& request);

    // A frame with a bad CRC at the device's own line settings.
    void count_crc_error();

    // The exception reply for `request` with `code`, as answer() builds it.
    static Bytes exception_reply(const Bytes& request, int code);

private:
    Bytes read_registers(const Bytes& request, bool holding_table);
    Answer write_register(const Bytes& request);
    Bytes fail(const Bytes& request, int code);  // counts the error, builds the reply

    std::array<std::uint16_t, hreg::kCount> holding_{};
    std::array<std::uint16_t, ireg::kCount> input_{};
    DeviceSettings active_;
};

// Whether `code` (a baud rate / 100) is a rate the device can be set to.
bool is_supported_baud_code(int code);

// Bits on the wire for one byte: start, 8 data, parity, stop bits.
int bits_per_byte(const DeviceSettings& settings);

}  // namespace ttr::sim
