// A Qt-free session with one relay module on one port: the exchanges of the
// command line, each ended as soon as the device's frame is in, with the
// full reply check and a verdict that maps onto the command's exit codes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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
    bool silent = false; // no value because a half got no bytes at all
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

// How one exchange waits and what it tells. The command line waits up to
// the target's time-out and tells nothing; the window gives each operation
// its fixed wait and logs the exchange with its own reply prefix.
struct Call {
    std::optional<double> wait_s;        // the target's time-out when empty
    const char* reply_prefix = nullptr;  // set: the link logs the exchange (SerialLink::exchange)
};

// The steps of identify(), for those who tell them as they go.
enum class IdentifyStep { Parity, StopBits, Barcode, FirmwareTime, MaxDelay };

class IdentifyObserver {
public:
    virtual ~IdentifyObserver() = default;
    // How the step's exchanges wait and what they tell.
    virtual Call call(IdentifyStep /*step*/) const { return {}; }
    virtual void starting(IdentifyStep /*step*/) {}
    // The read of a one-register step (parity, stop bits, delay).
    virtual void read(IdentifyStep /*step*/, const Exchange& /*exchange*/) {}
    // The read of a two-register step (barcode, firmware time).
    virtual void read32(IdentifyStep /*step*/, const Reading32& /*reading*/) {}
    // The port failed during the step: true goes on with the next step,
    // false lets the failure out of identify().
    virtual bool failed(IdentifyStep /*step*/, const std::exception& /*error*/) { return false; }
};

class Session {
public:
    using Observer = std::function<void(const SerialLink::ExchangeRecord&)>;

    // `transports`: make_transport() when empty.
    explicit Session(Target target, TransportFactory transports = {});
    // A session on a link that stays the caller's: its regime (the window's
    // fixed waits), its log and its opening are the caller's, and several
    // sessions may share it (the link lock takes one exchange at a time).
    // Only the target's address is used.
    // `defaults`: how an exchange waits that is given no wait of its own.
    Session(SerialLink& link, Target target, Call defaults = {});
    Session(Session&&) = default;
    // Opens the port with the target's line; throws LinkError.
    void open();
    // Closes and opens again with new settings (the device has moved); on
    // a borrowed link, the same port at the new line settings.
    void retarget(const Target& target);
    void close();
    const Target& target() const { return target_; }
    // Later exchanges go to another module on the same bus and port.
    void set_address(int address) { target_.address = address; }
    // The upper bound of later exchanges, in seconds.
    void set_timeout(double seconds) { target_.line.timeout_s = seconds; }
    // See SerialLink::set_quiet_wait_same_address_only; before open().
    void set_quiet_wait_same_address_only(bool on) { link_->set_quiet_wait_same_address_only(on); }
    // Called after every exchange, on this thread, in the order added: the
    // verbose frame dump, a report's record of its steps.
    void add_observer(Observer observer) { observers_.push_back(std::move(observer)); }

    // One request and its reply; LinkError when the port fails.
    Exchange transact(const Bytes& request, const Call& call = {});
    Reading read(const Register& reg, const Call& call = {});
    // One register by number, with function 3 or 4.
    Exchange read_one(int function, int reg, const Call& call = {});
    // The high half is asked for whenever the low one got any bytes.
    Reading32 read32(int lo_register, int hi_register, const Call& call = {});
    // Parity, stop bits, barcode, firmware time and the largest reply
    // delay, in that order.
    Identity identify(IdentifyObserver* observer = nullptr);
    // Function 6 and its echo, nothing more.
    Exchange write_single(int reg, int value, const Call& call = {});
    // Function 6, the echo checked, then read back and compared.
    WriteResult write(const Register& reg, int value);

private:
    Target target_;
    Call defaults_;
    std::unique_ptr<SerialLink> own_link_;
    SerialLink* link_ = nullptr;
    std::vector<Observer> observers_;
};

// 32 bits from their two 16-bit halves.
constexpr std::uint32_t join_halves(std::uint32_t hi, std::uint32_t lo) { return hi * 65536U + lo; }

// A stable English key for a reply's verdict, for JSON and tallies:
// "value", "write_echo", "exception", "no_reply", "bad_crc" ...
std::string_view cause_key(ReplyKind kind);

// Short Russian words for a failed step: the reply check's reason, or the
// port's failure text.
std::string reason_of(const Exchange& exchange);

}  // namespace ttr::device
