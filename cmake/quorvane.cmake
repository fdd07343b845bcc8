set(QUORVANE_WARNINGS -Wall -Wextra)
# GCC 12 at -O2 reports overlapping copies inside std::string's own appends
# (a known false positive, gone in GCC 13).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QUORVANE_WARNINGS -Wno-restrict)
endif()

# One static library per folder of src/, named q_<folder>, from every .cpp in
# the folder and its sub-folders (globbed, so adding a file needs no edit here).
function(quorvane_library name)
  cmake_parse_arguments(Q "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # Programs with a main() live in herramientas/ sub-folders and are not part of the library.
  list(FILTER _src EXCLUDE REGEX "/herramientas/")
  if(_src)
    add_library(q_${name} STATIC ${_src})
    target_include_directories(q_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(q_${name} PUBLIC ${Q_DEPS})
    target_compile_options(q_${name} PRIVATE ${QUORVANE_WARNINGS})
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
  if(NOT _src)
    return()
  endif()
  add_executable(prueba_${name} ${_src})
  target_include_directories(prueba_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(prueba_${name} PRIVATE ${Q_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_options(prueba_${name} PRIVATE ${QUORVANE_WARNINGS})
  target_compile_definitions(prueba_${name} PRIVATE
    QUORVANE_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    QUORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUORVANE_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(prueba_${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
endfunction()
