#pragma once
// Real NTFS images for the tests: mkntfs on a file, filled by generar_ntfs
// from a manifest, mapped as a drive through QUORVANE_UNIDADES.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "comun/orden.h"
#include "comun/temporal.h"
#include "mft/registros.h"
#include "mft/ubicar.h"
#include "win/unidades.h"

namespace prueba {

inline int ejecutar(const std::string& orden) { return std::system(orden.c_str()); }

struct Imagen {
  std::string carpeta, imagen;
  std::vector<mft::VolumeTableRecord> esperado;

  Imagen() = default;
  Imagen(Imagen&& o) noexcept
      : carpeta(std::move(o.carpeta)), imagen(std::move(o.imagen)), esperado(std::move(o.esperado)) {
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
      in >> r.record_number >> r.parent_number >> dir >> r.size >> r.allocated >> r.attributes >> r.modified >>
          r.created;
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
    poner_variable("QUORVANE_UNIDADES", mapa);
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
    for (const auto& u : win::drive_map())
      if (u.volumen && *u.volumen == imagen) return u.letra;
    return '?';
  }
};

// (record, full path) of every in-use name as sleuthkit lists it.
inline std::set<std::pair<std::uint64_t, std::string>> listado_fls(const std::string& imagen) {
  std::set<std::pair<std::uint64_t, std::string>> out;
  FILE* p = externo::abrir_orden("fls -r -p -u '" + imagen + "' 2>/dev/null");
  if (!p) return out;
  char linea[4096];
  while (std::fgets(linea, sizeof linea, p)) {
    std::string l(linea);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    auto tab = l.find('\t');
    if (tab == std::string::npos || l.find(" * ") != std::string::npos) continue;
    std::string ruta = l.substr(tab + 1);
    std::size_t inicio = l.find(' ') + 1;
    std::uint64_t n = std::stoull(l.substr(inicio));
    if (ruta.find(':') != std::string::npos || ruta.rfind("$OrphanFiles", 0) == 0) continue;  // streams, virtual
    out.insert({n, ruta});
  }
  externo::cerrar_orden(p);
  return out;
}

// The same pairs from a table read: each name's path through its parents' first names.
inline std::set<std::pair<std::uint64_t, std::string>> nuestras_rutas(const std::vector<mft::VolumeTableRecord>& rs) {
  std::map<std::uint64_t, const mft::VolumeTableRecord*> primero;
  for (const auto& r : rs)
    if (!r.extra_link) primero[r.record_number] = &r;
  std::set<std::pair<std::uint64_t, std::string>> out;
  for (const auto& r : rs) {
    if (r.record_number == 5) continue;
    std::string ruta = r.name;
    std::uint64_t padre = r.parent_number;
    for (int i = 0; padre != 5 && i < 64; ++i) {
      auto it = primero.find(padre);
      if (it == primero.end()) {
        ruta = "?/" + ruta;
        break;
      }
      ruta = it->second->name + "/" + ruta;
      padre = it->second->parent_number;
    }
    out.insert({r.record_number, ruta});
  }
  return out;
}

// Files, their bytes and folders of a volume, NTFS's own files left out.
struct Cifras {
  std::uint64_t archivos = 0, bytes = 0, carpetas = 0;
  bool operator==(const Cifras&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Cifras& c) {
  return o << c.archivos << " archivos / " << c.bytes << " bytes / " << c.carpetas << " carpetas";
}
// $MFT, $Extend and the like: a name at the root that begins with "$" on a
// record below 24, and everything below one.
inline bool es_propio_de_ntfs(std::uint64_t registro_en_la_raiz, const std::string& nombre) {
  return registro_en_la_raiz < 24 && !nombre.empty() && nombre[0] == '$';
}

// As sleuthkit counts them: `fls -r -p -l -u`, one line per name (the image
// holds no hard links where this is used), sizes of the unnamed streams.
inline Cifras cifras_fls(const std::string& imagen) {
  Cifras c;
  FILE* p = externo::abrir_orden("fls -r -p -l -u '" + imagen + "' 2>/dev/null");
  if (!p) return c;
  char linea[8192];
  while (std::fgets(linea, sizeof linea, p)) {
    std::string l(linea);
    std::vector<std::string> f;
    std::size_t desde = 0;
    for (std::size_t t; (t = l.find('\t', desde)) != std::string::npos; desde = t + 1)
      f.push_back(l.substr(desde, t - desde));
    f.push_back(l.substr(desde));
    if (f.size() < 7 || f[1].find(':') != std::string::npos) continue;
    const std::string raiz = f[1].substr(0, f[1].find('/'));
    if (f[1].rfind("$OrphanFiles", 0) == 0 || raiz == "$Extend" ||
        (raiz == f[1] && es_propio_de_ntfs(std::stoull(f[0].substr(4)), raiz)))
      continue;
    if (f[0].rfind("d/d", 0) == 0) ++c.carpetas;
    if (f[0].rfind("r/r", 0) == 0) {
      ++c.archivos;
      c.bytes += std::stoull(f[6]);
    }
  }
  externo::cerrar_orden(p);
  return c;
}

// The same of a table read: first names only, NTFS's own files left out.
inline Cifras cifras_tabla(const std::vector<mft::VolumeTableRecord>& rs) {
  Cifras c;
  std::map<std::uint64_t, const mft::VolumeTableRecord*> primero;
  for (const auto& r : rs)
    if (!r.extra_link) primero[r.record_number] = &r;
  for (const auto& [n, r] : primero) {
    if (n == 5) continue;
    // Below $Extend or a metafile at the root: NTFS's own.
    std::uint64_t arriba = n;
    const mft::VolumeTableRecord* x = r;
    bool propio = false;
    for (int i = 0; i < 64 && x; ++i) {
      if (x->parent_number == 5) {
        propio = es_propio_de_ntfs(arriba, x->name);
        break;
      }
      arriba = x->parent_number;
      auto it = primero.find(arriba);
      x = it == primero.end() ? nullptr : it->second;
    }
    if (propio) continue;
    if (r->directory) {
      ++c.carpetas;
    } else {
      ++c.archivos;
      c.bytes += r->size;
    }
  }
  return c;
}

}  // namespace prueba
