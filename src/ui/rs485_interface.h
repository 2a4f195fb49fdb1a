// The five panels of the content area for the ПРЗ7-ЖШ31948-Ю4КЦ relay module.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "ui/rs485_widgets.h"

class QWidget;

namespace ttr {

struct Register;

// What the controls do; empty entries do nothing.
struct Rs485Actions {
    using Action = std::function<void()>;
    Action refresh_ports, manual_connect, start_auto_scan, stop_auto_scan, disconnect_from_device;
    Action toggle_auto_polling, apply_polling_interval;
    std::function<void(const Register&)> read_register;  // a read button's
    Action toggle_channel;
    Action write_connection_params, send_parameter, get_parameter;
    Action clear_log, save_log;
};

// Builds the panels into `content_frame` (which must have no layout yet) and
// stores every named widget in `widgets`. `ports` are the port list's
// entries; `initial_port` is the text it shows.
void build_rs485_interface(QWidget* content_frame, Rs485Widgets& widgets,
                           const Rs485Actions& actions, const QStringList& ports,
                           const QString& initial_port);

// The looks that update_connection_status and the other subsystems switch.
inline const QString kValuesTitleOff = QStringLiteral("Текущие значения (автообновление отключено)");
inline const QString kValuesTitleOffColour = QStringLiteral("#7f8c8d");
inline const QString kChannelButtonText = QStringLiteral("Статус");
inline const QString kChannelButtonColour = QStringLiteral("#95a5a6");
// The switch's texts once the channel's state is known: off while open.
inline const QString kChannelSwitchOff = QStringLiteral("Выключить");
inline const QString kChannelSwitchOn = QStringLiteral("Включить");
inline const QString kDeviceInfoBlank = QStringLiteral(
    "Адрес: --, Скорость: --, Четность: --, Стоп-биты: --, Штрих-код: --, "
    "Время сборки ПО: --, Макс. задержка: --");

}  // namespace ttr
