// Windows' own Recycle Bin: each drive's "$Recycle.Bin\<user SID>" read
// record by record ("$I..." beside its item "$R..."), restored by renames
// beneath held folders; sizes queried from the system.
#include <algorithm>
#include <set>

#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "win/interno.h"
#include "win/interno_win32.h"
#include "win/papelera.h"
#include "win/ruta_windows.h"
#include "win/rutas.h"
#include "win/unidades.h"
#include "win/unidades_win32.h"
// After windows.h.
#include <shellapi.h>

namespace win {
namespace {

// FILETIME ticks between 1601 and 1970.
constexpr std::uint64_t kDe1601a1970 = 116444736000000000ULL;

const std::optional<std::string>& sid_usuario() {
  static const std::optional<std::string> s = [] {
    const auto sid = w32::sid_de_proceso(::GetCurrentProcess());
    return sid ? std::optional<std::string>(w32::utf8(*sid)) : std::nullopt;
  }();
  return s;
}

// This user's bin folder on each drive that keeps one (not network or
// optical drives), as a layer path: each folder once (two letters can reach
// one volume), and never one that is a link someone planted.
std::vector<std::string> carpetas_de_papelera() {
  std::vector<std::string> r;
  const auto& sid = sid_usuario();
  if (!sid) return r;
  std::set<std::pair<std::uint32_t, std::uint64_t>> vistas;
  for (const auto& u : drive_map()) {
    if (u.tipo && (*u.tipo == "red" || *u.tipo == "cdrom")) continue;
    std::string carpeta = std::string(1, u.letra) + ":\\$Recycle.Bin\\" + *sid;
    auto info = GetFileInformation(carpeta, false);
    if (!info || !(info->atributos & kFileAttributeDirectory) || is_link(*info)) continue;
    if (vistas.insert({info->serie_volumen, info->id_archivo}).second) r.push_back(std::move(carpeta));
  }
  return r;
}

// The names after "$I" of the records in a bin folder, split by whether
// their item "$R<name>" is there: one listing of the folder for both.
struct Registros {
  std::vector<std::string> con_item, sin_item;
};
Registros registros(const std::string& carpeta) {
  Registros r;
  auto patron = w32::ruta_larga(carpeta + "\\$*");
  if (!patron) return r;
  std::vector<std::string> de_registros;
  std::set<std::string> de_items;  // lower case: the folder's names carry no case
  ::WIN32_FIND_DATAW d{};
  const ::HANDLE h = ::FindFirstFileExW(patron->c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                        FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return r;
  do {
    const std::string n = w32::utf8(d.cFileName);
    if (n.size() < 3 || n[0] != '$') continue;
    const char tipo = interno::upper_ascii(n[1]);
    if (tipo == 'I' && !(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) de_registros.push_back(n.substr(2));
    if (tipo == 'R') de_items.insert(interno::lower_ascii(n.substr(2)));
  } while (::FindNextFileW(h, &d));
  ::FindClose(h);
  for (auto& n : de_registros) (de_items.count(interno::lower_ascii(n)) ? r.con_item : r.sin_item).push_back(n);
  return r;
}

std::optional<interno::RegistroPapelera> leer_registro(const std::string& carpeta, const std::string& nombre) {
  // A record is a few hundred bytes; anything far larger is not one.
  auto datos = read_file_bytes(carpeta + "\\$I" + nombre);
  if (!datos || datos->size() > 65536) return std::nullopt;
  return interno::parse_recycle_bin_info(*datos);
}

std::int64_t segundos_unix(std::uint64_t ft) {
  return ft < kDe1601a1970 ? 0 : static_cast<std::int64_t>((ft - kDe1601a1970) / 10000000ULL);
}

// Whether the item "$R<name>" is there: yes, no, or unknown (another error).
std::optional<bool> hay_item(const std::string& carpeta, const std::string& nombre) {
  auto a = GetFileAttributesW(carpeta + "\\$R" + nombre);
  if (a) return true;
  if (a.error() == kErrorFileNotFound || a.error() == kErrorPathNotFound) return false;
  return std::nullopt;
}

std::vector<EntradaPapelera> leer_papeleras(bool huerfanas) {
  std::vector<EntradaPapelera> r;
  for (const auto& carpeta : carpetas_de_papelera()) {
    const auto todos = registros(carpeta);
    for (const auto& nombre : huerfanas ? todos.sin_item : todos.con_item) {
      auto reg = leer_registro(carpeta, nombre);
      if (!reg) continue;
      EntradaPapelera x;
      x.papelera = carpeta;
      x.nombre = nombre;
      x.original = reg->ruta;
      if (reg->ruta.size() >= 2 && reg->ruta[1] == ':' && is_drive_letter(reg->ruta[0]))
        x.unidad = interno::upper_ascii(reg->ruta[0]);
      x.bytes = huerfanas ? 0 : reg->bytes;
      x.fecha = segundos_unix(reg->borrado);
      r.push_back(std::move(x));
    }
  }
  return r;
}

bool nombre_simple(const std::string& n) { return !n.empty() && n.find_first_of("\\/:") == std::string::npos; }

// The record still names what was listed: the same former path and time.
bool mismo_registro(const EntradaPapelera& e) {
  auto reg = leer_registro(e.papelera, e.nombre);
  return reg && interno::lower_ascii(reg->ruta) == interno::lower_ascii(e.original) &&
         segundos_unix(reg->borrado) == e.fecha;
}

// An entry of the bin's own folder, acted on even when it is a link.
Visto enlace_admitido() {
  Visto v;
  v.admite_enlace = true;
  return v;
}

CodigoError quitar_registro(const EntradaPapelera& e) {
  auto bin = open_folder_beneath(e.papelera);
  if (!bin) return bin.error();
  auto item = bin->item("$I" + e.nombre, enlace_admitido());
  if (!item) return item.error();
  return item->remove();
}

}  // namespace

std::vector<EntradaPapelera> list_trash_entries() { return leer_papeleras(false); }

std::vector<EntradaPapelera> list_trash_info_without_item() { return leer_papeleras(true); }

CodigoError remove_trash_info_without_item(const EntradaPapelera& e) {
  if (!nombre_simple(e.nombre) || e.original.empty()) return kErrorFileNotFound;
  const auto esta = hay_item(e.papelera, e.nombre);
  if (!esta) return kErrorFileNotFound;
  if (*esta) return kErrorAlreadyExists;
  if (!mismo_registro(e)) return kErrorFileNotFound;
  return quitar_registro(e);
}

CodigoError restore_from_recycle_bin(const std::vector<EntradaPapelera>& entradas) {
  std::vector<std::string> claves;
  for (const auto& e : entradas) {
    if (e.original.empty() || !host_path(e.original)) return kErrorPathNotFound;
    const std::string clave = interno::lower_ascii(e.original);
    if (std::find(claves.begin(), claves.end(), clave) != claves.end()) return kErrorInvalidParameter;
    claves.push_back(clave);
    if (GetFileAttributesW(e.original)) return kErrorAlreadyExists;
  }
  for (const auto& e : entradas) {
    if (!nombre_simple(e.nombre) || hay_item(e.papelera, e.nombre) != true) return kErrorFileNotFound;
    // The bin may have changed since it was listed: the record must still name this path.
    if (!mismo_registro(e)) return kErrorFileNotFound;
    // Put back beneath its former folder, held without following links: a
    // folder above it swapped for a link since refuses, never redirects.
    const std::string original(trim_trailing_backslashes(e.original));
    const auto barra = original.find_last_of('\\');
    if (barra == std::string::npos || barra + 1 >= original.size()) return kErrorPathNotFound;
    auto carpeta = open_folder_beneath(std::string_view(original).substr(0, barra + 1));
    if (!carpeta) {
      const DWORD c = carpeta.error();
      return c == kErrorFileNotFound || c == kErrorDirectory ? kErrorPathNotFound : c;
    }
    auto bin = open_folder_beneath(e.papelera);
    if (!bin) return kErrorFileNotFound;
    auto item = bin->item("$R" + e.nombre, enlace_admitido());
    if (!item) return kErrorFileNotFound;
    if (CodigoError c = item->move_to(*carpeta, original.substr(barra + 1))) return c;
    // A record left behind by a failure here names nothing: listings skip it.
    (void)quitar_registro(e);
  }
  return kErrorSuccess;
}

bool is_recycle_bin_path(std::string_view ruta) {
  for (std::size_t i = 0; i <= ruta.size();) {
    const auto fin = std::min(ruta.find_first_of("\\/", i), ruta.size());
    if (interno::lower_ascii(ruta.substr(i, fin - i)) == "$recycle.bin") return true;
    i = fin + 1;
  }
  return false;
}

HRESULT SHQueryRecycleBinW(std::string_view raiz, SHQUERYRBINFO& info) {
  if (info.cbSize != 24) return kEInvalidArg;
  const auto letra = interno::recycle_bin_root_letter(raiz);
  if (!letra) return kEInvalidArg;
  if (!w32::mapa_de_archivo()) {
    ::SHQUERYRBINFO q{};
    q.cbSize = sizeof q;
    const std::wstring r = *letra ? std::wstring(1, static_cast<wchar_t>(*letra)) + L":\\" : std::wstring();
    const ::HRESULT h = ::SHQueryRecycleBinW(r.empty() ? nullptr : r.c_str(), &q);
    if (FAILED(h)) return static_cast<HRESULT>(h);
    info.i64Size = q.i64Size;
    info.i64NumItems = q.i64NumItems;
    return kSOk;
  }
  // The map's letters stand for folders: their bins are the records read here.
  interno::sum_listed_entries(*letra, info);
  return kSOk;
}

}  // namespace win
