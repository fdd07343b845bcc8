# Compiles a data file into the program as one function returning its bytes.
#   cmake -DENTRADA=file -DSALIDA=out.cpp -DESPACIO=ns -DFUNCION=name -P incrustar.cmake
# or, from a CMakeLists.txt: quorvane_embed(target file ns name)
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${ENTRADA}" _hex HEX)
  string(LENGTH "${_hex}" _largo)
  math(EXPR _bytes "${_largo} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _hex "${_hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" _hex "${_hex}")
  file(WRITE "${SALIDA}.tmp"
    "// Generated from ${ENTRADA}; do not edit.\n"
    "#include <cstddef>\n#include <string_view>\n"
    "namespace {\nconst unsigned char datos[${_bytes} + 1] = {\n${_hex}0};\n}\n"
    "namespace ${ESPACIO} {\n"
    "std::string_view ${FUNCION}() { return {reinterpret_cast<const char*>(datos), ${_bytes}}; }\n"
    "}\n")
  file(RENAME "${SALIDA}.tmp" "${SALIDA}")
  return()
endif()

set(QUORVANE_INCRUSTAR ${CMAKE_CURRENT_LIST_FILE})
function(quorvane_embed objetivo archivo espacio funcion)
  get_filename_component(_nombre ${archivo} NAME_WE)
  set(_salida ${CMAKE_CURRENT_BINARY_DIR}/${_nombre}_incrustado.cpp)
  add_custom_command(OUTPUT ${_salida}
    COMMAND ${CMAKE_COMMAND} -DENTRADA=${archivo} -DSALIDA=${_salida}
            -DESPACIO=${espacio} -DFUNCION=${funcion} -P ${QUORVANE_INCRUSTAR}
    DEPENDS ${archivo} ${QUORVANE_INCRUSTAR}
    COMMENT "Incrustando ${_nombre}")
  target_sources(${objetivo} PRIVATE ${_salida})
endfunction()
