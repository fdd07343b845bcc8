// The program with the video tool served from a test's loopback server: the
// addresses, the pinned digest and the CA come from the JSON file named by
// QUORVANE_PRUEBA_FUENTE_VIDEO. Only this test build reads it; the shipped
// program takes them from its build settings alone.
#include <fstream>

#include <nlohmann/json.hpp>

#include "limpieza/herramienta_video.h"
#include "win/entorno.h"

namespace limpieza {

FuenteVideo default_video_source() {
  FuenteVideo f;
  const auto archivo = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_FUENTE_VIDEO");
  if (!archivo) return f;
  std::ifstream entrada(*archivo);
  const auto j = nlohmann::json::parse(entrada, nullptr, false);
  if (!j.is_object()) return f;
  f.fijada = j.value("fijada", "");
  f.digesto_fijado = j.value("digesto_fijado", "");
  f.sumas = j.value("sumas", "");
  f.nueva = j.value("nueva", "");
  f.autoridad = j.value("autoridad", "");
  f.segundos_sin_datos = j.value("segundos_sin_datos", 10L);
  return f;
}

}  // namespace limpieza
