#pragma once
// Disks for one test: a temporary folder for images and recorded pages, the
// drive map and the disk list pointed at files in it, and the pages built
// from the NVMe and ATA byte layouts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "comun/temporal.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/unidades.h"

namespace prueba {

class Discos {
 public:
  Discos() { carpeta_ = carpeta_temporal("quorvane-discos"); }
  ~Discos() {
    win::forget_environment_changes_for_test();
    win::reload_drive_map();
    std::filesystem::remove_all(carpeta_);
  }
  Discos(const Discos&) = delete;
  Discos& operator=(const Discos&) = delete;

  std::string h(const std::string& resto) const { return carpeta_ + "/" + resto; }
  // The host's root, which a map gives C: ("/" on Linux, the temporary
  // folder's own drive on Windows).
  std::string raiz() const { return std::filesystem::path(carpeta_).root_path().string(); }
  void escribir(const std::string& resto, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(h(resto)).parent_path());
    std::ofstream(h(resto), std::ios::binary) << bytes;
  }
  // A sparse image of `tam` bytes.
  std::string imagen(const std::string& nombre, std::uint64_t tam) const {
    std::ofstream(h(nombre), std::ios::binary);
    std::filesystem::resize_file(h(nombre), tam);
    return h(nombre);
  }
  void unidades(const nlohmann::json& mapa) const {
    escribir("unidades.json", mapa.dump());
    win::SetEnvironmentVariableW("QUORVANE_UNIDADES", h("unidades.json"));
    win::reload_drive_map();
  }
  void discos(const nlohmann::json& lista) const {
    escribir("discos.json", lista.dump());
    win::SetEnvironmentVariableW("QUORVANE_DISCOS", h("discos.json"));
  }

 private:
  std::string carpeta_;
};

inline void poner16(std::string& p, std::size_t at, std::uint16_t v) {
  p[at] = char(v & 0xFF);
  p[at + 1] = char(v >> 8);
}

// NVMe identify controller (4096 bytes): SN bytes 4-23, MN 24-63, FR 64-71,
// ASCII padded with blanks; WCTEMP 266-267, CCTEMP 268-269 in Kelvin.
inline std::string nvme_identify(const std::string& sn, const std::string& mn, const std::string& fr,
                                 std::uint16_t wctemp = 0, std::uint16_t cctemp = 0) {
  std::string p(4096, '\0');
  auto texto = [&](std::size_t at, std::size_t largo, const std::string& t) {
    for (std::size_t i = 0; i < largo; ++i) p[at + i] = i < t.size() ? t[i] : ' ';
  };
  poner16(p, 0, 0x144D);  // PCI vendor id
  texto(4, 20, sn);
  texto(24, 40, mn);
  texto(64, 8, fr);
  poner16(p, 266, wctemp);
  poner16(p, 268, cctemp);
  return p;
}

// ATA IDENTIFY DEVICE (256 little-endian words): strings with the two bytes of
// each word swapped; word 76 SATA capabilities, 77 additional capabilities,
// 217 nominal rotation rate.
inline std::string ata_identify(std::uint16_t w76, std::uint16_t w77, std::uint16_t w217,
                                const std::string& modelo = "Modelo ATA", const std::string& serie = "ATA0001") {
  std::string p(512, '\0');
  auto texto = [&](std::size_t palabra, std::size_t palabras, const std::string& t) {
    for (std::size_t i = 0; i < palabras * 2; ++i) {
      const char c = i < t.size() ? t[i] : ' ';
      p[2 * palabra + (i ^ 1)] = c;
    }
  };
  poner16(p, 0, 0x0040);
  texto(10, 10, serie);
  texto(23, 4, "FW01");
  texto(27, 20, modelo);
  poner16(p, 2 * 76, w76);
  poner16(p, 2 * 77, w77);
  poner16(p, 2 * 80, 0x07F0);
  poner16(p, 2 * 82, 0x0001);
  poner16(p, 2 * 83, 0x4000);
  poner16(p, 2 * 84, 0x4000);
  poner16(p, 2 * 85, 0x0001);
  poner16(p, 2 * 87, 0x4000);
  poner16(p, 2 * 217, w217);
  return p;
}

}  // namespace prueba
