# Cross build for 64-bit Windows with MinGW-w64. The -posix compilers carry
# the winpthreads thread model, without which std::thread and std::mutex do
# not exist.
#
# KELVARO_WINDOWS_DEPS, when set, is the prefix of the Windows libraries built
# by scripts/build-windows-deps.sh (OpenCV, Qt, libcurl, fmt, nlohmann-json),
# searched before MinGW's own folder. Their DLLs load MinGW's C++ runtime
# DLLs, so the program links the same runtime, shared. Without them (the
# platform layer alone), the C, C++ and thread runtimes are linked
# statically, so the executables run on a bare Windows (or Wine) without
# MinGW's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELVARO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELVARO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVARO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVARO_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH ${KELVARO_WINDOWS_DEPS} /usr/${KELVARO_MINGW_TRIPLE})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELVARO_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT KELVARO_WINDOWS_DEPS)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endif()

# Tests run the cross-built executables through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
