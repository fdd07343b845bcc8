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

bool still_in_bin(const std::vector<win::EntradaPapelera>& listado, const win::EntradaPapelera& e) {
  for (const auto& x : listado)
    if (x.papelera == e.papelera && x.nombre == e.nombre) return true;
  return false;
}

}  // namespace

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
    if (!e.original.empty()) tabla[lower_text(e.original)].push_back(std::move(e));

  const auto fecha = static_cast<std::int64_t>(entrada.fecha);
  std::vector<Par> lista;
  for (const auto& item : entrada.items) {
    std::vector<win::EntradaPapelera>* candidatas = nullptr;
    std::vector<std::string> claves = {lower_text(item.ruta)};
    if (item.canonica) claves.push_back(lower_text(*item.canonica));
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
    win::EntradaPapelera elegida = std::move((*candidatas)[pos]);
    (*candidatas)[pos] = std::move(candidatas->back());
    candidatas->pop_back();
    // Nothing is put back over what holds its place, nor into a protected folder.
    if (win::path_exists(item.ruta) || plataforma::is_protected_system_path(item.ruta)) {
      d.fallidos.push_back(item.ruta);
      continue;
    }
    lista.push_back({item.ruta, std::move(elegida)});
  }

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

Devolucion undo_action(const lib::Accion& entrada, const PiezasPapelera& piezas) {
  if (entrada.tipo == "papelera") return undo_recycled_items(entrada, piezas);
  // The other kinds' reversals come with their kinds.
  return {};
}

Respuesta deshacer(Estado& estado, std::uint64_t id, const PiezasPapelera& piezas) {
  auto permiso = lib::begin_exclusive_operation(idioma::pick_language_text("Deshacer un cambio", "Undoing a change"));
  if (!permiso) return Respuesta::fallo(permiso.rechazo);
  if (estado.ajustes.lock()->solo_mirar || lib::read_policy(lib::program_data_dir()))
    return Respuesta::fallo(idioma::translate_builtin("Quorvane está en modo \"sólo mirar\": no hace cambios en el disco."));

  std::optional<lib::Accion> copia;
  {
    auto acciones = estado.acciones.lock();
    for (const auto& a : *acciones)
      if (a.id == id) {
        copia = a;
        break;
      }
  }
  if (!copia) return Respuesta::fallo(idioma::translate_builtin("No se encontró esa acción."));
  if (copia->deshecha || !copia->se_puede_deshacer)
    return Respuesta::fallo(idioma::translate_builtin("Esa acción no se puede deshacer."));

  const auto d = undo_action(*copia, piezas);

  nlohmann::ordered_json historial = nlohmann::ordered_json::array();
  {
    auto acciones = estado.acciones.lock();
    if (!d.devueltos.empty()) {
      std::set<std::string> vueltos;
      for (const auto& r : d.devueltos) vueltos.insert(lower_text(r));
      lib::update_action_journal_in(estado.carpeta_datos, *acciones, estado.siguiente_accion, std::nullopt,
                                    [&](std::vector<lib::Accion>& lista) {
                                      for (auto& a : lista) {
                                        if (a.id != id) continue;
                                        std::erase_if(a.items, [&](const lib::ItemAccion& i) {
                                          return vueltos.count(lower_text(i.ruta)) > 0;
                                        });
                                        a.bytes = 0;
                                        for (const auto& i : a.items) a.bytes += i.bytes;
                                        a.deshecha = a.items.empty();
                                        break;
                                      }
                                    });
    }
    for (const auto& a : *acciones) historial.push_back(lib::action_to_json(a));
  }
  nlohmann::ordered_json r;
  r["recuperados"] = d.devueltos.size();
  r["fallidos"] = d.fallidos;
  r["historial"] = std::move(historial);
  return Respuesta::exito(std::move(r));
}

}  // namespace comandos
