#include "acciones/comprobaciones.h"

#include <cstring>
#include <vector>

#include "win/archivos.h"

namespace acciones {
namespace {

constexpr std::size_t kBloque = 1 << 20;
constexpr win::DWORD kSustitutoDeNombre = 0x20000000;

bool is_link(const win::InfoArchivo& i) {
  return (i.atributos & win::kFileAttributeReparsePoint) && (i.etiqueta_reparse & kSustitutoDeNombre);
}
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

}  // namespace

bool files_identical(std::string_view a, std::string_view b) {
  auto ia = win::GetFileInformation(a, true);
  auto ib = win::GetFileInformation(b, true);
  if (!ia || !ib) return false;
  if (is_folder(*ia) || is_link(*ia) || is_link(*ib)) return false;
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
  std::vector<char> ba(kBloque), bb(kBloque);
  for (;;) {
    auto n = ha->ReadFile(ba.data(), kBloque);
    std::size_t leidos = 0;
    if (n) leidos = *n;
    else if (n.error() != win::kErrorBrokenPipe) return false;
    if (leidos == 0) {
      char uno;
      auto m = hb->ReadFile(&uno, 1);
      return m && *m == 0;
    }
    if (!read_exactly(*hb, bb.data(), leidos)) return false;
    if (std::memcmp(ba.data(), bb.data(), leidos) != 0) return false;
  }
}

win::Resultado<win::ItemAbierto> reach_item_as_scanned(const corrida::Item& item, const win::Identidad& visto) {
  win::Visto v;
  v.clase = static_cast<win::Clase>(item.clase <= 2 ? item.clase : 0);
  v.identidad = visto;
  auto r = win::open_item_beneath("", item.ruta, v);
  if (!r) return r;
  if (r->clase() == win::Clase::archivo && item.bytes != 0 && r->tam() != item.bytes)
    return win::Resultado<win::ItemAbierto>::fallo(win::kErrorFileInvalid);
  if (item.original && !files_identical(item.ruta, *item.original))
    return win::Resultado<win::ItemAbierto>::fallo(win::kErrorFileInvalid);
  return r;
}

bool item_still_as_scanned(const corrida::Item& item) { return static_cast<bool>(reach_item_as_scanned(item)); }

}  // namespace acciones
