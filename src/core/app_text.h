// Small helpers for log lines and widget texts shared by the subsystems.
#pragma once

#include <QString>
#include <string>

namespace ttr {

inline QString qs(const std::string& utf8) { return QString::fromStdString(utf8); }

inline const QString kNotConnectedLine = QStringLiteral("❌ Нет активного подключения");

}  // namespace ttr
