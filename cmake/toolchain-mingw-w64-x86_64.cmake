# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix).
#
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake
#
# The posix thread model gives std::thread and std::mutex on top of winpthreads. Everything,
# the C and C++ runtimes and winpthreads included, is linked statically, so that an .exe needs
# no DLL beside it. Test executables run under Wine (scripts/windows-run) through
# CMAKE_CROSSCOMPILING_EMULATOR, with a Wine prefix of the build tree's own.
set(CMAKE_SYSTEM_NAME Windows)
# The path of this file for builds that the project starts itself (GoogleTest, the install
# test's consumer): absolute, whatever relative path the command line gave.
set(CMAKE_TOOLCHAIN_FILE ${CMAKE_CURRENT_LIST_FILE})
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(REFRESH_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${REFRESH_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${REFRESH_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${REFRESH_MINGW_TRIPLET}-windres)

# Headers, libraries and CMake packages come from the MinGW sysroot (and from prefixes of our
# own that are added to CMAKE_FIND_ROOT_PATH, such as the cross-built GoogleTest); programs
# that run during the build come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${REFRESH_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLL beside the .exe: libgcc, libstdc++ and winpthreads are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# ctest, gtest_discover_tests and try_run start the .exe files through Wine. The wrapper gets
# the Wine prefix of this build tree (made by scripts/windows-env, or by Wine on first use).
get_filename_component(_refresh_repo "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${_refresh_repo}/scripts/windows-run;--prefix;${CMAKE_BINARY_DIR}/wineprefix")
unset(_refresh_repo)
