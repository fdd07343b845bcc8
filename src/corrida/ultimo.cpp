/*
 * Turns a finished analysis into two byte strings, a reduced folder tree and a JSON summary, and
 * stores them as a pair whose halves can be checked against each other. build_tree_file makes both
 * strings; save_last_analysis writes the tree, then the summary with the tree's hash added by
 * mark_summary_for_tree. summary_fits_tree compares that hash with the tree it is given. A mutex
 * orders saves inside one process and a lock file orders them between processes. node_path stands
 * apart and works on the tree in memory.
 */
#include "corrida/ultimo.h"

#include <algorithm>
#include <mutex>

#include "corrida/registros_json.h"
#include "lib/archivo_datos.h"
#include "lib/blake3.h"
#include "lib/carpeta_datos.h"
#include "plataforma/archivos_atomicos.h"
#include "win/archivos.h"
#include "win/bloqueo.h"
#include "win/entorno.h"
#include "win/ruta_windows.h"

namespace corrida {

namespace {

constexpr std::uint64_t MIB = 1'048'576;

// Lowest byte first on any machine: 0x0102 as a uint16 gives 02 01. T sets the width, so the calls
// name it to fix the record layout.
template <class T>
void put_le(std::string& out, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
}

std::mutex& last_analysis_lock() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string tree_file_bytes(const std::vector<escaneo::FolderTreeNode>& arbol,
                            const std::vector<std::uint32_t>& raices) {
  // (node, parent's new position); the last pushed comes out first.
  std::vector<std::pair<std::uint32_t, std::int32_t>> pila;
  // Roots carry -1 as parent, stored as 0xFFFFFFFF.
  for (auto r : raices) pila.emplace_back(r, -1);
  std::string cuerpo;
  std::uint32_t cuenta = 0;
  while (!pila.empty()) {
    auto [id, padre] = pila.back();
    pila.pop_back();
    if (id >= arbol.size()) continue;
    const auto& n = arbol[id];
    // A root stays whatever its size. A smaller folder below it takes its whole subtree along, as
    // its children are never pushed.
    if (padre != -1 && n.tam < MIB) continue;
    // Counts kept records only, so parent numbers are positions in the file, not tree ids, and a
    // parent always precedes its children.
    const auto posicion = static_cast<std::int32_t>(cuenta++);
    put_le<std::uint32_t>(cuerpo, static_cast<std::uint32_t>(padre));
    put_le<std::uint64_t>(cuerpo, n.tam);
    put_le<std::uint64_t>(cuerpo, n.local);
    put_le<std::uint64_t>(cuerpo, n.archivos);
    put_le<std::uint64_t>(cuerpo, n.reciente);
    // The length prefix has 16 bits; a longer name is cut so that prefix and bytes agree.
    const auto largo = std::min<std::size_t>(n.nombre.size(), 65535);
    put_le<std::uint16_t>(cuerpo, static_cast<std::uint16_t>(largo));
    cuerpo.append(n.nombre, 0, largo);
    for (auto h : n.hijos) pila.emplace_back(h, posicion);
  }
  std::string out;
  out.reserve(4 + cuerpo.size());
  put_le<std::uint32_t>(out, cuenta);
  out += cuerpo;
  return out;
}

std::optional<std::pair<std::string, std::string>> build_tree_file(const corrida::Resumen& resumen,
                                                                   const std::vector<escaneo::FolderTreeNode>& arbol,
                                                                   const std::vector<std::uint32_t>& raices) {
  std::string json;
  try {
    json = compact_text(serialize_analysis_result(resumen));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return std::make_pair(tree_file_bytes(arbol, raices), std::move(json));
}

namespace {

constexpr std::string_view MARCA = ",\"arbol_blake3\":\"";

std::string hex(const lib::Blake3Digest& d) {
  static constexpr char cifras[] = "0123456789abcdef";
  std::string r;
  for (auto b : d) {
    r.push_back(cifras[static_cast<unsigned char>(b) >> 4]);
    r.push_back(cifras[static_cast<unsigned char>(b) & 0xF]);
  }
  return r;
}

}  // namespace

std::string mark_summary_for_tree(std::string_view resumen, std::string_view arbol) {
  std::string r(resumen);
  if (r.size() < 2 || r.back() != '}') return r;
  r.pop_back();
  // "{}" has no member before the mark, so the comma is left out.
  if (r.back() != '{') r += MARCA;
  else r += MARCA.substr(1);
  r += hex(lib::blake3(arbol));
  r += "\"}";
  return r;
}

bool summary_fits_tree(std::string_view resumen, std::string_view arbol) {
  constexpr std::size_t kHex = 64;
  const auto cola = MARCA.substr(1);
  if (resumen.size() < cola.size() + kHex + 2) return true;  // written before the mark existed
  // Found by position, without parsing: 16 characters of key, 64 hex digits and the closing quote
  // and brace, 82 in all. The mark must therefore stay the very end of the text.
  const auto inicio = resumen.size() - kHex - 2 - cola.size();
  if (resumen.substr(inicio, cola.size()) != cola) return true;
  return resumen.substr(inicio + cola.size(), kHex) == hex(lib::blake3(arbol));
}

win::CodigoError save_last_analysis(const std::string& carpeta_datos, const std::string& arbol,
                                    const std::string& resumen) {
  std::lock_guard g(last_analysis_lock());
  const auto carpeta = lib::join_path(carpeta_datos, "ultimo");
  lib::create_data_folder(carpeta);
  // The window and the scheduled run are two processes: the pair on the disk
  // must come from one analysis. A folder that takes no lock file is written as before.
  auto cerrojo = win::BloqueoArchivo::exclusivo(lib::join_path(carpeta_datos, ARCHIVO_CERROJO_ULTIMO));
  // Tree first: if the run stops after this write, the old summary still holds the old tree's hash
  // and a changed tree no longer matches it.
  if (auto e = plataforma::write_file_atomically(carpeta, "arbol.bin", arbol)) return e;
  return plataforma::write_file_atomically(carpeta, "resumen.json", mark_summary_for_tree(resumen, arbol));
}

// A root's name without its trailing backslashes.
static std::string_view sin_barras(std::string_view r) { return win::trim_trailing_backslashes(r); }

std::string node_path(const std::vector<escaneo::FolderTreeNode>& arbol, std::uint32_t id) {
  std::vector<std::uint32_t> cadena;
  // The hop limit guards against a damaged parent chain (a tree read back from disk).
  for (std::uint32_t n = id; n < arbol.size() && cadena.size() <= arbol.size(); n = arbol[n].padre) {
    cadena.push_back(n);
    if (arbol[n].padre == escaneo::SIN_PADRE) break;
  }
  if (cadena.empty()) return {};
  // The last link is the topmost folder; trimming it keeps the joins below from doubling the
  // backslash.
  std::string ruta(sin_barras(arbol[cadena.back()].nombre));
  for (auto it = cadena.rbegin() + 1; it != cadena.rend(); ++it) {
    ruta += '\\';
    ruta += arbol[*it].nombre;
  }
  // A bare drive needs its backslash back: "C:" becomes "C:\".
  if (ruta.empty() || ruta.size() == 2) ruta += '\\';
  return ruta;
}

}  // namespace corrida
