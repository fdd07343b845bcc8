#pragma once
// A private world for one test: a temporary folder mapped as drive Q:, a
// data folder inside it, HOME and the XDG folders pointing into it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/reloj.h"
#include "win/rutas.h"
#include "win/unidades.h"
#include "comun/orden.h"
#ifdef _WIN32
// Only there: its namespace would make `prueba::` ambiguous for the Linux
// users of this header that also see this one's.
#include "comun/temporal.h"
#endif

namespace corrida {
namespace fs = std::filesystem;
}

namespace corrida::prueba {

// What a shell command prints, whole.
inline std::string salida(const std::string& orden) { return ::externo::salida_entera(orden); }

inline std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class Mundo : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    raiz = ::prueba::carpeta_temporal("qv-corrida");
#else
    std::string plantilla = (fs::temp_directory_path() / "qv-corrida-XXXXXX").string();
    ASSERT_NE(::mkdtemp(plantilla.data()), nullptr);
    raiz = plantilla;
#endif
    fs::create_directories(raiz / "home" / "Desktop");
    fs::create_directories(raiz / "datos");
    poner_del_proceso("HOME", (raiz / "home").string());
    poner_del_proceso("XDG_CONFIG_HOME", (raiz / "home/.config").string());
    poner_del_proceso("XDG_DATA_HOME", (raiz / "home/.local/share").string());
    poner_del_proceso("QUORVANE_REGISTRO", (raiz / "registro.json").string());
    nlohmann::json mapa = {{"C", {{"carpeta", raiz.root_path().string()}}},
                           {"Q", {{"carpeta", raiz.string()}, {"tipo", "fijo"}}}};
    std::ofstream(raiz / "unidades.json") << mapa.dump();
    poner_del_proceso("QUORVANE_UNIDADES", (raiz / "unidades.json").string());
    win::reload_drive_map();
    datos = ventana(raiz / "datos");
  }
  void TearDown() override {
    win::set_wall_clock_for_test({});
    win::set_monotonic_clock_for_test({});
    quitar_del_proceso("QUORVANE_UNIDADES");
    win::reload_drive_map();
    std::error_code e;
    fs::remove_all(raiz, e);
  }

  // The Windows form of a host path of this world.
  static std::string ventana(const fs::path& p) { return win::windows_path(p.string()).value_or("?"); }

  // A file of `tam` bytes (sparse) changed `dias` days ago.
  void archivo(const fs::path& p, std::uintmax_t tam, int dias = 0) {
    fs::create_directories(p.parent_path());
    std::ofstream(p).close();
    fs::resize_file(p, tam);
    if (dias) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24 * dias));
  }

  // The process's own variable, seen by children too (setenv, unsetenv).
  static void poner_del_proceso(const char* nombre, const std::string& valor) {
#ifdef _WIN32
    ::prueba::poner_variable(nombre, valor);
#else
    ::setenv(nombre, valor.c_str(), 1);
#endif
  }
  static void quitar_del_proceso(const char* nombre) {
#ifdef _WIN32
    ::prueba::quitar_variable(nombre);
#else
    ::unsetenv(nombre);
#endif
  }

  fs::path raiz;
  std::string datos;
};

// A wall clock the test moves by hand.
struct RelojFalso {
  explicit RelojFalso(std::uint64_t segundos) : t(segundos) {
    win::set_wall_clock_for_test([this] { return win::Reloj::time_point(std::chrono::seconds(t)); });
  }
  ~RelojFalso() { win::set_wall_clock_for_test({}); }
  std::uint64_t t;
};

}  // namespace corrida::prueba
