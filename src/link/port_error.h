// Port failures. Each platform numbers its errors its own way (errno on
// POSIX, GetLastError() on Windows), and the same number means different
// things on the two (5 is EIO on one and ERROR_ACCESS_DENIED on the other).
// So code above the port never passes a platform number on: it names a
// PortCause, and only the platform's own file turns numbers into causes.
#pragma once

#include <stdexcept>
#include <string>

namespace ttr {

// What the operator is told first, whatever the platform said.
enum class PortCause {
    NoSuchPort,
    NotSerial,
    Busy,
    NoAccess,
    Unplugged,
    NotOpen,
    Stalled,  // written bytes did not leave within their bound
    Other,    // only the system's own text says what
};

// Any failure of the port; what() carries the Russian cause and the
// operating system's text.
class LinkError : public std::runtime_error {
public:
    explicit LinkError(const std::string& what, PortCause cause = PortCause::Other)
        : std::runtime_error(what), cause_(cause) {}
    PortCause cause() const { return cause_; }

private:
    PortCause cause_;
};

// The platform's own error numbers (one file per platform).
PortCause cause_of_os_error(int error);
int os_error_of(PortCause cause);  // a platform number that stands for the cause
std::string os_error_text(int error);

// The short Russian words of a cause; empty for Other.
std::string cause_text(PortCause cause);

// A short Russian cause for the common port failures (no such port, not a
// serial port, busy, no permission, unplugged, not open), followed by the
// system's own text in brackets; other errors as the system says them.
std::string describe_os_error(int error);
// The same for a cause found by this program rather than told by the system.
std::string describe_cause(PortCause cause);

}  // namespace ttr
