# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix threads:
# std::thread, std::mutex and oneTBB need them).
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x86_64.cmake \
#     -DQUORVANE_PREFIJO_WINDOWS=<prefix printed by scripts/dependencias-windows>
# The prefix may also come from the environment (QUORVANE_PREFIJO_WINDOWS).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT QUORVANE_PREFIJO_WINDOWS AND DEFINED ENV{QUORVANE_PREFIJO_WINDOWS})
  set(QUORVANE_PREFIJO_WINDOWS $ENV{QUORVANE_PREFIJO_WINDOWS})
endif()
set(QUORVANE_PREFIJO_WINDOWS "${QUORVANE_PREFIJO_WINDOWS}" CACHE PATH
    "Where scripts/dependencias-windows installed the cross-built libraries")
# try_compile projects run this file again and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVANE_PREFIJO_WINDOWS)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
if(QUORVANE_PREFIJO_WINDOWS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${QUORVANE_PREFIJO_WINDOWS})
  list(APPEND CMAKE_PREFIX_PATH ${QUORVANE_PREFIJO_WINDOWS})
endif()
# Build tools come from the host; libraries, headers and CMake packages only
# from the Windows roots, never from /usr.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must never see the host's .pc files (their flags are for Linux
# builds of the libraries): only the prefix's own, if any.
if(QUORVANE_PREFIJO_WINDOWS)
  set(ENV{PKG_CONFIG_LIBDIR} "${QUORVANE_PREFIJO_WINDOWS}/lib/pkgconfig:${QUORVANE_PREFIJO_WINDOWS}/share/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/nonexistent")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Windows 10 is the oldest system the program supports.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE -DNOMINMAX")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE -DNOMINMAX")
# One .exe without the compiler's runtime DLLs beside it, so Wine and a user's
# machine need nothing but the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs the build runs (the generators) run under Wine, in a Wine
# prefix of the build's own (never the user's ~/.wine), quietly, and a crash
# ends the program instead of starting Wine's debugger.
find_program(QUORVANE_WINE NAMES wine wine64)
if(QUORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wine
      WINEDEBUG=-all "WINEDLLOVERRIDES=winedbg.exe=d\;mscoree,mshtml=" ${QUORVANE_WINE})
endif()
