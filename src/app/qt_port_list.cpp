#include "app/qt_port_list.h"

#include <QSerialPortInfo>

namespace ttr {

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

}  // namespace ttr
