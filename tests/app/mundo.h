#pragma once
// A private world for one test: a temporary folder holding APPDATA, TEMP,
// the registry file, the tools' log and their recorded answers.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#ifdef _WIN32
// Before windows.h, as the HTTP library the window tests use wants it.
#include <winsock2.h>
#include <windows.h>
#else
#include <sys/xattr.h>
#endif

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "idioma/idioma.h"
#include "lib/carpeta_datos.h"
#include "lib/pruebas.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/registro.h"
#include "win/rutas.h"
#include "comun/orden.h"
#include "comun/temporal.h"

namespace prueba {

// What a shell command printed (its errors too), without the trailing line ends and blanks.
inline std::string del_sistema(const std::string& orden) { return externo::salida(orden + " 2>&1"); }

namespace fs = std::filesystem;

// A fresh folder on another file system than the temporary folder's (tmpfs
// at /dev/shm on Linux; on Windows only the system's temporary folder, so
// its drive is another letter of the map on the same volume); none if
// there is no such file system.
inline std::optional<std::string> carpeta_en_otro_sistema(const std::string& nombre) {
#ifdef _WIN32
  return carpeta_temporal(nombre);
#else
  std::string plantilla = "/dev/shm/" + nombre + "-XXXXXX";
  if (::mkdtemp(plantilla.data()) == nullptr) return std::nullopt;
  return plantilla;
#endif
}

// A program of the build's bin folder, Windows form. On Windows the test
// program is in that folder itself, named as the system names it (the
// build's own path is the host's), and CreateProcessW adds no ".exe".
inline std::string programa_del_build(const std::string& nombre) {
#ifdef _WIN32
  const std::string yo = win::executable_path().value_or("");
  return yo.substr(0, yo.find_last_of('\\') + 1) + nombre + ".exe";
#else
  return win::windows_path(std::string(QUORVANE_BIN_DIR) + "/" + nombre).value_or("");
#endif
}

// The item's creation time, `segundos` since 1970 in decimal: on Linux the
// extended attribute its side reads it from, on Windows the file's own.
inline bool poner_creado(const fs::path& p, const std::string& segundos) {
#ifdef _WIN32
  HANDLE h = ::CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // FILETIME counts 100 ns from 1601, 11644473600 s before 1970.
  const auto t = static_cast<std::uint64_t>(std::stoll(segundos) + 11644473600LL) * 10000000ULL;
  const FILETIME c{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
  const bool ok = ::SetFileTime(h, &c, nullptr, nullptr);
  ::CloseHandle(h);
  return ok;
#else
  return ::setxattr(p.c_str(), "user.quorvane.creado", segundos.data(), segundos.size(), 0) == 0;
#endif
}

class Mundo : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz = carpeta_temporal("qv-app");
    fs::create_directories(raiz / "appdata");
    fs::create_directories(raiz / "temp");
    poner("APPDATA", win_de(raiz / "appdata"));
    poner("TEMP", win_de(raiz / "temp"));
    poner("TMP", win_de(raiz / "temp"));
    poner("QUORVANE_REGISTRO", (raiz / "registro.json").string());
    poner("QUORVANE_HERRAMIENTAS_LOG", (raiz / "herramientas.log").string());
    poner("QUORVANE_RESPUESTAS", (raiz / "respuestas.json").string());
    respuestas(nlohmann::json::array());
    lib::reset_data_folder_for_test();
    idioma::set_language("es");
  }
  void TearDown() override {
    for (const auto& v : puestas_) win::SetEnvironmentVariableW(v, std::nullopt);
    lib::reset_data_folder_for_test();
    idioma::set_language("es");
    fs::remove_all(raiz);
  }

  void poner(const std::string& nombre, const std::string& valor) {
    win::SetEnvironmentVariableW(nombre, valor);
    puestas_.push_back(nombre);
  }
  static std::string win_de(const fs::path& p) { return *win::windows_path(p.string()); }
  std::string datos() const { return win_de(raiz / "appdata" / "com.quorvane.app"); }
  fs::path datos_host() const { return raiz / "appdata" / "com.quorvane.app"; }

  void respuestas(const nlohmann::json& reglas) { std::ofstream(raiz / "respuestas.json") << reglas.dump(); }
  // The tools' command lines, one list of arguments per call.
  std::vector<std::vector<std::string>> llamadas(const std::string& herramienta = "schtasks.exe") const {
    std::vector<std::vector<std::string>> r;
    std::ifstream f(raiz / "herramientas.log");
    for (std::string l; std::getline(f, l);) {
      auto j = nlohmann::json::parse(l);
      if (j["herramienta"] == herramienta) r.push_back(j["argumentos"].get<std::vector<std::string>>());
    }
    return r;
  }

  // Every value under HKEY_CURRENT_USER: "key path|value name" -> its text.
  static std::map<std::string, std::string> registro() {
    std::map<std::string, std::string> r;
    volcar(win::kHkeyCurrentUser, "", r);
    return r;
  }
  static void escribir(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  fs::path raiz;

 private:
  static void volcar(const win::HKEY& k, const std::string& ruta, std::map<std::string, std::string>& r) {
    for (win::DWORD i = 0;; ++i) {
      auto n = win::RegEnumValueW(k, i);
      if (!n) break;
      auto v = win::RegQueryValueExW(k, *n);
      std::string texto = v ? v->datos : "?";
      if (v && v->tipo == win::kRegSz) {
        std::u16string u(reinterpret_cast<const char16_t*>(texto.data()), texto.size() / 2);
        if (!u.empty() && u.back() == 0) u.pop_back();
        texto = win::WideCharToMultiByte(u);
      } else {
        texto = "tipo " + std::to_string(v ? v->tipo : 0);
      }
      r[ruta + "|" + *n] = texto;
    }
    for (win::DWORD i = 0;; ++i) {
      auto n = win::RegEnumKeyExW(k, i);
      if (!n) break;
      auto h = win::RegOpenKeyExW(k, *n, win::kKeyRead);
      if (h) volcar(*h, ruta.empty() ? *n : ruta + "\\" + *n, r);
    }
  }
  std::vector<std::string> puestas_;
};

}  // namespace prueba
