#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "anfitrion.h"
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

void escribir_salida(std::string_view texto) {
  std::fwrite(texto.data(), 1, texto.size(), stdout);
  std::fflush(stdout);
}

void escribir_errores(std::string_view texto) {
  std::fwrite(texto.data(), 1, texto.size(), stderr);
  std::fflush(stderr);
}

std::optional<win::DWORD> respuesta_grabada(Llamada& llamada) {
  anotar(llamada);
  auto archivo = win::host_variable("QUORVANE_RESPUESTAS");
  if (!archivo || archivo->empty()) return std::nullopt;
  std::ifstream in(*archivo, std::ios::binary);
  if (!in) {
    // A named file that is not there is a broken test set-up, not a tool answer.
    std::cerr << llamada.herramienta << ": no se pueden leer las respuestas de " << *archivo << "\n";
    return 1;
  }
  try {
    const auto reglas = nlohmann::json::parse(in);
    if (!reglas.is_array()) throw std::runtime_error("se esperaba una lista de reglas");
    for (const auto& regla : reglas) {
      if (!coincide(regla, llamada)) continue;
      if (auto ms = regla.value("espera_ms", 0LL); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      // Held until the test lets it go; ten minutes at most, so that a test
      // that died leaves no tool behind.
      if (auto hasta = regla.value("espera_archivo", std::string()); !hasta.empty())
        for (int i = 0; i < 60'000 && !anfitrion::exists(hasta); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      escribir_salida(regla.value("salida", std::string()));
      escribir_errores(regla.value("errores", std::string()));
      return static_cast<win::DWORD>(regla.value("codigo", 0LL));
    }
  } catch (const std::exception& e) {
    std::cerr << llamada.herramienta << ": respuestas mal formadas en " << *archivo << ": " << e.what() << "\n";
    return 1;
  }
  return std::nullopt;
}

// A recorded answer for a recognised script wins (fault cases).
bool recorded_answer_exists(const Llamada& llamada) {
  auto archivo = win::host_variable("QUORVANE_RESPUESTAS");
  if (!archivo || archivo->empty()) return false;
  std::ifstream in(*archivo, std::ios::binary);
  const auto reglas = nlohmann::json::parse(in, nullptr, false);
  if (!reglas.is_array()) return false;
  for (const auto& r : reglas) {
    if (!r.is_object()) continue;
    std::string h = win::interno::lower_ascii(r.value("herramienta", std::string()));
    if (h != "powershell" && h != "powershell.exe") continue;
    bool todas = true;
    for (const auto& t : r.value("contiene", nlohmann::json::array()))
      if (!t.is_string() || llamada.comando.find(t.get<std::string>()) == std::string::npos) todas = false;
    if (todas) return true;
  }
  return false;
}

win::DWORD responder(Llamada& llamada) {
  if (auto codigo = respuesta_grabada(llamada)) return *codigo;
  escribir_errores(llamada.herramienta +
                   ": esta herramienta no tiene respuesta en esta máquina para: " + llamada.comando + "\n");
  return 1;
}

}  // namespace herramientas
