// Secrets the outputs need (a broker's password, a key's pass phrase, a
// database token): from a file or an environment variable, never from the
// command line, where every user sees them in the list of processes.
#pragma once

#include <string>

namespace ttr::cli {

// The first line of `path` when one is named, else the variable's value
// ("" when it is not set). Failure (usage) for a file that cannot be read or
// that every user of the machine may read, as ssh refuses such a key.
std::string read_secret(const std::string& option, const std::string& path, const char* variable);

// Failure (usage) when the file at `path` can be read by every user.
void refuse_readable_by_others(const std::string& option, const std::string& path);

}  // namespace ttr::cli
