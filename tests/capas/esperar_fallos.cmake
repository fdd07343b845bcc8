# Runs the layering check on a tree that must fail and compares its violation
# lines, in order, with the hand-written ones in ESPERADO.
#   cmake -DRAIZ=<tree> -DESPERADO=<file> -P esperar_fallos.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND ${CMAKE_COMMAND} -DRAIZ=${RAIZ} -P ${CMAKE_CURRENT_LIST_DIR}/comprobar_capas.cmake
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _salida ERROR_VARIABLE _errores)
if(_rc EQUAL 0)
  message(FATAL_ERROR "the check passed on ${RAIZ}, which has planted violations:\n${_salida}${_errores}")
endif()

string(REPLACE ";" "," _errores "${_errores}")
string(REPLACE "\n" ";" _lineas "${_errores}")
list(FILTER _lineas INCLUDE REGEX "^src/")
file(STRINGS ${ESPERADO} _esperadas)
if(NOT _lineas STREQUAL _esperadas)
  string(REPLACE ";" "\n" _lineas "${_lineas}")
  string(REPLACE ";" "\n" _esperadas "${_esperadas}")
  message(FATAL_ERROR "violations found:\n${_lineas}\n\nexpected:\n${_esperadas}\n\nfull output:\n${_errores}")
endif()
message(STATUS "the check found exactly the planted violations")
