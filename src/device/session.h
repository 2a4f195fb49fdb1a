// A Qt-free session with one relay module on one port: the exchanges of the
// command line, each ended as soon as the device's frame is in, with the
// full reply check and a verdict that maps onto the command's exit codes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/catalog.h"
#include "link/line_settings.h"
#include "link/serial_link.h"
#include "modbus/modbus.h"

namespace ttr::device {

// Where the device is: port, slave address and line settings; the line's
// time-out is the upper bound of one exchange, not a wait.
struct Target {
    std::string port;
    int address = 1;
    LineSettings line{9600, Parity::None, StopBits::One, 0.5};
    // A pause between requests, for gateways that need one.
    std::chrono::milliseconds gap{0};
};

// What came of a step, worst last: the command's exit code follows from it.
enum class Outcome {
    Ok,
    Refused,    // the device answered but refused, disagreed or could not be verified
    NoReply,    // no valid reply within the time-out (silence, a damaged or foreign frame)
    PortError,  // the port could not be opened or was lost
};
Outcome worse(Outcome a, Outcome b);

struct Exchange {
    Bytes request;
    Bytes reply;
    ReplyCheck check;
    std::optional<std::chrono::microseconds> reply_time;
    // Late answers to earlier requests that came meanwhile (Modbus TCP).
    std::vector<SerialLink::LateAnswer> late{};
    Outcome outcome() const;
};

struct Reading {
    const Register* reg = nullptr;
    Exchange exchange;
    bool ok() const { return exchange.check.kind == ReplyKind::Value; }
    int raw() const { return exchange.check.value; }
};

// A 32-bit value from two registers, low first.
struct Reading32 {
    std::optional<std::uint32_t> value;
    Outcome outcome = Outcome::Ok;
    std::string reason;  // why there is no value, in Russian
};

struct Identity {
    std::optional<int> parity_code;
    std::optional<int> stop_bits_code;
    Reading32 barcode;
    Reading32 firmware_time;
    std::optional<int> max_response_delay_ms;
};

struct WriteResult {
    const Register* reg = nullptr;
    int value = 0;
    Exchange write;                   // its echo
    std::optional<Exchange> read_back;
    Outcome outcome = Outcome::Ok;
    std::string reason;               // Russian, empty when all was verified
    std::optional<int> kept_value;    // what the read-back found
};

class Session {
public:
    using Observer = std::function<void(const SerialLink::ExchangeRecord&)>;

    // `transports`: make_transport() when empty.
    explicit Session(Target target, TransportFactory transports = {});
    // Opens the port with the target's line; throws LinkError.
    void open();
    // Closes and opens again with new settings (the device has moved).
    void retarget(const Target& target);
    void close();
    const Target& target() const { return target_; }
    // Later exchanges go to another module on the same bus and port.
    void set_address(int address) { target_.address = address; }
    // The upper bound of later exchanges, in seconds.
    void set_timeout(double seconds) { target_.line.timeout_s = seconds; }
    // See SerialLink::set_quiet_wait_same_address_only; before open().
    void set_quiet_wait_same_address_only(bool on) { link_.set_quiet_wait_same_address_only(on); }
    // Called after every exchange, on this thread, in the order added: the
    // verbose frame dump, a report's record of its steps.
    void add_observer(Observer observer) { observers_.push_back(std::move(observer)); }

    // One request and its reply; LinkError when the port fails.
    Exchange transact(const Bytes& request);
    Reading read(const Register& reg);
    Reading32 read32(int lo_register, int hi_register);
    Identity identify();
    // Function 6, the echo checked, then read back and compared.
    WriteResult write(const Register& reg, int value);

private:
    Target target_;
    SerialLink link_;
    std::vector<Observer> observers_;
    std::optional<SerialLink::ExchangeRecord> last_;
};

// A stable English key for a reply's verdict, for JSON and tallies:
// "value", "write_echo", "exception", "no_reply", "bad_crc" ...
std::string_view cause_key(ReplyKind kind);

// Short Russian words for a failed step: the reply check's reason, or the
// port's failure text.
std::string reason_of(const Exchange& exchange);

}  // namespace ttr::device
