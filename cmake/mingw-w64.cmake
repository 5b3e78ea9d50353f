# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX threads model,
# needed for std::thread and std::jthread). Executables are linked statically
# so they run with no DLLs beside them; CTest runs them under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LORVANE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LORVANE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LORVANE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${LORVANE_MINGW_PREFIX}-windres)

# Only the mingw sysroot is searched for libraries and headers: the host's
# /usr/include would hide mingw's own C headers.
set(CMAKE_FIND_ROOT_PATH /usr/${LORVANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
