// The manual-connection row ("Адрес", speed, parity, stop bits) as text, as
// connecting reads it and the search fills it in.
#pragma once

#include <QString>

namespace ttr {

struct ManualRow {
    QString address;
    QString baudrate;
    QString parity;
    QString stop_bits;
};

}  // namespace ttr
