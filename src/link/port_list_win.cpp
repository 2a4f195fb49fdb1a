// Windows: the COM ports that serial drivers have registered under
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, present ones only (a driver removes
// its value when its adapter is pulled out).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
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

namespace {

// The Ports device class and the COM port interface (devguid.h and the
// driver kit's ntddser.h, which a user-mode build cannot include).
constexpr GUID kPortsClass{0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID kComPortInterface{0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

// The device instance whose "PortName" is `port` in one device set, or 0.
DEVINST device_of_port(const GUID& guid, DWORD flags, const std::wstring& port) {
    HDEVINFO set = ::SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | flags);
    if (set == INVALID_HANDLE_VALUE) return 0;
    DEVINST found = 0;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; !found && ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t name[64] = {};
        DWORD size = sizeof name - sizeof(wchar_t);
        DWORD type = 0;
        if (::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ && ::lstrcmpiW(name, port.c_str()) == 0) {
            found = device.DevInst;
        }
        ::RegCloseKey(key);
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return found;
}

}  // namespace

std::string adapter_identity(const std::string& path) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring port(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), port.data(), n);
    // Most drivers put their ports in the Ports class; some only offer the
    // COM port interface.
    DEVINST device = device_of_port(kPortsClass, 0, port);
    if (!device) device = device_of_port(kComPortInterface, DIGCF_DEVICEINTERFACE, port);
    // Up from the port to the USB device that holds it, through an interface
    // or a vendor's bus (FTDIBUS\VID_0403+PID_6001+...), never further: a
    // board's port or a Bluetooth link has no adapter of its own to tell.
    for (int up = 0; device && up < 4; ++up) {
        wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
        if (::CM_Get_Device_IDW(device, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
        const std::string text = narrow(id);
        if (std::string found = adapter_from_instance_id(text); !found.empty()) return found;
        std::string upper(text);
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper.find("VID_") == std::string::npos) return {};
        DEVINST parent = 0;
        if (::CM_Get_Parent(&parent, device, 0) != CR_SUCCESS) return {};
        device = parent;
    }
    return {};
}

bool held_by_other_process(const std::string&) { return false; }

bool is_pseudo_terminal_node(const std::string&) { return false; }

}  // namespace ttr
