#pragma once
// Real NTFS images for the tests: mkntfs on a file, filled by generar_ntfs
// from a manifest, mapped as a drive through QUORVANE_UNIDADES.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mft/registros.h"
#include "mft/ubicar.h"
#include "win/unidades.h"

namespace prueba {

inline std::string carpeta_temporal(const char* nombre) {
  const char* t = std::getenv("TMPDIR");
  std::string plantilla = std::string(t && *t ? t : "/tmp") + "/" + nombre + "-XXXXXX";
  if (!::mkdtemp(plantilla.data())) ADD_FAILURE() << "mkdtemp";
  return plantilla;
}

inline int ejecutar(const std::string& orden) { return std::system(orden.c_str()); }

struct Imagen {
  std::string carpeta, imagen;
  std::vector<mft::VolumeTableRecord> esperado;

  Imagen() = default;
  Imagen(Imagen&& o) noexcept : carpeta(std::move(o.carpeta)), imagen(std::move(o.imagen)), esperado(std::move(o.esperado)) {
    o.carpeta.clear();
  }
  Imagen& operator=(Imagen&&) = delete;
  ~Imagen() {
    if (!carpeta.empty()) ejecutar("rm -rf '" + carpeta + "'");
  }

  static Imagen crear(unsigned sector, unsigned cluster, std::uint64_t mb, const std::string& manifiesto) {
    Imagen img;
    img.carpeta = carpeta_temporal("quorvane-ntfs");
    img.imagen = img.carpeta + "/volumen.img";
    std::ofstream(img.carpeta + "/manifiesto.txt") << manifiesto;
    EXPECT_EQ(ejecutar("truncate -s " + std::to_string(mb) + "M '" + img.imagen + "'"), 0);
    EXPECT_EQ(ejecutar("mkntfs -F -q -Q -s " + std::to_string(sector) + " -c " + std::to_string(cluster) + " '" +
                       img.imagen + "' >/dev/null 2>&1"),
              0)
        << "mkntfs " << sector << " " << cluster;
    EXPECT_EQ(ejecutar(std::string(QUORVANE_BIN_DIR) + "/generar_ntfs '" + img.imagen + "' '" + img.carpeta +
                       "/manifiesto.txt' '" + img.carpeta + "/esperado.txt'"),
              0);
    img.leer_esperado(img.carpeta + "/esperado.txt");
    return img;
  }

  void leer_esperado(const std::string& ruta) {
    std::ifstream e(ruta);
    std::string linea;
    while (std::getline(e, linea)) {
      std::istringstream in(linea);
      mft::VolumeTableRecord r;
      int dir = 0;
      in >> r.record_number >> r.parent_number >> dir >> r.size >> r.allocated >> r.attributes >> r.modified >> r.created;
      in.get();
      std::getline(in, r.name);
      r.directory = dir != 0;
      esperado.push_back(r);
    }
  }

  // A committed image: decompressed to a temporary folder, with its expected listing.
  static Imagen desde_fixture(const std::string& nombre) {
    Imagen img;
    img.carpeta = carpeta_temporal("quorvane-ntfs");
    img.imagen = img.carpeta + "/volumen.img";
    std::string dir = std::string(QUORVANE_FIXTURES) + "/ntfs/";
    EXPECT_EQ(ejecutar("xz -dc '" + dir + nombre + ".img.xz' > '" + img.imagen + "'"), 0);
    img.leer_esperado(dir + "esperado.txt");
    return img;
  }

  // Maps `letra` to this image (and, with a disk image, to its disk).
  void mapear(char letra, const std::string& extra = "") const {
    std::string mapa = carpeta + "/unidades.json";
    std::ofstream(mapa) << "{\"C\": {\"carpeta\": \"/\"}, \"" << letra << "\": {\"carpeta\": \"" << carpeta
                        << "\", \"volumen\": \"" << imagen << "\", \"sistema\": \"NTFS\"" << extra << "}}";
    ::setenv("QUORVANE_UNIDADES", mapa.c_str(), 1);
    win::reload_drive_map();
  }

  std::size_t runs_de_la_mft() const {
    auto h = win::Dispositivo::CreateFileW("\\\\.\\" + std::string(1, letra_mapeada()) + ":", win::kGenericRead, 3, 0);
    if (!h) return 0;
    mft::VolumeReader l(std::move(*h), 0, UINT64_MAX);
    auto m = mft::locate_mft(l);
    return mft::ok(m) ? std::get<0>(m).runs.size() : 0;
  }

 private:
  char letra_mapeada() const {
    for (const auto& u : win::drive_map()) if (u.volumen && *u.volumen == imagen) return u.letra;
    return '?';
  }
};

}  // namespace prueba
