set(QUORVANE_UNITY_BATCH 8 CACHE STRING "Source files per unity translation unit")

# Compiles a target's sources in batches (QUORVANE_UNITY): each header is
# parsed once per batch instead of once per file.
# The files in cmake/unidad_aparte.cmake keep a unit of their own (the reasons
# are there); scripts/comparar-unidad checks a unity build against a plain one.
include(${CMAKE_CURRENT_LIST_DIR}/unidad_aparte.cmake)
function(quorvane_unity objetivo)
  if(QUORVANE_UNITY)
    set_target_properties(${objetivo} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${QUORVANE_UNITY_BATCH})
    get_target_property(_fuentes ${objetivo} SOURCES)
    foreach(f IN LISTS _fuentes)
      file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${f})
      if(_rel IN_LIST QUORVANE_UNIDAD_APARTE)
        set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
endfunction()

set(QUORVANE_WARNINGS -Wall -Wextra)
# GCC 12 at -O2 reports overlapping copies inside std::string's own appends
# (a known false positive, gone in GCC 13).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QUORVANE_WARNINGS -Wno-restrict)
endif()

# One static library per folder of src/, named q_<folder>, from every .cpp in
# the folder and its sub-folders (globbed, so adding a file needs no edit here).
# A facility with a side per system keeps both beside each other:
# name_posix.cpp (Linux) and name_win32.cpp (Windows); the build takes its own.
# On Windows, files listed in QUORVANE_SOLO_POSIX (names relative to the
# folder) have no Win32 side yet and stay out.
macro(quorvane_this_system_only lista)
  if(WIN32)
    list(FILTER ${lista} EXCLUDE REGEX "_posix(_test)?\\.(cpp|c)$")
    foreach(_f IN LISTS QUORVANE_SOLO_POSIX)
      list(REMOVE_ITEM ${lista} ${CMAKE_CURRENT_SOURCE_DIR}/${_f})
    endforeach()
  else()
    list(FILTER ${lista} EXCLUDE REGEX "_win32(_test)?\\.(cpp|c)$")
  endif()
endmacro()

function(quorvane_library name)
  cmake_parse_arguments(Q "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # Programs with a main() live in herramientas/ sub-folders and are not part of the library.
  list(FILTER _src EXCLUDE REGEX "/herramientas/")
  quorvane_this_system_only(_src)
  # Test seams: pruebas.cpp goes into test binaries only (q_<folder>_pruebas,
  # objects linked whole, see quorvane_test); sin_pruebas.cpp defines the same
  # functions without any seam, in an archive the library links, so the
  # program takes them and a test binary, which has them already, does not.
  set(_pruebas ${CMAKE_CURRENT_SOURCE_DIR}/pruebas.cpp)
  set(_sin_pruebas ${CMAKE_CURRENT_SOURCE_DIR}/sin_pruebas.cpp)
  list(REMOVE_ITEM _src ${_pruebas} ${_sin_pruebas})
  if(_src)
    add_library(q_${name} STATIC ${_src})
    target_include_directories(q_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(q_${name} PUBLIC ${Q_DEPS})
    target_compile_options(q_${name} PRIVATE ${QUORVANE_WARNINGS})
    quorvane_unity(q_${name})
    if(EXISTS ${_sin_pruebas})
      add_library(q_${name}_sin_pruebas STATIC ${_sin_pruebas})
      target_include_directories(q_${name}_sin_pruebas PUBLIC ${PROJECT_SOURCE_DIR}/src)
      target_link_libraries(q_${name}_sin_pruebas PUBLIC ${Q_DEPS})
      target_compile_options(q_${name}_sin_pruebas PRIVATE ${QUORVANE_WARNINGS})
      target_link_libraries(q_${name} PUBLIC q_${name}_sin_pruebas)
    endif()
    if(EXISTS ${_pruebas})
      add_library(q_${name}_pruebas OBJECT ${_pruebas})
      target_link_libraries(q_${name}_pruebas PUBLIC q_${name})
      target_compile_options(q_${name}_pruebas PRIVATE ${QUORVANE_WARNINGS})
    endif()
  else()
    add_library(q_${name} INTERFACE)
    target_include_directories(q_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(q_${name} INTERFACE ${Q_DEPS})
  endif()
endfunction()

# One GoogleTest binary per folder of tests/, prueba_<folder>, from every *_test.cpp.
function(quorvane_test name)
  cmake_parse_arguments(Q "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  quorvane_this_system_only(_src)
  if(NOT _src)
    return()
  endif()
  if(WIN32)
    # SystemRoot is the build's stand-in tools folder in tests (bin/windows).
    set(_raiz ${PROJECT_SOURCE_DIR}/tests/comun/raiz_del_sistema_win32.cpp)
    set_source_files_properties(${_raiz} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    list(APPEND _src ${_raiz})
  endif()
  add_executable(prueba_${name} ${_src})
  target_include_directories(prueba_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(prueba_${name} PRIVATE ${Q_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  quorvane_link_test_seams(prueba_${name} ${Q_DEPS})
  target_compile_options(prueba_${name} PRIVATE ${QUORVANE_WARNINGS})
  quorvane_unity(prueba_${name})
  target_compile_definitions(prueba_${name} PRIVATE
    QUORVANE_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    QUORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUORVANE_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  # GCC 12 reads its precompiled header about as slowly as it parses the
  # headers, so only clang gets one. It is compiled once, by a target that
  # links nothing else (clang refuses a header built with a macro its user
  # lacks), and every test binary reads that one.
  if(QUORVANE_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    if(NOT TARGET q_encabezados_pruebas)
      add_library(q_encabezados_pruebas OBJECT ${PROJECT_SOURCE_DIR}/tests/comun/encabezados_comunes.cpp)
      target_link_libraries(q_encabezados_pruebas PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json)
      target_compile_options(q_encabezados_pruebas PRIVATE ${QUORVANE_WARNINGS} -pthread)
      target_precompile_headers(q_encabezados_pruebas PRIVATE ${PROJECT_SOURCE_DIR}/tests/comun/encabezados_comunes.h)
    endif()
    # Nearly every test has -pthread from its libraries; the header needs all to agree.
    target_compile_options(prueba_${name} PRIVATE -pthread)
    target_precompile_headers(prueba_${name} REUSE_FROM q_encabezados_pruebas)
  endif()
  # A cross-built test program runs only under its emulator: scripts/probar-windows
  # runs each one whole instead of listing its tests at build time.
  if(NOT CMAKE_CROSSCOMPILING)
    gtest_discover_tests(prueba_${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# Links into `objetivo` the test seams (q_<folder>_pruebas) of every library
# it reaches from `ARGN`: test binaries and test-only programs call this.
function(quorvane_link_test_seams objetivo)
  set(_vistos)
  set(_quedan ${ARGN})
  while(_quedan)
    list(POP_FRONT _quedan _t)
    if(NOT TARGET ${_t} OR _t IN_LIST _vistos)
      continue()
    endif()
    list(APPEND _vistos ${_t})
    get_target_property(_tipo ${_t} TYPE)
    if(_tipo STREQUAL "STATIC_LIBRARY" OR _tipo STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_deps ${_t} INTERFACE_LINK_LIBRARIES)
      if(_deps)
        list(APPEND _quedan ${_deps})
      endif()
    endif()
    if(TARGET ${_t}_pruebas)
      target_link_libraries(${objetivo} PRIVATE ${_t}_pruebas)
    endif()
  endwhile()
endfunction()
