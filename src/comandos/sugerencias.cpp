/*
 * Changes findings of the held analysis in place: items move between the offered and the postponed
 * list, or another copy of a duplicate group becomes the kept one. Each command takes
 * cambio_resultado first and the held summary's lock second; a move takes the postponed map's lock
 * last, and this order has to stay the same everywhere to avoid a deadlock. After a change the
 * totals are added up again and the finding is serialized while the locks are still held.
 */
#include "comandos/sugerencias.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "corrida/registros_json.h"
#include "idioma/idioma.h"
#include "lib/carpeta_datos.h"
#include "lib/descartes.h"
#include "win/archivos.h"

namespace comandos {
namespace {

// Only offered items count: postponing an item of 10 bytes out of a finding of 30 leaves 20.
void sum_items(Hallazgo& h) {
  h.bytes = 0;
  h.local = 0;
  for (const auto& i : h.items) {
    h.bytes += i.bytes;
    h.local += i.local;
  }
}

Hallazgo* find_finding(Resumen& r, const std::string& id) {
  for (auto& h : r.hallazgos)
    if (h.id == id) return &h;
  return nullptr;
}

// Takes the finding out of `de` for the paths asked, puts it at the end of
// `a`, and keeps the postponed map and the file in step; shared by both
// commands, which differ only in the direction and the map change.
template <class Cambio>
Respuesta move_items(Estado& e, const std::string& id, const std::vector<std::string>& rutas, bool posponer,
                     Cambio&& cambiar_mapa) {
  std::lock_guard par(e.cambio_resultado);
  auto resumen = e.resumen_actual.lock();
  if (!resumen->has_value()) return Respuesta::exito();
  Hallazgo* h = find_finding(**resumen, id);
  if (!h) return Respuesta::exito();
  auto mapa = e.descartes.lock();
  const std::set<std::string> pedidas(rutas.begin(), rutas.end());
  auto& de = posponer ? h->items : h->pospuestos;
  auto& a = posponer ? h->pospuestos : h->items;
  std::vector<Item> quedan;
  quedan.reserve(de.size());
  for (auto& i : de) {
    if (pedidas.count(i.ruta)) {
      // The map change comes before the move because it needs i.ruta for the key and sets or
      // clears i.hasta on the item that then travels to the other list.
      cambiar_mapa(*mapa, postponement_key(h->regla, i.ruta), i);
      a.push_back(std::move(i));
    } else {
      quedan.push_back(std::move(i));
    }
  }
  de = std::move(quedan);
  // Items taken back land at the end, so the offered list is put in order of local size again,
  // largest first; the stable sort leaves equal sizes in the order they had.
  if (!posponer && h->items.size() >= 2)
    std::stable_sort(h->items.begin(), h->items.end(), [](const Item& x, const Item& y) { return x.local > y.local; });
  sum_items(*h);
  // Written while the map is still locked, so no other change can slip in between the map and its
  // file.
  lib::write_postponed_file(lib::join_path(e.carpeta_datos, lib::ARCHIVO_DESCARTES), *mapa);
  return Respuesta::exito(corrida::serialize_finding(*h));
}

std::string texto(std::string_view es) { return idioma::translate_builtin(es); }

std::uint64_t unix_seconds(win::FileTime t) {
  // A FILETIME counts steps of 100 nanoseconds, 10,000,000 to the second. A time before the Unix
  // epoch gives 0, since the unsigned result cannot hold a negative one.
  return t < win::kFiletimeUnixEpoch ? 0 : (t - win::kFiletimeUnixEpoch) / 10000000ull;
}

}  // namespace

std::string postponement_key(const std::string& regla, const std::string& ruta) {
  if (ruta.find_first_of("\\/") == std::string::npos && idioma::current_language_code() != "es") {
    // A label may be held in its translated form, so each Spanish text is translated and compared
    // until one matches; a label that matches none is keyed as it stands.
    for (const auto& [es, en] : idioma::builtin_english_pairs()) {
      (void)en;
      if (idioma::translate_builtin(es) == ruta) return regla + "|" + std::string(es);
    }
  }
  return regla + "|" + ruta;
}

Respuesta descartar(Estado& e, const std::string& id, const std::vector<std::string>& rutas, std::uint64_t hasta) {
  return move_items(e, id, rutas, true, [hasta](lib::PostponedMap& m, const std::string& clave, Item& i) {
    m[clave] = hasta;
    i.hasta = hasta;
  });
}

Respuesta reincluir(Estado& e, const std::string& id, const std::vector<std::string>& rutas) {
  return move_items(e, id, rutas, false, [](lib::PostponedMap& m, const std::string& clave, Item& i) {
    m.erase(clave);
    i.hasta.reset();
  });
}

Respuesta elegir_conservada(Estado& e, const std::string& id, const std::string& actual, const std::string& nueva) {
  std::lock_guard par(e.cambio_resultado);
  auto resumen = e.resumen_actual.lock();
  if (!resumen->has_value()) return Respuesta::fallo(texto("No hay un análisis hecho."));
  Hallazgo* h = nullptr;
  for (auto& x : (*resumen)->hallazgos)
    if (x.id == id && x.regla == "repetidos") {
      h = &x;
      break;
    }
  if (!h) return Respuesta::fallo(texto("Esa sugerencia ya no existe."));
  // The new copy must be an offered item whose original is the copy kept until now; a postponed
  // one is not found here.
  auto elegida = std::find_if(h->items.begin(), h->items.end(),
                              [&](const Item& i) { return i.ruta == nueva && i.original && *i.original == actual; });
  if (elegida == h->items.end()) return Respuesta::fallo(texto("Esa copia no es de este grupo."));
  // The copy kept until now is looked up on the disk before anything changes, so a refusal leaves
  // the finding as it was.
  auto info = win::GetFileInformation(actual, true);
  if (!info) return Respuesta::fallo(texto("La copia que se conservaba ya no está."));

  // The note is shown as it stands: it is written in the user's language.
  const std::string nota =
      idioma::fill_text_placeholders("Mismo contenido que {x}", "Same content as {x}", {{"x", nueva}});
  // The chosen copy stops being offered and the rest of its group points to it: with A kept and B
  // and C offered, choosing B leaves C and then A, both with B as their original.
  h->items.erase(elegida);
  for (auto& i : h->items)
    if (i.original && *i.original == actual) {
      i.original = nueva;
      i.nota = nota;
    }
  // A kept copy with names of its own elsewhere frees nothing when sent away: it is not offered.
  if (info->enlaces <= 1) {
    Item antes;
    antes.ruta = actual;
    antes.bytes = info->tam;
    antes.local = info->tam;
    antes.modificado = unix_seconds(info->escrito);
    antes.nota = nota;
    antes.original = nueva;
    h->items.push_back(std::move(antes));
  }
  sum_items(*h);
  return Respuesta::exito(corrida::serialize_finding(*h));
}

}  // namespace comandos
