# cmake -DFUENTES=<tree> -DCARPETA=<scratch folder> -P configurar_sin_paquetes.cmake
# Configures the tree against an interface folder without node_modules, once
# plainly (must stop, naming what to run) and once with QUORVANE_SIN_INTERFAZ=ON
# (must configure).
file(REMOVE_RECURSE ${CARPETA})
file(MAKE_DIRECTORY ${CARPETA}/ui)
file(WRITE ${CARPETA}/ui/package.json "{}\n")
foreach(caso sin_opcion con_opcion)
  set(_extra)
  if(caso STREQUAL con_opcion)
    set(_extra -DQUORVANE_SIN_INTERFAZ=ON)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${FUENTES} -B ${CARPETA}/${caso} -G Ninja -DQUORVANE_TESTS=OFF
      -DQUORVANE_UI=${CARPETA}/ui ${_extra}
    RESULT_VARIABLE _r OUTPUT_VARIABLE _salida ERROR_VARIABLE _errores)
  if(caso STREQUAL sin_opcion)
    if(_r EQUAL 0)
      message(FATAL_ERROR "configured without the interface's packages and without the option:\n${_salida}")
    endif()
    if(NOT _errores MATCHES "Run \\./scripts/[a-z-]+" OR NOT _errores MATCHES "-DQUORVANE_SIN_INTERFAZ=ON")
      message(FATAL_ERROR "the stop does not say what to run:\n${_errores}")
    endif()
  elseif(NOT _r EQUAL 0)
    message(FATAL_ERROR "QUORVANE_SIN_INTERFAZ=ON did not configure:\n${_errores}")
  endif()
endforeach()
file(REMOVE_RECURSE ${CARPETA})
