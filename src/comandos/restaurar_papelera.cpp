/*
 * Reverses one history entry by matching its items to Recycle Bin entries and restoring the
 * matches. The listing is grouped by lower-case original path, each item removes the entry whose
 * date fits the action best, and the matches are restored in batches. When a batch does not
 * succeed, its items are gone through one at a time. Items without a match, or whose place is
 * taken or protected, fail without stopping the others.
 */
#include "comandos/restaurar_papelera.h"

#include <unordered_map>
#include <utility>

#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"

namespace comandos {

// `lista.size()` stands for "none yet" in both positions, so an empty list gives 0, which is no
// valid index. With `umbral` 998, dates 990, 1005 and 999 give position 2; dates 990 and 995 give
// position 1.
std::size_t pick_recycle_bin_entry(const std::vector<win::EntradaPapelera>& lista, std::int64_t umbral) {
  std::size_t despues = lista.size(), antes = lista.size();
  for (std::size_t i = 0; i < lista.size(); ++i) {
    const auto f = lista[i].fecha;
    if (f >= umbral) {
      if (despues == lista.size() || f < lista[despues].fecha) despues = i;
    } else if (antes == lista.size() || f >= lista[antes].fecha) {
      antes = i;
    }
  }
  return despues != lista.size() ? despues : antes;
}

UndoOutcome undo_recycled_items(const lib::Accion& entrada) {
  UndoOutcome r;
  std::unordered_map<std::string, std::vector<win::EntradaPapelera>> tabla;
  for (auto& e : win::list_trash_entries()) {
    if (e.original.empty()) continue;  // on no drive: no item can name it
    tabla[plataforma::to_lower_unicode(e.original)].push_back(std::move(e));
  }
  // The clock of the action started before any item was sent.
  const std::int64_t umbral = static_cast<std::int64_t>(entrada.fecha) - 2;

  std::vector<std::pair<std::string, win::EntradaPapelera>> lista;
  for (const auto& item : entrada.items) {
    std::vector<win::EntradaPapelera>* candidatos = nullptr;
    // The recorded path comes first; `canonica` is looked up only if that one has no entry left.
    std::vector<std::string> claves{plataforma::to_lower_unicode(item.ruta)};
    if (item.canonica) claves.push_back(plataforma::to_lower_unicode(*item.canonica));
    for (const auto& k : claves) {
      auto it = tabla.find(k);
      if (it != tabla.end() && !it->second.empty()) {
        candidatos = &it->second;
        break;
      }
    }
    if (!candidatos) {
      r.fallidos.push_back(item.ruta);
      continue;
    }
    const auto i = pick_recycle_bin_entry(*candidatos, umbral);
    // Taking the entry out of the group keeps a later item with the same path from being paired
    // with the same deletion. Moving the last entry into the gap avoids shifting the rest.
    win::EntradaPapelera elegida = std::move((*candidatos)[i]);
    (*candidatos)[i] = std::move(candidatos->back());
    candidatos->pop_back();
    if (win::path_exists(item.ruta) || plataforma::is_protected_system_path(item.ruta)) {
      r.fallidos.push_back(item.ruta);
      continue;
    }
    lista.emplace_back(item.ruta, std::move(elegida));
  }

  // The last batch may be shorter: 70 matches go as 64 and 6.
  for (std::size_t inicio = 0; inicio < lista.size(); inicio += kLoteRestauracion) {
    const std::size_t fin = std::min(lista.size(), inicio + kLoteRestauracion);
    std::vector<win::EntradaPapelera> lote;
    for (std::size_t i = inicio; i < fin; ++i) lote.push_back(lista[i].second);
    if (win::restore_from_recycle_bin(lote) == win::kErrorSuccess) {
      for (std::size_t i = inicio; i < fin; ++i) r.devueltos.push_back(lista[i].first);
      continue;
    }
    // The batch stopped somewhere: what is back counts, the rest goes alone.
    for (std::size_t i = inicio; i < fin; ++i) {
      if (win::path_exists(lista[i].first) ||
          win::restore_from_recycle_bin({lista[i].second}) == win::kErrorSuccess)
        r.devueltos.push_back(lista[i].first);
      else
        r.fallidos.push_back(lista[i].first);
    }
  }
  return r;
}

}  // namespace comandos
