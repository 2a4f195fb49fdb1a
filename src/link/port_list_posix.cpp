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
