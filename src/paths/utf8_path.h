// Paths as this program's strings hold them (UTF-8: command-line arguments,
// Qt's QString::toStdString, JSON) into std::filesystem and back. A path
// built from a plain std::string is read in the ANSI code page on Windows,
// which turns a Cyrillic folder into question marks or a stray folder beside
// the right one; every path crossing into the C++ library goes through here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ttr {

// The path that the UTF-8 text names (UTF-16 inside on Windows).
std::filesystem::path utf8_path(std::string_view utf8);
// The path as UTF-8 text, for messages and for Qt.
std::string path_utf8(const std::filesystem::path& path);

}  // namespace ttr
