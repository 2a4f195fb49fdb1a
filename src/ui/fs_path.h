// A QString path into std::filesystem and back, through UTF-8 explicitly
// (see paths/utf8_path.h for why).
#pragma once

#include <QString>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "paths/utf8_path.h"

namespace ttr {

inline std::filesystem::path fs_path(const QString& path) { return utf8_path(path.toStdString()); }
inline QString qt_path(const std::filesystem::path& path) { return QString::fromStdString(path_utf8(path)); }

// The folders a file about to be written needs; std::runtime_error naming
// the folder when they cannot be made.
inline void create_parent_dirs(const QString& file) {
    const std::filesystem::path target = fs_path(file);
    if (!target.has_parent_path()) return;
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) throw std::runtime_error(ec.message() + ": " + path_utf8(target.parent_path()));
}

}  // namespace ttr
