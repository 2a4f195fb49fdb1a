// What the controls of the content area (the five panels for the
// ПРЗ7-ЖШ31948-Ю4КЦ relay module) do, and the texts and colours they switch.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace ttr {

struct Register;

// What the controls do; empty entries do nothing.
struct Rs485Actions {
    using Action = std::function<void()>;
    Action refresh_ports;
    std::function<void(const QString&)> port_chosen;  // picked from the port list
    Action manual_connect, start_auto_scan, stop_auto_scan, disconnect_from_device;
    Action toggle_auto_polling, apply_polling_interval;
    std::function<void(const Register&)> read_register;  // a read button's
    Action toggle_channel;
    Action write_connection_params, send_parameter, get_parameter;
    Action clear_log, save_log;
};

// The looks that update_connection_status and the other subsystems switch.
inline const QString kValuesTitleOff = QStringLiteral("Текущие значения (автообновление отключено)");
inline const QString kValuesTitleOffColour = QStringLiteral("#7f8c8d");
inline const QString kChannelButtonText = QStringLiteral("Статус");
inline const QString kChannelButtonColour = QStringLiteral("#95a5a6");
// The switch's texts once the channel's state is known: off while open.
inline const QString kChannelSwitchOff = QStringLiteral("Выключить");
inline const QString kChannelSwitchOn = QStringLiteral("Включить");
// The status text while connecting.
inline const QString kConnectingText = QStringLiteral("ПОДКЛЮЧЕНИЕ...");
inline const QString kDeviceInfoBlank = QStringLiteral(
    "Адрес: --, Скорость: --, Четность: --, Стоп-биты: --, Штрих-код: --, "
    "Время сборки ПО: --, Макс. задержка: --");

}  // namespace ttr
