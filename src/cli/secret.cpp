/*
 * Fetches a secret from the first line of a file or, when no file is named, from an environment
 * variable. On POSIX systems the file's permissions are checked before it is opened.
 */
#include "cli/secret.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "cli/context.h"
#include "paths/utf8_path.h"

namespace ttr::cli {

void refuse_readable_by_others(const std::string& option, const std::string& path) {
#ifndef _WIN32
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;  // the read that follows says why
    // Either bit for other users is enough: 0644 is refused, 0640 passes, as the group's bits are
    // not looked at.
    if ((st.st_mode & (S_IROTH | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        throw Failure(kExitUsage, option + ": файл " + path + " доступен всем пользователям (права " + mode +
                                      "); уберите доступ для остальных: chmod o-rwx " + path);
    }
#else
    (void)option;
    (void)path;
#endif
}

std::string read_secret(const std::string& option, const std::string& path, const char* variable) {
    if (path.empty()) {
        const char* value = std::getenv(variable);
        return value ? std::string(value) : std::string();
    }
    refuse_readable_by_others(option, path);
    std::ifstream in(utf8_path(path), std::ios::binary);
    if (!in) throw Failure(kExitUsage, option + ": не удалось прочитать файл " + path);
    std::string secret;
    std::getline(in, secret);
    // The file is opened in binary mode and getline drops only the '\n', so "abc\r\n" would
    // otherwise keep its '\r'.
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
    return secret;
}

}  // namespace ttr::cli
