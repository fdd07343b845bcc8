#pragma once
// A test drive T: with the user's WSL registration in the registry store,
// LOCALAPPDATA unset, and helpers for real VHDX files (qemu-img) and the
// stand-in tools' log.
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "idioma/idioma.h"
#include "win/entorno.h"
#include "win/registro.h"
#include "win/unidad_de_prueba.h"
#include "comun/orden.h"

namespace prueba_virtuales {

using externo::Salida;
using externo::sh;

inline constexpr const char* kLxss = "Software\\Microsoft\\Windows\\CurrentVersion\\Lxss";

class ConDiscos : public ::testing::Test {
 protected:
  void SetUp() override {
    idioma::set_language("es");
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", t.h("registro.json"));
    win::SetEnvironmentVariableW("LOCALAPPDATA", std::nullopt);
    win::SetEnvironmentVariableW("QUORVANE_HERRAMIENTAS_LOG", t.h("herramientas.log"));
    std::filesystem::create_directories(t.h("tmp"));
    win::SetEnvironmentVariableW("TMP", t.w("tmp\\"));
  }

  // One distribution's key; a value of nullopt is left out, "dword:" makes a REG_DWORD.
  void distro(const std::string& clave, std::optional<std::string> base, std::optional<std::string> nombre,
              std::optional<std::string> archivo = std::nullopt) {
    auto k = win::RegCreateKeyExW(win::kHkeyCurrentUser, std::string(kLxss) + "\\" + clave, win::kKeyAllAccess);
    ASSERT_TRUE(k);
    for (const auto& [n, v] : {std::pair{"BasePath", base}, {"DistributionName", nombre}, {"VhdFileName", archivo}}) {
      if (!v) continue;
      if (v->starts_with("dword:")) win::RegSetValueExW(*k, n, win::kRegDword, win::reg_dword_bytes(7));
      else win::RegSetValueExW(*k, n, win::kRegSz, win::reg_sz_bytes(*v));
    }
  }
  // A file of `tam` bytes on T: (host path under the drive).
  void archivo(const std::string& resto, std::uint64_t tam) {
    const std::filesystem::path p = t.h(resto);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(tam, 'x');
  }
  // The tools called, in order, from the stand-ins' log.
  std::vector<std::string> herramientas() {
    std::vector<std::string> r;
    std::ifstream in(t.h("herramientas.log"));
    std::string l;
    while (std::getline(in, l)) r.push_back(nlohmann::json::parse(l)["herramienta"].get<std::string>());
    return r;
  }
  void respuestas(const nlohmann::json& reglas) {
    std::ofstream(t.h("respuestas.json")) << reglas.dump();
    win::SetEnvironmentVariableW("QUORVANE_RESPUESTAS", t.h("respuestas.json"));
  }

  prueba::UnidadDePrueba t;
};

}  // namespace prueba_virtuales
