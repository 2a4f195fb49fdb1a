#include "link/port_error.h"

namespace ttr {

std::string cause_text(PortCause cause) {
    switch (cause) {
    case PortCause::NoSuchPort: return "нет такого порта";
    case PortCause::NotSerial: return "это не последовательный порт";
    case PortCause::Busy: return "порт занят другой программой или соединением";
    case PortCause::NoAccess: return "нет доступа к порту (пользователь должен входить в группу dialout)";
    case PortCause::Unplugged: return "устройство отключено";
    case PortCause::NotOpen: return "порт не открыт";
    case PortCause::Stalled: return "порт не передаёт данные";
    case PortCause::Other: break;
    }
    return {};
}

// The operator reads the cause first, in Russian, and the system's own text
// after it for whoever has to dig further.
std::string describe_os_error(int error) {
    const std::string cause = cause_text(cause_of_os_error(error));
    if (cause.empty()) return os_error_text(error);
    return cause + " (" + os_error_text(error) + ")";
}

std::string describe_cause(PortCause cause) { return describe_os_error(os_error_of(cause)); }

}  // namespace ttr
