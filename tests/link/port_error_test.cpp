// Each platform's error numbers turn into the causes the operator reads, and
// a cause found by the program itself is told in the platform's own terms:
// a number of one platform never reaches the other's table (5 is EIO on
// POSIX and ERROR_ACCESS_DENIED on Windows).
#include "link/port_error.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#endif

namespace ttr {
namespace {

const std::vector<std::pair<int, PortCause>> kPlatformErrors{
#ifdef _WIN32
    {ERROR_FILE_NOT_FOUND, PortCause::NoSuchPort},
    {ERROR_ACCESS_DENIED, PortCause::Busy},
    {ERROR_SHARING_VIOLATION, PortCause::Busy},
    {ERROR_BAD_COMMAND, PortCause::Unplugged},
    {ERROR_NOT_READY, PortCause::Unplugged},
    {ERROR_DEVICE_NOT_CONNECTED, PortCause::Unplugged},
    {ERROR_INVALID_HANDLE, PortCause::NotOpen},
    {ERROR_TIMEOUT, PortCause::Stalled},
#else
    {ENOENT, PortCause::NoSuchPort},
    {ENOTTY, PortCause::NotSerial},
    {EBUSY, PortCause::Busy},
    {EACCES, PortCause::NoAccess},
    {EIO, PortCause::Unplugged},
    {EBADF, PortCause::NotOpen},
    {ETIMEDOUT, PortCause::Stalled},
#endif
};

const std::vector<PortCause> kCauses{PortCause::NoSuchPort, PortCause::NotSerial, PortCause::Busy,
                                     PortCause::NoAccess,   PortCause::Unplugged, PortCause::NotOpen,
                                     PortCause::Stalled};

TEST(PortError, PlatformNumbersMapToTheirCauses) {
    for (const auto& [error, cause] : kPlatformErrors) {
        EXPECT_EQ(cause_of_os_error(error), cause) << error;
        const std::string text = describe_os_error(error);
        EXPECT_EQ(text.rfind(cause_text(cause) + " (", 0), 0u) << text;
    }
}

// A cause told by the program (the session finding the port gone after a
// silent exchange, the link with no port) reads as that cause on each
// platform, never as another one that happens to share its number.
TEST(PortError, EveryCauseIsToldAsItself) {
    for (const PortCause cause : kCauses) {
        EXPECT_EQ(cause_of_os_error(os_error_of(cause)), cause) << cause_text(cause);
        EXPECT_EQ(describe_cause(cause).rfind(cause_text(cause) + " (", 0), 0u) << describe_cause(cause);
    }
    EXPECT_EQ(describe_cause(PortCause::Unplugged).rfind("устройство отключено (", 0), 0u);
}

TEST(PortError, UnknownNumbersKeepTheSystemsWordsOnly) {
    const int unknown = 
#ifdef _WIN32
        ERROR_ARENA_TRASHED;
#else
        ENOSPC;
#endif
    EXPECT_EQ(cause_of_os_error(unknown), PortCause::Other);
    EXPECT_EQ(describe_os_error(unknown), os_error_text(unknown));
    EXPECT_FALSE(describe_os_error(unknown).empty());
}

}  // namespace
}  // namespace ttr
