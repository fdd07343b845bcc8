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
#include "comun/temporal.h"

namespace escaneo::prueba {

using ::externo::salida;

namespace fs = std::filesystem;

class Mundo : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz = ::prueba::carpeta_temporal("qv-escaneo");
    fs::create_directories(raiz / "home");
    ::prueba::poner_variable("HOME", (raiz / "home").string());
    ::prueba::poner_variable("XDG_CONFIG_HOME", (raiz / "home/.config").string());
    ::prueba::poner_variable("XDG_DATA_HOME", (raiz / "home/.local/share").string());
    ::prueba::poner_variable("QUORVANE_REGISTRO", (raiz / "registro.json").string());
    mapa = nlohmann::json::object();
    unidad("C", "c");
  }
  void TearDown() override {
    ::prueba::quitar_variable("QUORVANE_UNIDADES");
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
    ::prueba::poner_variable("QUORVANE_UNIDADES", (raiz / "unidades.json").string());
    win::reload_drive_map();
    return p;
  }

  static void valor(const win::HKEY& base, const std::string& clave, const std::string& nombre,
                    const std::string& texto, win::DWORD tipo = win::kRegSz) {
    auto k = win::RegCreateKeyExW(base, clave, win::kKeyAllAccess);
    ASSERT_TRUE(k.ok()) << clave;
    ASSERT_EQ(win::RegSetValueExW(*k, nombre, tipo, win::reg_sz_bytes(texto)), win::kErrorSuccess);
  }

  fs::path raiz;
  nlohmann::json mapa;
};

}  // namespace escaneo::prueba
