/*
 * Passes text through std::u8string, whose character type makes std::filesystem take and give
 * UTF-8 whatever the code page.
 */
#include "paths/utf8_path.h"

namespace ttr {

std::filesystem::path utf8_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace ttr
