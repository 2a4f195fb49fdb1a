/*
 * Stacks the five panels from top to bottom in the content frame and passes one shared widget
 * index through all their builders.
 */
#include "ui/rs485_interface.h"

#include "ui/look.h"
#include "ui/panel_parts.h"

namespace ttr {

void build_rs485_interface(QWidget* content_frame, Rs485Widgets& widgets, const Rs485Actions& actions,
                           const QStringList& ports, const QString& initial_port) {
    // Must come before the builders: it drops the pointers of an earlier build, and run later it
    // would wipe what they have stored.
    widgets = Rs485Widgets{};
    using parts::kPanelPadY;
    look::Pack column(content_frame, look::Pack::Side::Top);
    column.add(parts::build_settings_panel(content_frame, widgets, actions, ports, initial_port), kPanelPadY)
        .add(parts::build_values_panel(content_frame, widgets), kPanelPadY)
        .add(parts::build_input_panel(content_frame, widgets, actions), kPanelPadY)
        .add(parts::build_holding_panel(content_frame, widgets, actions), kPanelPadY)
        // The log panel takes all the height the others leave.
        .add(parts::build_log_panel(content_frame, widgets, actions), kPanelPadY, 0, {}, 1)
        .end();
}

}  // namespace ttr
