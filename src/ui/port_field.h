// The port field stays 10 characters wide, and a port's full name
// (/dev/serial/by-id/usb-FTDI_...-if00-port0) would show as its tail: the
// field gives the whole name as its tooltip, and its open list is as wide as
// the longest entry.
#pragma once

class QComboBox;

namespace ttr {

// Keeps both up to date as the text and the entries change.
void show_long_port_names(QComboBox* combo);

// The width the open list needs for its longest entry, scroll bar included
// when not every entry fits its rows.
int port_list_popup_width(const QComboBox* combo);

}  // namespace ttr
