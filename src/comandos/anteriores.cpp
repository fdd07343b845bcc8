/*
 * Holds the current analysis and the one before it, and can refill the current one from disk. An
 * analysis is a tree and a summary under separate locks, so a change takes the pair lock first and
 * then each of the two locks on its own. A new result pushes the current pair back, going back
 * swaps the two, and a load from disk replaces the current pair and leaves the previous one alone.
 * The list of saved analyses is refreshed on each request and does not touch these pairs.
 */
#include "comandos/anteriores.h"

#include "corrida/historia.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "lib/carpeta_datos.h"
#include "comandos/estado.h"
#include "lib/operaciones.h"
#include "corrida/resumen_guardado.h"
#include "corrida/ultimo.h"
#include "win/archivos.h"

namespace comandos {

using namespace lib;
using namespace corrida;

using nlohmann::ordered_json;

namespace {

// A path that gives no information, for whatever reason, counts as gone.
bool entry_exists(const std::string& ruta) { return static_cast<bool>(win::GetFileInformation(ruta, false)); }

// The look-ups of a load happen here, with no lock held.
void check_against_disk(Resumen& r) {
  for (auto& h : r.hallazgos) {
    // Their items are labels or system places, not paths to look up.
    if (h.accion == "abrir" || h.accion == "config" || h.accion == "sistema" || h.accion == "vaciar" ||
        h.accion == "comando_contenedor")
      continue;
    std::erase_if(h.items, [](const Item& i) { return !entry_exists(i.ruta); });
    // The totals are rebuilt from the items that are left: with items of 300 and 200 bytes and the
    // second gone, the finding shows 300.
    h.bytes = 0;
    h.local = 0;
    for (const auto& i : h.items) {
      h.bytes += i.bytes;
      h.local += i.local;
    }
  }
  // A finding with no items left still stays while it has postponed ones.
  std::erase_if(r.hallazgos, [](const Hallazgo& h) { return h.items.empty() && h.pospuestos.empty(); });
  std::erase_if(r.grandes, [](const escaneo::LargeFileEntry& g) { return !entry_exists(g.ruta); });
}

std::optional<Resumen> read_summary_file(const std::string& carpeta) {
  auto bytes = win::read_file_bytes(join_path(carpeta, "resumen.json"));
  if (!bytes) return std::nullopt;
  auto leido = read_saved_summary(*bytes);
  if (auto* r = std::get_if<Resumen>(&leido)) return std::move(*r);
  return std::nullopt;
}

}  // namespace

void hold_new_result(Estado& e, HeldAnalysis resultado, Resumen resumen) {
  // Taken before the two inner locks and kept until the previous pair is set, so another holder of
  // this lock never meets a new tree with an old summary.
  std::lock_guard par(e.cambio_resultado);
  std::optional<HeldAnalysis> viejo;
  std::optional<Resumen> viejo_resumen;
  {
    auto r = e.resultado.lock();
    viejo = std::exchange(*r, std::move(resultado));
  }
  {
    auto r = e.resumen_actual.lock();
    viejo_resumen = std::exchange(*r, std::move(resumen));
  }
  // With only half a pair held before, analisis_anterior keeps what it had.
  if (viejo && viejo_resumen) e.analisis_anterior.set(std::make_pair(std::move(*viejo), std::move(*viejo_resumen)));
}

std::optional<Resumen> ultimo_analisis(Estado& e, bool si_es_mas_nuevo, const ListaDiscos& lista_discos) {
  const auto carpeta = join_path(e.carpeta_datos, "ultimo");
  const bool hay = e.resultado.lock()->has_value();
  if (hay) {
    // Once a result is held, the saved one replaces it only on request, with no operation running
    // and with a strictly later date; an equal date keeps the held one.
    if (!si_es_mas_nuevo || operation_running()) return std::nullopt;
    std::uint64_t fecha_actual = 0;
    {
      auto r = e.resumen_actual.lock();
      if (r->has_value()) fecha_actual = (*r)->fecha;
    }
    auto guardado = read_summary_file(carpeta);
    if (!guardado || guardado->fecha <= fecha_actual) return std::nullopt;
  }
  // The raw bytes are needed here, since the match with the tree is checked on them before either
  // file is parsed.
  auto bytes_resumen = win::read_file_bytes(join_path(carpeta, "resumen.json"));
  if (!bytes_resumen) return std::nullopt;
  auto bytes = win::read_file_bytes(join_path(carpeta, "arbol.bin"));
  if (!bytes) return std::nullopt;
  // A tree and a summary of two analyses (a save cut between its two
  // renames) are no last analysis; the history keeps its record.
  if (!corrida::summary_fits_tree(*bytes_resumen, *bytes)) return std::nullopt;
  std::optional<Resumen> resumen;
  if (auto leido = read_saved_summary(*bytes_resumen); auto* r = std::get_if<Resumen>(&leido)) resumen = std::move(*r);
  if (!resumen) return std::nullopt;
  auto arbol = read_tree_file(*bytes);
  if (!arbol) return std::nullopt;

  // Ids in the saved summary are not relied on: each root takes the id of the tree root with the
  // same name.
  for (auto& raiz : resumen->raices)
    for (auto id : arbol->raices)
      if (arbol->nodos[id].nombre == raiz.nombre) {
        raiz.id = id;
        break;
      }
  // Drops roots that found no partner. The id is looked for among the tree's roots first, and only
  // then used as an index into the nodes.
  std::erase_if(resumen->raices, [&](const NodoVista& v) {
    return std::find(arbol->raices.begin(), arbol->raices.end(), v.id) == arbol->raices.end() ||
           arbol->nodos[v.id].nombre != v.nombre;
  });
  check_against_disk(*resumen);
  resumen->guardado = true;
  // An empty function gives no drives, and the sizes stay as saved; so do those of a drive that is
  // no longer listed.
  const auto hoy = lista_discos ? lista_discos() : std::vector<plataforma::Disco>{};
  for (auto& d : resumen->discos)
    for (const auto& h : hoy)
      if (h.letra == d.letra) {
        d.total = h.total;
        d.libre = h.libre;
        break;
      }

  // The old held pair is dropped, never made the previous one.
  std::lock_guard par(e.cambio_resultado);
  e.resultado.set(HeldAnalysis{std::move(arbol->nodos), std::move(arbol->raices), {}});
  e.resumen_actual.set(*resumen);
  return resumen;
}

std::optional<std::vector<std::string>> lugares_anterior(Estado& e) {
  auto previo = e.analisis_anterior.lock();
  if (!previo->has_value()) return std::nullopt;
  std::vector<std::string> rutas;
  for (const auto& r : (*previo)->second.raices) rutas.push_back(r.ruta);
  return rutas;
}

std::optional<Resumen> volver_al_anterior(Estado& e) {
  std::lock_guard par(e.cambio_resultado);
  // Taking the pair out leaves the place empty for the one being replaced, so a second call
  // switches back again.
  auto previo = e.analisis_anterior.take();
  if (!previo) return std::nullopt;
  // Copied before the summary is moved into the held state below.
  Resumen respuesta = previo->second;
  std::optional<HeldAnalysis> viejo;
  std::optional<Resumen> viejo_resumen;
  {
    auto r = e.resultado.lock();
    viejo = std::exchange(*r, std::move(previo->first));
  }
  {
    auto r = e.resumen_actual.lock();
    viejo_resumen = std::exchange(*r, std::move(previo->second));
  }
  if (viejo && viejo_resumen) e.analisis_anterior.set(std::make_pair(std::move(*viejo), std::move(*viejo_resumen)));
  return respuesta;
}

ordered_json analisis_anteriores(Estado& e) {
  // The refresh comes before the copy, and the JSON is then built from the copy, not from the
  // shared list.
  corrida::refresh_saved_analyses(e.carpeta_datos, e.analisis_guardados);
  const auto lista = e.analisis_guardados.copy();
  ordered_json a = ordered_json::array();
  for (const auto& r : lista) a.push_back(saved_analysis_json(r));
  return a;
}

}  // namespace comandos
