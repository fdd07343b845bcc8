# The Windows build's libraries: everything from the prefix that
# scripts/dependencias-windows cross-builds (QUORVANE_PREFIJO_WINDOWS), under
# the same target names as the Linux build, so the folders' CMakeLists.txt
# are the same for both. No pkg-config here: host .pc files carry Linux flags.
#
# A library missing from the prefix still gets its target (empty) and a
# warning, so a partial prefix configures and whatever does not need it builds.
set(QUORVANE_WINDOWS_FALTAN "" CACHE INTERNAL "")
set(_faltan)

find_package(Threads REQUIRED)

# quorvane_windows_lib(<target> HEADER <file> LIBS <name>... [DEFS <def>...] [SYSTEM <lib>...])
# Every one of LIBS is required, in link order (a static library before what it uses).
function(quorvane_windows_lib destino)
  cmake_parse_arguments(Q "" "HEADER" "LIBS;DEFS;SYSTEM" ${ARGN})
  if(TARGET ${destino})
    return()
  endif()
  add_library(${destino} INTERFACE IMPORTED GLOBAL)
  string(MAKE_C_IDENTIFIER ${destino} _id)
  set(_ok TRUE)
  find_path(QW_INC_${_id} ${Q_HEADER})
  if(QW_INC_${_id})
    # Headers alone are enough to compile (scripts/comprobar-windows checks
    # over a prefix of headers only).
    set_target_properties(${destino} PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES "${QW_INC_${_id}}"
      INTERFACE_COMPILE_DEFINITIONS "${Q_DEFS}")
  else()
    set(_ok FALSE)
  endif()
  set(_libs)
  foreach(l IN LISTS Q_LIBS)
    # Static archives first: the program is one .exe where it can be.
    find_library(QW_LIB_${_id}_${l} NAMES lib${l}.a lib${l}-static.a ${l})
    if(NOT QW_LIB_${_id}_${l})
      set(_ok FALSE)
    endif()
    list(APPEND _libs ${QW_LIB_${_id}_${l}})
  endforeach()
  if(NOT _ok)
    set(QUORVANE_WINDOWS_FALTAN ${QUORVANE_WINDOWS_FALTAN} ${destino} CACHE INTERNAL "")
    return()
  endif()
  set_target_properties(${destino} PROPERTIES INTERFACE_LINK_LIBRARIES "${_libs};${Q_SYSTEM}")
endfunction()

# A package's stand-in when its CMake package is missing: its headers only.
function(quorvane_windows_sin_paquete cabecera)
  find_path(QW_INC_${cabecera} ${cabecera})
  foreach(t IN LISTS ARGN)
    add_library(${t} INTERFACE IMPORTED GLOBAL)
    if(QW_INC_${cabecera})
      set_target_properties(${t} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${QW_INC_${cabecera}}")
    endif()
  endforeach()
  list(GET ARGN 0 _primero)
  set(QUORVANE_WINDOWS_FALTAN ${QUORVANE_WINDOWS_FALTAN} ${_primero} CACHE INTERNAL "")
endfunction()

# Header-only.
quorvane_windows_lib(nlohmann_json::nlohmann_json HEADER nlohmann/json.hpp)
quorvane_windows_lib(PkgConfig::HTTPLIB HEADER httplib.h SYSTEM ws2_32 crypt32)

quorvane_windows_lib(PkgConfig::RE2 HEADER re2/re2.h LIBS re2 SYSTEM Threads::Threads)
# The static libsodium is built with the stack protector, whose runtime is libssp.
quorvane_windows_lib(PkgConfig::SODIUM HEADER sodium.h LIBS sodium DEFS SODIUM_STATIC=1 SYSTEM ssp advapi32 bcrypt)
# Unversioned entry points (U_DISABLE_RENAMING), as Windows' own icu.dll has
# them, so either the static ICU or the system's serves the same objects.
quorvane_windows_lib(ICU::data HEADER unicode/utypes.h LIBS sicudt)
quorvane_windows_lib(ICU::uc HEADER unicode/utypes.h LIBS sicuuc sicudt
  DEFS U_STATIC_IMPLEMENTATION U_DISABLE_RENAMING=1)
quorvane_windows_lib(ICU::i18n HEADER unicode/ucol.h LIBS sicuin sicuuc sicudt
  DEFS U_STATIC_IMPLEMENTATION U_DISABLE_RENAMING=1)
quorvane_windows_lib(SQLite::SQLite3 HEADER sqlite3.h LIBS sqlite3)
quorvane_windows_lib(CURL::libcurl HEADER curl/curl.h LIBS curl DEFS CURL_STATICLIB
  SYSTEM ws2_32 crypt32 bcrypt secur32 wldap32 normaliz iphlpapi advapi32)
quorvane_windows_lib(PkgConfig::LIBZIP HEADER zip.h LIBS zip z DEFS ZIP_STATIC SYSTEM bcrypt advapi32)
quorvane_windows_lib(PkgConfig::TAGLIB HEADER taglib/tag.h LIBS tag z DEFS TAGLIB_STATIC)
quorvane_windows_lib(PkgConfig::BROTLI HEADER brotli/decode.h LIBS brotlienc brotlidec brotlicommon)
quorvane_windows_lib(PkgConfig::IMAGENES HEADER png.h LIBS png16 jpeg gif webp z)
quorvane_windows_lib(PkgConfig::ZLIB_HERRAMIENTA HEADER zlib.h LIBS z)

# oneTBB and GoogleTest install their own CMake packages.
find_package(TBB CONFIG QUIET)
if(NOT TARGET TBB::tbb)
  quorvane_windows_sin_paquete(oneapi/tbb.h TBB::tbb)
endif()
if(QUORVANE_TESTS)
  find_package(GTest CONFIG QUIET)
  if(NOT TARGET GTest::gtest)
    quorvane_windows_sin_paquete(gtest/gtest.h GTest::gtest GTest::gtest_main GTest::gmock GTest::gmock_main)
  endif()
  include(GoogleTest)
endif()

# Linux only: the asynchronous reads of the layer's Linux side.
add_library(PkgConfig::URING INTERFACE IMPORTED GLOBAL)

if(QUORVANE_WINDOWS_FALTAN)
  string(REPLACE ";" ", " _lista "${QUORVANE_WINDOWS_FALTAN}")
  message(WARNING "Windows build: not in the prefix '${QUORVANE_PREFIJO_WINDOWS}': ${_lista}. "
    "Run scripts/dependencias-windows; what needs them will not link.")
endif()
