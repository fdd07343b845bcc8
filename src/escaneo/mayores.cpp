#include "escaneo/tipos.h"

#include <algorithm>

namespace escaneo {
namespace {

bool menor(const BigFileList::Entry& a, const BigFileList::Entry& b) { return a.bytes > b.bytes; }

std::size_t name_length(const std::string& texto, std::uint32_t desde) {
  return static_cast<unsigned char>(texto[desde]) |
         static_cast<std::size_t>(static_cast<unsigned char>(texto[desde + 1])) << 8;
}

}  // namespace

std::string_view BigFileList::name(std::size_t i) const {
  const std::uint32_t desde = entradas_[i].nombre;
  return std::string_view(texto_).substr(desde + 2, name_length(texto_, desde));
}

std::uint32_t BigFileList::put_name(std::string_view nombre) {
  const auto desde = static_cast<std::uint32_t>(texto_.size());
  texto_.push_back(static_cast<char>(nombre.size() & 0xFF));
  texto_.push_back(static_cast<char>(nombre.size() >> 8));
  texto_.append(nombre);
  return desde;
}

// The names of entries that gave way are dropped once they are half the text.
void BigFileList::compact() {
  std::string nuevo;
  nuevo.reserve(texto_.size() - muertos_);
  for (auto& e : entradas_) {
    const std::size_t n = name_length(texto_, e.nombre) + 2;
    const auto desde = static_cast<std::uint32_t>(nuevo.size());
    nuevo.append(texto_, e.nombre, n);
    e.nombre = desde;
  }
  texto_ = std::move(nuevo);
  muertos_ = 0;
}

void BigFileList::add_largest(std::uint32_t carpeta, std::string_view nombre, std::uint64_t bytes,
                              std::uint64_t modificado, std::size_t tope) {
  if (nombre.size() > 0xFFFF || tope == 0) return;
  if (entradas_.size() < tope) {
    if (entradas_.empty() && tope != SIZE_MAX) {
      entradas_.reserve(tope);
      texto_.reserve(tope * 16);
    }
    entradas_.push_back({bytes, modificado, carpeta, put_name(nombre)});
    if (entradas_.size() == tope) std::make_heap(entradas_.begin(), entradas_.end(), menor);
    return;
  }
  if (bytes <= entradas_.front().bytes) return;
  std::pop_heap(entradas_.begin(), entradas_.end(), menor);
  muertos_ += name_length(texto_, entradas_.back().nombre) + 2;
  entradas_.back() = {bytes, modificado, carpeta, put_name(nombre)};
  std::push_heap(entradas_.begin(), entradas_.end(), menor);
  if (muertos_ * 2 > texto_.size()) compact();
}

std::string tree_file_path(const std::vector<FolderTreeNode>& arbol, std::uint32_t carpeta, std::string_view nombre) {
  std::vector<std::uint32_t> cadena;
  // The hop limit guards against a damaged parent chain.
  for (std::uint32_t n = carpeta; n < arbol.size() && cadena.size() <= arbol.size(); n = arbol[n].padre) {
    cadena.push_back(n);
    if (arbol[n].padre == SIN_PADRE) break;
  }
  if (cadena.empty()) return {};
  std::string ruta = arbol[cadena.back()].nombre;
  for (auto it = cadena.rbegin() + 1; it != cadena.rend(); ++it) {
    if (ruta.empty() || ruta.back() != '\\') ruta += '\\';
    ruta += arbol[*it].nombre;
  }
  if (ruta.empty() || ruta.back() != '\\') ruta += '\\';
  ruta += nombre;
  return ruta;
}

}  // namespace escaneo
