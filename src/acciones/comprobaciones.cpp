#include "acciones/comprobaciones.h"

#include <cstring>
#include <vector>

#include "idioma/idioma.h"
#include "plataforma/texto.h"
#include "win/archivos.h"
#include "win/ruta_windows.h"

namespace acciones {
namespace {

constexpr std::size_t kBloque = 1 << 20;
bool is_folder(const win::InfoArchivo& i) { return i.atributos & win::kFileAttributeDirectory; }

// Fills `n` bytes or fails: a file that ends early is not equal.
bool read_exactly(win::Archivo& f, char* p, std::size_t n) {
  while (n > 0) {
    auto r = f.ReadFile(p, n);
    if (!r || *r == 0) return false;
    p += *r;
    n -= *r;
  }
  return true;
}

// The rest of both files, byte for byte.
bool same_bytes(win::Archivo& ha, win::Archivo& hb) {
  std::vector<char> ba(kBloque), bb(kBloque);
  for (;;) {
    auto n = ha.ReadFile(ba.data(), kBloque);
    std::size_t leidos = 0;
    if (n) leidos = *n;
    else if (n.error() != win::kErrorBrokenPipe) return false;
    if (leidos == 0) {
      char uno;
      auto m = hb.ReadFile(&uno, 1);
      return m && *m == 0;
    }
    if (!read_exactly(hb, bb.data(), leidos)) return false;
    if (std::memcmp(ba.data(), bb.data(), leidos) != 0) return false;
  }
}

}  // namespace

bool files_identical(std::string_view a, std::string_view b) {
  auto ia = win::GetFileInformation(a, true);
  auto ib = win::GetFileInformation(b, true);
  if (!ia || !ib) return false;
  if (is_folder(*ia) || win::is_link(*ia) || win::is_link(*ib)) return false;
  if (ia->tam != ib->tam || is_folder(*ib)) return false;
  auto fa = win::final_path_name(a);
  auto fb = win::final_path_name(b);
  if (!fa || !fb || *fa == *fb) return false;
  // Two hard links of one file have two final paths but one identity.
  if (ia->serie_volumen == ib->serie_volumen && ia->id_archivo == ib->id_archivo) return false;

  auto ha = win::Archivo::CreateFileW(a, win::kGenericRead, win::kOpenExisting);
  if (!ha) return false;
  auto hb = win::Archivo::CreateFileW(b, win::kGenericRead, win::kOpenExisting);
  if (!hb) return false;
  return same_bytes(*ha, *hb);
}

namespace {

// The analysed root `ruta` lies beneath (the longest one), matched without
// case: its names only choose the root, which is then held by identity.
const corrida::RaizAnalizada* root_of(std::string_view ruta, const std::vector<corrida::RaizAnalizada>& raices) {
  const std::string r = plataforma::to_lower_unicode(ruta);
  const corrida::RaizAnalizada* mejor = nullptr;
  std::size_t largo = 0;
  for (const auto& x : raices) {
    std::string c = plataforma::to_lower_unicode(x.ruta);
    c = std::string(win::trim_trailing_backslashes(c));
    if (r.size() > c.size() + 1 && r.starts_with(c) && r[c.size()] == '\\' && (!mejor || c.size() > largo)) {
      mejor = &x;
      largo = c.size();
    }
  }
  return mejor;
}

}  // namespace

win::Resultado<win::ItemAbierto> reach_path_as_scanned(std::string_view ruta,
                                                       const std::vector<corrida::RaizAnalizada>& raices,
                                                       const win::Visto& visto) {
  const auto* raiz = root_of(ruta, raices);
  if (!raiz) return win::open_item_beneath("", ruta, visto);
  auto carpeta = win::open_analysed_root(raiz->ruta, {raiz->volumen, raiz->id_archivo});
  if (!carpeta) return win::Resultado<win::ItemAbierto>::fallo(carpeta.error());
  return win::open_item_below(*carpeta, ruta, visto);
}

win::Resultado<win::ItemAbierto> reach_item_as_scanned(const corrida::Item& item,
                                                       const std::vector<corrida::RaizAnalizada>& raices) {
  win::Visto v;
  v.clase = static_cast<win::Clase>(item.clase <= 2 ? item.clase : 0);
  v.identidad = {item.volumen, item.id_archivo};
  auto r = reach_path_as_scanned(item.ruta, raices, v);
  if (!r) return r;
  if (r->clase() == win::Clase::archivo && item.bytes != 0 && r->tam() != item.bytes)
    return win::Resultado<win::ItemAbierto>::fallo(win::kErrorFileInvalid);
  if (item.original) {
    auto o = reach_path_as_scanned(*item.original, raices, {win::Clase::archivo, {}});
    if (!o || !reached_files_identical(*r, *o)) return win::Resultado<win::ItemAbierto>::fallo(win::kErrorFileInvalid);
  }
  return r;
}

bool item_still_as_scanned(const corrida::Item& item, const std::vector<corrida::RaizAnalizada>& raices) {
  return static_cast<bool>(reach_item_as_scanned(item, raices));
}

std::string changed_since_analysis(std::string_view ruta) {
  return idioma::fill_text_placeholders("{ruta} cambió desde el análisis: vuelve a analizar.",
                                        "{ruta} changed since the analysis: analyze again.",
                                        {{"ruta", std::string(ruta)}});
}

bool reached_files_identical(const win::ItemAbierto& a, const win::ItemAbierto& b) {
  if (a.clase() != win::Clase::archivo || b.clase() != win::Clase::archivo) return false;
  if (a.identidad() == b.identidad() || a.tam() != b.tam()) return false;
  auto ha = a.open_for_reading();
  auto hb = b.open_for_reading();
  if (!ha || !hb) return false;
  return same_bytes(*ha, *hb);
}

}  // namespace acciones
