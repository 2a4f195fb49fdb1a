#include "app/qt_port_list.h"

#ifdef TTR_QT_SERIAL_PORT
#include <QSerialPortInfo>
#endif

namespace ttr {

#ifdef TTR_QT_SERIAL_PORT

// Qt cannot tell a failed listing from an empty one, so this lister always
// has a value. The device path, not the bare name ("ttyS0"), is what open()
// needs.
PortLister qt_port_lister() {
    return [] {
        std::vector<std::string> names;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
            const QString location = info.systemLocation();
            names.push_back((location.isEmpty() ? info.portName() : location).toStdString());
        }
        return std::optional<std::vector<std::string>>(std::move(names));
    };
}
#else
// Built without Qt Serial Port (for Windows): the link's own lister serves.
PortLister qt_port_lister() { return {}; }
#endif

}  // namespace ttr
