# Cross-compiling for 64-bit Windows with Debian's mingw-w64, the POSIX thread
# variant (std::thread and std::mutex need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TTR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TTR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TTR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TTR_MINGW_PREFIX}-windres)
set(CMAKE_AR ${TTR_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TTR_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

# Libraries, headers and packages from the target's roots only, programs from
# the host. Appended to, so that -DCMAKE_FIND_ROOT_PATH=<Qt for Windows> adds
# a root.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TTR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
