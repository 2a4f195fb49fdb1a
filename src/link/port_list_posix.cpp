// Linux and other POSIX systems: the device nodes of serial drivers in /dev,
// with the udev names of /dev/serial/by-id where there are any.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <system_error>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <tuple>

#include "link/port_list.h"

namespace ttr {

namespace fs = std::filesystem;

const char* const kPortExample = "/dev/ttyUSB0";

namespace {

// Name prefixes of serial drivers, likeliest first: USB adapters, then the
// board's own UARTs.
constexpr std::string_view kPrefixes[] = {"ttyUSB", "ttyACM", "ttyXRUSB", "ttyAMA", "ttyS"};

std::optional<std::size_t> group_of(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kPrefixes); ++i) {
        const auto prefix = kPrefixes[i];
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
            std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                        [](unsigned char c) { return std::isdigit(c) != 0; })) {
            return i;
        }
    }
    return std::nullopt;
}

// The kernel makes ttyS0..ttyS31 whether or not a UART is behind them; the
// serial core says "0" (PORT_UNKNOWN) in sysfs for those without one.
bool has_uart(const std::string& name) {
    if (name.rfind("ttyS", 0) != 0) return true;
    std::ifstream type("/sys/class/tty/" + name + "/type");
    int value = -1;
    if (!(type >> value)) return true;  // no sysfs: keep it, opening will tell
    return value != 0;
}

std::map<std::string, std::string> by_id_names() {
    std::map<std::string, std::string> names;  // device path -> by-id path
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev/serial/by-id", ec)) {
        const fs::path target = fs::canonical(entry.path(), ec);
        if (!ec) names.emplace(target.string(), entry.path().string());
    }
    return names;
}

struct Sorted {
    std::size_t group;
    std::size_t number;
    PortInfo info;
};

}  // namespace

std::string by_id_name(const std::string& path) {
    std::error_code ec;
    const fs::path given(path);
    if (given.parent_path() == "/dev/serial/by-id") return path;
    const fs::path target = fs::canonical(given, ec);
    if (ec) return {};
    const auto names = by_id_names();
    const auto it = names.find(target.string());
    return it == names.end() ? std::string() : it->second;
}

std::string port_identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    std::error_code ec;
    const fs::path target = fs::canonical(path, ec);
    // The node's change time tells a node made anew from the old one, also
    // when the kernel hands out the same name and numbers again (a
    // pseudo-terminal's index, a ttyUSB's minor).
    return target.string() + ' ' + std::to_string(st.st_rdev) + ' ' + std::to_string(st.st_ino) + ' ' +
           std::to_string(st.st_ctim.tv_sec) + '.' + std::to_string(st.st_ctim.tv_nsec);
}

namespace {

std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::string adapter_identity(const std::string& path) {
    std::error_code ec;
    const fs::path node = fs::canonical(path, ec);
    if (ec) return {};
    // The tty's device, then up its parents to the USB device that holds it.
    fs::path dir = fs::canonical(fs::path("/sys/class/tty") / node.filename() / "device", ec);
    if (ec) return {};
    for (; dir.has_relative_path() && dir != dir.parent_path(); dir = dir.parent_path()) {
        if (!fs::exists(dir / "idVendor", ec)) continue;
        const std::string serial = first_line(dir / "serial");
        std::string id = "usb " + first_line(dir / "idVendor") + ":" + first_line(dir / "idProduct");
        // A serial number names the adapter wherever it is plugged in;
        // without one, the USB port tells alike adapters apart.
        return id + (serial.empty() ? " port " + dir.filename().string() : " serial " + serial);
    }
    return {};
}

bool is_pseudo_terminal_node(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && is_pseudo_terminal_major(major(st.st_rdev));
}

bool held_by_other_process(const std::string& path) {
    std::error_code ec;
    const fs::path node = fs::canonical(path, ec);
    if (ec) return false;
    const std::string self = std::to_string(::getpid());
    // Processes come and go while this looks: every step may fail, and
    // none of that is an error here.
    for (fs::directory_iterator process("/proc", ec), end; !ec && process != end; process.increment(ec)) {
        const std::string pid = process->path().filename().string();
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0])) || pid == self) continue;
        std::error_code fd_ec;
        for (fs::directory_iterator fd(process->path() / "fd", fd_ec); !fd_ec && fd != end; fd.increment(fd_ec)) {
            std::error_code link_ec;
            if (fs::read_symlink(fd->path(), link_ec) == node) return true;
        }
    }
    return false;
}

std::optional<std::vector<PortInfo>> list_serial_ports() {
    std::error_code ec;
    fs::directory_iterator dev("/dev", ec);
    if (ec) return std::nullopt;
    const auto by_id = by_id_names();
    std::vector<Sorted> found;
    for (const auto& entry : dev) {
        const std::string name = entry.path().filename().string();
        const auto group = group_of(name);
        if (!group || !has_uart(name)) continue;
        std::size_t number = 0;
        const std::string_view digits = std::string_view(name).substr(kPrefixes[*group].size());
        std::from_chars(digits.data(), digits.data() + digits.size(), number);
        PortInfo info{entry.path().string(), {}};
        if (auto it = by_id.find(info.path); it != by_id.end()) info.by_id = it->second;
        found.push_back({*group, number, std::move(info)});
    }
    std::sort(found.begin(), found.end(), [](const Sorted& a, const Sorted& b) {
        return std::tie(a.group, a.number) < std::tie(b.group, b.number);
    });
    std::vector<PortInfo> ports;
    for (auto& f : found) ports.push_back(std::move(f.info));
    return ports;
}

}  // namespace ttr
