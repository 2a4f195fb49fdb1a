// The serial ports present on this machine, as the platform lists them. One
// implementation per platform (port_list_posix.cpp, port_list_win.cpp); the
// window may list through its toolkit instead (see set_port_lister in ports.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ttr {

struct PortInfo {
    std::string path;   // what open() takes: "/dev/ttyUSB0", "COM3"
    std::string by_id;  // a stable name for the same port ("/dev/serial/by-id/usb-..."), or empty
};

// Adapters first (USB, ACM), then the board's own ports, each group in
// natural order (ttyUSB2 before ttyUSB10). No value when listing fails.
std::optional<std::vector<PortInfo>> list_serial_ports();

// The /dev/serial/by-id name of the device node behind `path` (which may be
// that name already), or empty: udev keeps it for the same adapter across
// replugs, while the node may come back as another ttyUSBn. Empty on Windows,
// where the COM name is the stable one.
std::string by_id_name(const std::string& path);

// What stands under `path` now, so that a port that came back can be told
// from the one that went (a new device node has a new identity even under a
// reused name): empty when nothing does.
std::string port_identity(const std::string& path);

// Which adapter stands behind `path`, as far as the system tells: on Linux
// a USB adapter's vendor and product ids and its serial number, or, when it
// has none, the USB port it is plugged into (two cheap adapters without a
// serial number look alike otherwise); on Windows the same, read from the
// device instance id of the USB device behind the COM port. Empty when the
// system cannot tell (a board's own port, a pseudo-terminal, nothing there).
std::string adapter_identity(const std::string& path);

// The adapter_identity() text of a Windows device instance id when it names
// a USB device ("USB\VID_0403&PID_6001\A1B2C3" is "usb 0403:6001 serial
// A1B2C3"; an instance Windows made, for want of a serial number, is the
// port the adapter is plugged into), else empty: the parent of an interface
// or of a vendor's bus device may tell.
std::string adapter_from_instance_id(std::string_view instance_id);

// Another process holds the device node behind `path` open (a modem
// manager, a GPS daemon, another terminal program). Best effort: the
// processes whose open files this one may not see count as not holding it.
// Always false on Windows, where opening a port another program holds fails.
bool held_by_other_process(const std::string& path);

// `path` itself, not a symlink to it, is a pseudo-terminal's slave node
// ("/dev/pts/5"). Always false on Windows.
bool is_pseudo_terminal_node(const std::string& path);
// The device major numbers of the Unix98 pseudo-terminal slaves.
constexpr bool is_pseudo_terminal_major(unsigned major) { return major >= 136 && major <= 143; }

// A port as this platform names it, for help texts: "/dev/ttyUSB0", "COM3".
extern const char* const kPortExample;

}  // namespace ttr
