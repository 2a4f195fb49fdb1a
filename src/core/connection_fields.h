// The fields of "Настройки подключения" that both connecting and the search
// read: the port, the time-out and the manual-connection row, the device
// line under them, and connecting with the stored settings.
#pragma once

#include <QString>

namespace ttr {

// The manual-connection row ("Адрес", speed, parity, stop bits) as text.
struct ManualRow {
    QString address;
    QString baudrate;
    QString parity;
    QString stop_bits;
};

// GUI thread, all.
class ConnectionFields {
public:
    virtual ~ConnectionFields() = default;
    virtual QString port_text() const = 0;     // "COM порт"
    virtual QString timeout_text() const = 0;  // "Таймаут:"
    virtual ManualRow manual_row() const = 0;
    virtual void set_manual_row(const ManualRow& row) = 0;
    // The device line under the buttons (progress, find, identity, blank).
    virtual void show_device_line(const QString& text) = 0;
    // Connecting as "ПОДКЛЮЧИТЬ" does, with the window's own steps around it.
    virtual void connect_found_device() = 0;
};

}  // namespace ttr
