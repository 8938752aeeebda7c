# Cross-building for 64-bit Windows with Debian's MinGW-w64; tests run under Wine.
#   cmake -S . -B build-win64 --toolchain cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOWARI_MINGW_PREFIX x86_64-w64-mingw32)
# The -posix compilers: the default "win32" thread model has no std::mutex,
# which GoogleTest needs.
set(CMAKE_C_COMPILER ${TOWARI_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOWARI_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOWARI_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TOWARI_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the executables need no MinGW DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and gtest_discover_tests run the test executables through Wine, by
# a script that runs once more a process Wine did not start.
find_program(TOWARI_WINE wine)
if(TOWARI_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
endif()
