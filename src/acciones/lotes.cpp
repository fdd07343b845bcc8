#include "acciones/lotes.h"

#include <limits>
#include <map>

namespace acciones {
namespace {

std::uint64_t suma_tope(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

bool is_network_path(std::string_view ruta) {
  if (ruta.starts_with("\\\\?\\UNC\\")) return true;
  if (ruta.starts_with("\\\\?\\")) ruta.remove_prefix(4);
  return ruta.starts_with("\\\\") || ruta.starts_with("//");
}

std::vector<std::vector<std::size_t>> make_recycle_batches(const std::vector<std::uint64_t>& tamanos) {
  const std::size_t n = tamanos.size();
  std::size_t limite = (n + 23) / 24;
  if (limite > kItemsPorLoteMax) limite = kItemsPorLoteMax;
  if (limite < 1) limite = 1;
  std::vector<std::vector<std::size_t>> lotes;
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t junto = suma_tope(bytes, tamanos[i]);
    if (lotes.empty() || lotes.back().size() >= limite || junto > kBytesPorLote) {
      lotes.emplace_back();
      bytes = tamanos[i];
    } else {
      bytes = junto;
    }
    lotes.back().push_back(i);
  }
  return lotes;
}

Reparto check_recycle_bin_room(
    const std::vector<ItemSala>& items, const std::function<std::optional<std::string>(const std::string&)>& volumen_de,
    const std::function<Sala(const std::string& volumen, const std::string& ruta)>& sala_de) {
  Reparto r;
  std::map<std::string, Sala> salas;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& it = items[i];
    std::optional<std::string> v;
    if (is_network_path(it.ruta) || !(v = volumen_de(it.ruta))) {
      r.caben.push_back(i);
      continue;
    }
    auto s = salas.find(*v);
    if (s == salas.end()) s = salas.emplace(*v, sala_de(*v, it.ruta)).first;
    const std::uint64_t nuevo = suma_tope(s->second.usado, it.tam);
    if (s->second.capacidad != 0 && nuevo > s->second.capacidad) {
      r.rechazados.push_back(i);
    } else {
      s->second.usado = nuevo;
      r.caben.push_back(i);
    }
  }
  return r;
}

}  // namespace acciones
