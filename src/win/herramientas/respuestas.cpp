#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "herramienta.h"
#include "win/entorno.h"
#include "win/interno.h"

namespace herramientas {

namespace {

std::string sin_exe(std::string nombre) {
  nombre = win::interno::lower_ascii(nombre);
  if (nombre.size() > 4 && nombre.ends_with(".exe")) nombre.resize(nombre.size() - 4);
  return nombre;
}

bool coincide(const nlohmann::json& regla, const Llamada& llamada) {
  if (sin_exe(regla.value("herramienta", std::string())) != sin_exe(llamada.herramienta)) return false;
  for (const auto& texto : regla.value("contiene", nlohmann::json::array()))
    if (llamada.comando.find(texto.get<std::string>()) == std::string::npos) return false;
  return true;
}

}  // namespace

bool hay_respuesta_grabada(const Llamada& llamada) {
  auto archivo = win::host_variable("QUORVANE_RESPUESTAS");
  if (!archivo || archivo->empty()) return false;
  std::ifstream in(*archivo, std::ios::binary);
  const auto reglas = nlohmann::json::parse(in, nullptr, false);
  if (!reglas.is_array()) return false;
  for (const auto& r : reglas) {
    if (!r.is_object() || !r.value("contiene", nlohmann::json::array()).is_array()) continue;
    bool todas = sin_exe(r.value("herramienta", std::string())) == sin_exe(llamada.herramienta);
    for (const auto& t : r.value("contiene", nlohmann::json::array()))
      if (!t.is_string() || llamada.comando.find(t.get<std::string>()) == std::string::npos) todas = false;
    if (todas) return true;
  }
  return false;
}

win::DWORD responder(Llamada& llamada) {
  anotar(llamada);
  auto archivo = win::host_variable("QUORVANE_RESPUESTAS");
  if (!archivo || archivo->empty()) return 1;
  std::ifstream in(*archivo, std::ios::binary);
  if (!in) {
    std::cerr << llamada.herramienta << ": no se pueden leer las respuestas de " << *archivo << "\n";
    return 1;
  }
  try {
    const auto reglas = nlohmann::json::parse(in);
    if (!reglas.is_array()) throw std::runtime_error("se esperaba una lista de reglas");
    for (const auto& regla : reglas) {
      if (!coincide(regla, llamada)) continue;
      if (auto ms = regla.value("espera_ms", 0LL); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      const std::string salida = regla.value("salida", std::string());
      std::fwrite(salida.data(), 1, salida.size(), stdout);
      std::fflush(stdout);
      const std::string errores = regla.value("errores", std::string());
      std::fwrite(errores.data(), 1, errores.size(), stderr);
      std::fflush(stderr);
      return static_cast<win::DWORD>(regla.value("codigo", 0LL));
    }
  } catch (const std::exception& e) {
    std::cerr << llamada.herramienta << ": respuestas mal formadas en " << *archivo << ": " << e.what() << "\n";
  }
  return 1;
}

}  // namespace herramientas
