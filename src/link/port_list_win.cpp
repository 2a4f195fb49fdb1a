// Windows: the COM ports that serial drivers have registered under
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, present ones only (a driver removes
// its value when its adapter is pulled out).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "link/port_list.h"

namespace ttr {

const char* const kPortExample = "COM3";

namespace {

std::string narrow(const std::wstring& text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// "COM2" before "COM10"; names that are not COMn (some drivers make their
// own) after them, by name.
std::tuple<bool, unsigned long, std::string> order_key(const std::string& name) {
    if (name.size() > 3 && name.compare(0, 3, "COM") == 0 &&
        std::all_of(name.begin() + 3, name.end(), [](unsigned char c) { return c >= '0' && c <= '9'; })) {
        return {false, std::stoul(name.substr(3)), name};
    }
    return {true, 0, name};
}

}  // namespace

std::optional<std::vector<PortInfo>> list_serial_ports() {
    HKEY key = nullptr;
    const LONG opened = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key);
    // The key exists only while some serial driver is loaded.
    if (opened == ERROR_FILE_NOT_FOUND) return std::vector<PortInfo>{};
    if (opened != ERROR_SUCCESS) return std::nullopt;
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        wchar_t value_name[256];
        DWORD name_length = std::size(value_name);
        wchar_t data[256];
        DWORD data_size = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG got = ::RegEnumValueW(key, index, value_name, &name_length, nullptr, &type,
                                         reinterpret_cast<BYTE*>(data), &data_size);
        if (got == ERROR_NO_MORE_ITEMS) break;
        if (got != ERROR_SUCCESS) {
            ::RegCloseKey(key);
            return std::nullopt;
        }
        if (type != REG_SZ) continue;
        // The data may or may not end with its terminating null.
        std::wstring port(data, data_size / sizeof(wchar_t));
        while (!port.empty() && port.back() == L'\0') port.pop_back();
        if (!port.empty()) names.push_back(narrow(port));
    }
    ::RegCloseKey(key);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return order_key(a) < order_key(b); });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<PortInfo> ports;
    for (auto& name : names) ports.push_back({std::move(name), {}});
    return ports;
}

std::string by_id_name(const std::string&) { return {}; }

std::string port_identity(const std::string& path) {
    // A driver registers its COM name while its adapter is in; nothing finer
    // is needed to see it come back.
    const auto ports = list_serial_ports();
    if (!ports) return {};
    for (const auto& port : *ports) {
        if (::lstrcmpiA(port.path.c_str(), path.c_str()) == 0) return port.path;
    }
    return {};
}

std::string adapter_identity(const std::string&) { return {}; }

bool held_by_other_process(const std::string&) { return false; }

}  // namespace ttr
