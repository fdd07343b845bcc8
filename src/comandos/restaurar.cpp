/*
 * Puts the items of one recorded deletion back from the Recycle Bin. One listing of the bin is
 * grouped by normalised, lower-case original path; each item then takes one entry out of its
 * group, picked by date, and the pairs found go back in batches. A batch that does not report
 * success is settled item by item against a fresh listing. Both bin calls can be replaced through
 * `piezas`, and every item ends up in exactly one of the two result lists.
 */
#include "comandos/restaurar.h"

#include <map>
#include <set>
#include <unordered_map>

#include "comandos/resultados.h"
#include "idioma/idioma.h"
#include "lib/ajustes.h"
#include "lib/operaciones.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"

namespace comandos {
namespace {

struct Par {
  std::string ruta;
  win::EntradaPapelera entrada;
};

// Bin folder and name together identify one deletion; the original path would not, since the same
// path can have been deleted several times.
bool still_in_bin(const std::vector<win::EntradaPapelera>& listado, const win::EntradaPapelera& e) {
  for (const auto& x : listado)
    if (x.papelera == e.papelera && x.nombre == e.nombre) return true;
  return false;
}

// Entries recorded before paths were normalised may end in a separator.
std::string bin_key(std::string_view ruta) { return plataforma::to_lower_unicode(normalize_interface_path(ruta)); }

}  // namespace

// Needs a non-empty list, as `ultima` is dereferenced when nothing passes the threshold. With
// `fecha` 1000 the threshold is 998: dates 990, 999 and 1005 give 999, while 990 and 995 alone
// give 995.
std::size_t choose_deletion(const std::vector<win::EntradaPapelera>& candidatas, std::int64_t fecha) {
  const std::int64_t umbral = fecha - 2;
  std::optional<std::size_t> primera, ultima;
  for (std::size_t i = 0; i < candidatas.size(); ++i) {
    const auto f = candidatas[i].fecha;
    if (f >= umbral && (!primera || f < candidatas[*primera].fecha)) primera = i;
    if (!ultima || f >= candidatas[*ultima].fecha) ultima = i;
  }
  return primera ? *primera : *ultima;
}

Devolucion undo_recycled_items(const lib::Accion& entrada, const PiezasPapelera& piezas) {
  const auto listar = piezas.listar ? piezas.listar : [] { return win::list_trash_entries(); };
  const auto restaurar = piezas.restaurar ? piezas.restaurar : [](const std::vector<win::EntradaPapelera>& l) {
    return win::restore_from_recycle_bin(l);
  };
  Devolucion d;
  std::unordered_map<std::string, std::vector<win::EntradaPapelera>> tabla;
  for (auto& e : listar())
    if (!e.original.empty()) tabla[bin_key(e.original)].push_back(std::move(e));

  const auto fecha = static_cast<std::int64_t>(entrada.fecha);
  std::vector<Par> lista;
  for (const auto& item : entrada.items) {
    std::vector<win::EntradaPapelera>* candidatas = nullptr;
    std::vector<std::string> claves = {bin_key(item.ruta)};
    // The second key is tried only when the first has no entries left.
    if (item.canonica) claves.push_back(bin_key(*item.canonica));
    for (const auto& c : claves) {
      auto it = tabla.find(c);
      if (it != tabla.end() && !it->second.empty()) {
        candidatas = &it->second;
        break;
      }
    }
    if (!candidatas) {
      d.fallidos.push_back(item.ruta);
      continue;
    }
    const auto pos = choose_deletion(*candidatas, fecha);
    // The chosen entry leaves the table, so two items with the same path never claim one deletion.
    // It is used up even when the check below rejects the item.
    win::EntradaPapelera elegida = std::move((*candidatas)[pos]);
    (*candidatas)[pos] = std::move(candidatas->back());
    candidatas->pop_back();
    // Nothing is put back over what holds its place, nor into a protected folder.
    if (const auto ruta = normalize_interface_path(item.ruta);
        win::path_exists(ruta) || plataforma::is_protected_system_path(ruta)) {
      d.fallidos.push_back(item.ruta);
      continue;
    }
    lista.push_back({item.ruta, std::move(elegida)});
  }

  // 130 pairs go as batches of 64, 64 and 2.
  for (std::size_t inicio = 0; inicio < lista.size(); inicio += kLoteRestaurar) {
    const std::size_t fin = std::min(lista.size(), inicio + kLoteRestaurar);
    std::vector<win::EntradaPapelera> lote;
    for (std::size_t i = inicio; i < fin; ++i) lote.push_back(lista[i].entrada);
    if (restaurar(lote) == win::kErrorSuccess) {
      for (std::size_t i = inicio; i < fin; ++i) d.devueltos.push_back(lista[i].ruta);
      continue;
    }
    // An item came back only when its own deletion left the bin: something
    // else now at its path does not make it returned.
    const auto despues = listar();
    // Gone from the bin and present at its path means returned; gone but absent means failed.
    // Still in the bin, it is retried alone only if its path is free.
    for (std::size_t i = inicio; i < fin; ++i) {
      const auto& p = lista[i];
      if (!still_in_bin(despues, p.entrada)) {
        (win::path_exists(p.ruta) ? d.devueltos : d.fallidos).push_back(p.ruta);
      } else if (win::path_exists(p.ruta)) {
        d.fallidos.push_back(p.ruta);
      } else {
        (restaurar({p.entrada}) == win::kErrorSuccess ? d.devueltos : d.fallidos).push_back(p.ruta);
      }
    }
  }
  return d;
}

}  // namespace comandos
