#pragma once
// A unique temporary folder (Windows form, through the layer) for one test,
// removed at the end; unique per process and test so ctest -j never collides.
#include <atomic>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "lib/carpeta_datos.h"
#include "win/archivos.h"
#include "win/entorno.h"

namespace prueba {

class CarpetaTemporal {
 public:
  CarpetaTemporal() {
    static std::atomic<int> n{0};
    auto temp = win::GetEnvironmentVariableW("TEMP").value_or("C:\\tmp");
    auto marca = std::chrono::steady_clock::now().time_since_epoch().count();
    ruta_ = lib::join_path(temp, "quorvane-lib-" + std::to_string(win::GetCurrentProcessId()) + "-" +
                                     std::to_string(marca) + "-" + std::to_string(n++));
    EXPECT_EQ(win::create_directory_all(ruta_), win::ERROR_SUCCESS) << ruta_;
  }
  ~CarpetaTemporal() { win::remove_directory_all(ruta_); }
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

  const std::string& ruta() const { return ruta_; }
  std::string en(std::string_view nombre) const { return lib::join_path(ruta_, nombre); }
  void escribir(std::string_view nombre, std::string_view datos) const {
    ASSERT_EQ(win::write_file_bytes(en(nombre), datos), win::ERROR_SUCCESS);
  }
  std::string leer(std::string_view nombre) const { return win::read_file_bytes(en(nombre)).valor_o("<sin archivo>"); }
  // Names in the folder that start with the prefix.
  std::vector<std::string> nombres(std::string_view prefijo = "") const {
    std::vector<std::string> r;
    auto h = win::FindFirstFileExW(ruta_);
    if (!h) return r;
    win::WIN32_FIND_DATAW d;
    while (h->FindNextFileW(d))
      if (d.cFileName.rfind(prefijo, 0) == 0) r.push_back(d.cFileName);
    std::sort(r.begin(), r.end());
    return r;
  }

 private:
  std::string ruta_;
};

}  // namespace prueba
