#pragma once
// A private world for one test: a temporary folder, its own registry file,
// data folders and a drive map whose letters point into the folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "win/entorno.h"
#include "win/registro.h"
#include "win/unidades.h"
#include "comun/orden.h"
#ifdef _WIN32
// Only there: its namespace would make `prueba::` ambiguous for the Linux
// users of this header that also see this one's.
#include "comun/temporal.h"
#endif

namespace escaneo::prueba {

using ::externo::salida;

namespace fs = std::filesystem;

class Mundo : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    raiz = ::prueba::carpeta_temporal("qv-escaneo");
#else
    std::string plantilla = (fs::temp_directory_path() / "qv-escaneo-XXXXXX").string();
    ASSERT_NE(::mkdtemp(plantilla.data()), nullptr);
    raiz = plantilla;
#endif
    fs::create_directories(raiz / "home");
    poner_del_proceso("HOME", (raiz / "home").string());
    poner_del_proceso("XDG_CONFIG_HOME", (raiz / "home/.config").string());
    poner_del_proceso("XDG_DATA_HOME", (raiz / "home/.local/share").string());
    poner_del_proceso("QUORVANE_REGISTRO", (raiz / "registro.json").string());
    mapa = nlohmann::json::object();
    unidad("C", "c");
  }
  void TearDown() override {
    quitar_del_proceso("QUORVANE_UNIDADES");
    win::reload_drive_map();
    std::error_code e;
    fs::remove_all(raiz, e);
  }

  // Maps a letter to a folder under the test's folder (created) and reloads.
  fs::path unidad(const std::string& letra, const std::string& carpeta,
                  nlohmann::json extra = nlohmann::json::object()) {
    const fs::path p = raiz / carpeta;
    fs::create_directories(p);
    extra["carpeta"] = p.string();
    mapa[letra] = extra;
    std::ofstream(raiz / "unidades.json") << mapa.dump();
    poner_del_proceso("QUORVANE_UNIDADES", (raiz / "unidades.json").string());
    win::reload_drive_map();
    return p;
  }

  static void valor(const win::HKEY& base, const std::string& clave, const std::string& nombre,
                    const std::string& texto, win::DWORD tipo = win::kRegSz) {
    auto k = win::RegCreateKeyExW(base, clave, win::kKeyAllAccess);
    ASSERT_TRUE(k.ok()) << clave;
    ASSERT_EQ(win::RegSetValueExW(*k, nombre, tipo, win::reg_sz_bytes(texto)), win::kErrorSuccess);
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
  nlohmann::json mapa;
};

}  // namespace escaneo::prueba
