// The Recycle Bin kind: safety refusals, then deletion for good, removal of
// empty folders, or the room check, batches and three sending workers.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <string_view>
#include <thread>

#include "acciones/comprobaciones.h"
#include "acciones/lotes.h"
#include "corrida/lugares.h"
#include "escaneo/nube.h"
#include "hallazgos/sistema.h"
#include "idioma/idioma.h"
#include "limpieza/capacidad.h"
#include "limpieza/ejecucion.h"
#include "limpieza/papelera.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "win/papelera.h"
#include "win/papelera_envio.h"
#include "win/rutas.h"

namespace limpieza {

namespace {

std::string texto_nube() {
  return idioma::pick_language_text(
      "Esta carpeta tiene archivos que están sólo en la nube: irían a la papelera de OneDrive en internet y "
      "Quorvane no podría deshacerlo. No se tocó.",
      "This folder has files that are only in the cloud: they would go to OneDrive's online recycle bin and "
      "Quorvane couldn't undo it. It wasn't touched.");
}
std::string texto_sin_sitio() {
  return idioma::pick_language_text(
      "No entra todo en la papelera de reciclaje de este disco: Windows borraría para siempre lo más viejo. "
      "Vacíala (o agrándala) y vuelve a intentar con lo que quedó.",
      "Not everything fits in this drive's Recycle Bin: Windows would delete the oldest items for good. Empty it "
      "(or make it bigger) and try again with what's left.");
}

// The larger of the two recorded sizes, so content that is partly off this disk still counts in
// full: bytes 500 and local 300 give 500.
std::uint64_t tamano(const corrida::Item& i) { return std::max(i.bytes, i.local); }

// Adds the backslash only when it is missing, so "C:\" and "a" give "C:\a"; an empty folder gives
// the bare name.
std::string unir(std::string_view carpeta, std::string_view nombre) {
  std::string r(carpeta);
  if (!r.empty() && r.back() != '\\') r += '\\';
  return r + std::string(nombre);
}

// Attributes that can't be read count as not marked.
bool marcado_en_nube(std::string_view ruta) {
  auto a = win::GetFileAttributesW(ruta);
  return a && (*a & (win::kFileAttributeOffline | win::kFileAttributeRecallOnDataAccess));
}

// Entries of a folder, or nothing when it cannot be listed.
std::optional<std::vector<win::WIN32_FIND_DATAW>> listar(std::string_view carpeta, std::size_t hasta = SIZE_MAX) {
  auto h = win::FindFirstFileExW(carpeta);
  if (!h) return std::nullopt;
  std::vector<win::WIN32_FIND_DATAW> r;
  win::WIN32_FIND_DATAW d;
  while (r.size() < hasta && h->FindNextFileW(d)) r.push_back(d);
  // Short of `hasta`, the loop ended because the search did. Any reason other than running out of
  // entries discards the partial list, so callers never take it for the whole folder.
  if (r.size() < hasta && h->error() != win::kErrorNoMoreFiles) return std::nullopt;
  return r;
}

// One list for the bin. `items` and `ids` run in parallel: ids[k] is the identity the checks
// recorded for items[k].
struct Lote {
  std::vector<const corrida::Item*> items;
  std::vector<win::Identidad> ids;
  std::uint64_t bytes = 0;
};

// Shared by the sending workers. `lotes` is complete before they start and only read afterwards;
// the two atomics are what they change here. `atendidos` belongs to mandar_a_la_papelera and must
// outlive them.
struct Contexto {
  Ejecucion& e;
  std::vector<Lote> lotes;
  std::atomic<std::size_t> siguiente{0};
  std::atomic<std::uint64_t>& atendidos;
};

bool enviar(const std::vector<win::ItemAbierto>& items) { return win::send_items_to_recycle_bin(items) == 0; }

// An accepted item reached again for acting: the same object the checks saw.
win::Resultado<win::ItemAbierto> otra_vez(const Ejecucion& e, const corrida::Item& item, const win::Identidad& id) {
  // Asking for the recorded identity makes this fail when something else now stands at the same
  // path.
  win::Visto v;
  v.identidad = id;
  return acciones::reach_path_as_scanned(item.ruta, e.hallazgo.analizadas, v);
}

// After a list failed as a whole: an item already gone counts as sent only
// when the bin lists it, deleted during this run; a vanished item is not
// assumed sent (it could have been deleted by someone else).
bool en_la_papelera(const std::vector<win::EntradaPapelera>& entradas, const corrida::Item& item,
                    const std::optional<std::string>& canonica, std::int64_t desde) {
  for (const auto& en : entradas) {
    // Older entries are skipped because an earlier deletion from the same path would look the
    // same; entries without an original path can't be matched.
    if (en.fecha < desde || en.original.empty()) continue;
    if (win::names_equal_ignore_case(en.original, item.ruta) ||
        (canonica && win::names_equal_ignore_case(en.original, *canonica)))
      return true;
  }
  return false;
}

// Body of each worker: takes batches until none are left. A stop is noticed only between batches,
// so a batch already begun is finished and each of its items is reported as done or failed.
void send_to_recycle_bin_batch(Contexto& c) {
  auto& e = c.e;
  while (!e.stopped()) {
    // The atomic increment gives each index to a single worker; an index past the end means the
    // work is used up.
    const std::size_t i = c.siguiente.fetch_add(1);
    if (i >= c.lotes.size()) return;
    const auto& lote = c.lotes[i];
    e.report(c.atendidos.load(), lote.items.front()->ruta);
    // These four vectors grow together and hold only the items reached again. Once one has failed,
    // their index k no longer matches the k of `lote.items`.
    std::vector<std::optional<std::string>> canonicas;
    std::vector<const corrida::Item*> items;
    std::vector<win::ItemAbierto> alcanzados;
    std::vector<bool> compartidos;
    for (std::size_t k = 0; k < lote.items.size(); ++k) {
      const auto* it = lote.items[k];
      auto a = otra_vez(e, *it, lote.ids[k]);
      if (!a) {
        e.fail(it->ruta);
        continue;
      }
      canonicas.push_back(canonical_recycle_path(it->ruta));
      items.push_back(it);
      // A file given another name since the analysis keeps its content there.
      compartidos.push_back(a->clase() == win::Clase::archivo && a->enlaces() > 1);
      // Moved last, since the lines above still read its class and link count.
      alcanzados.push_back(std::move(*a));
    }
    std::vector<bool> enviado(items.size(), false);
    // A list of one has nothing to split, so its result is final and no retry follows.
    if (items.size() == 1) {
      enviado[0] = enviar(alcanzados);
    } else if (!items.empty() && enviar(alcanzados)) {
      enviado.assign(items.size(), true);
    } else if (!items.empty()) {
      // Part of a failed list may have reached the bin already. Looking there first keeps those
      // items from being reported as failed; the others are sent one by one, so a single bad item
      // doesn't hold back the rest.
      const auto entradas = win::list_trash_entries();
      // Leaves a margin of 2 below the run's own date: with `fecha` at 1000, entries dated 998 or
      // later count.
      const std::int64_t desde = static_cast<std::int64_t>(e.fecha) - 2;
      for (std::size_t k = 0; k < items.size(); ++k) {
        if (en_la_papelera(entradas, *items[k], canonicas[k], desde)) {
          enviado[k] = true;
          continue;
        }
        std::vector<win::ItemAbierto> uno;
        uno.push_back(std::move(alcanzados[k]));
        enviado[k] = enviar(uno);
      }
    }
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (enviado[k]) {
        lib::ItemAccion r;
        r.ruta = items[k]->ruta;
        r.bytes = compartidos[k] ? 0 : items[k]->local;
        r.canonica = canonicas[k];
        e.done(std::move(r));
      } else {
        e.fail(items[k]->ruta);
      }
    }
    // fetch_add returns the old value, so the batch size is added again: 200 attended plus a batch
    // of 50 reports 250. Items that failed count as attended too.
    const auto ahora = c.atendidos.fetch_add(lote.items.size()) + lote.items.size();
    e.report(ahora, lote.items.back()->ruta);
  }
}

void run_action_workers(Contexto& c) {
  // All three are joined before returning, because they hold `c` by reference.
  std::thread hilos[3];
  for (auto& h : hilos) h = std::thread([&c] { send_to_recycle_bin_batch(c); });
  for (auto& h : hilos) h.join();
}

// Reports every 200 ms while one item is deleted for good.
class Ticker {
 public:
  Ticker(const Ejecucion& e, const corrida::Item& item, std::uint64_t atendidos,
         const std::atomic<std::uint64_t>& borrados)
      : hilo_([this, &e, &item, atendidos, &borrados] {
          std::unique_lock l(m_);
          while (!parar_) {
            // The lock is released while the sink runs, so a slow sink doesn't hold the mutex the
            // destructor needs. The first report goes out at once, before any wait.
            l.unlock();
            ActionProgress p;
            p.hechos = atendidos;
            p.total = e.total;
            p.bytes = e.bytes.load() + borrados.load();
            p.bytes_total = e.bytes_total;
            p.actual = item.ruta;
            if (e.sink) e.sink(std::move(p));
            l.lock();
            // The predicate ends the wait early when the destructor sets `parar_`, and covers a
            // notification sent before the wait began.
            cv_.wait_for(l, std::chrono::milliseconds(200), [this] { return parar_; });
          }
        }) {}
  // Sets the flag under the mutex so the wake-up can't be lost, then joins: after this the thread
  // no longer touches the references it was given.
  ~Ticker() {
    {
      std::lock_guard l(m_);
      parar_ = true;
    }
    cv_.notify_all();
    hilo_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool parar_ = false;
  std::thread hilo_;  // last: starts once the rest is ready
};

// Refuses with or without a reason; true when the item may go on.
struct Rechazo {
  // Its call operator returns false, so a check can refuse and leave in one return statement.
  // `cuenta` later becomes the starting point of the progress count.
  Ejecucion& e;
  std::uint64_t cuenta = 0;
  bool operator()(const corrida::Item& item, std::optional<std::string> razon = std::nullopt) {
    e.fail(item.ruta, std::move(razon));
    ++cuenta;
    return false;
  }
};

// Runs the checks in order and stops at the first refusal, which is already reported by then. `id`
// is meaningful to the caller only when this returns true.
bool pasa_las_comprobaciones(Ejecucion& e, const corrida::Item& item, bool vacias, Rechazo& rechazar,
                             win::Identidad& id) {
  if (plataforma::is_protected_system_path(item.ruta)) return rechazar(item);
  auto alcanzado = acciones::reach_item_as_scanned(item, e.hallazgo.analizadas);
  if (!alcanzado)
    return alcanzado.error() == win::kErrorFileInvalid ? rechazar(item, acciones::changed_since_analysis(item.ruta))
                                                       : rechazar(item);
  // Kept so that the later step can reach this same object again, however long the other checks
  // take.
  id = alcanzado->identidad();
  if (marcado_en_nube(item.ruta)) return rechazar(item);
  const bool carpeta = alcanzado->clase() == win::Clase::carpeta;
  if (vacias) {
    auto c = alcanzado->open_folder();
    auto vacia = c ? c->is_empty() : win::Resultado<bool>::fallo(c.error());
    // Not being able to tell whether the folder is empty refuses it, just as finding something
    // inside does.
    if (!vacia || !*vacia) return rechazar(item);
  } else if (carpeta) {
    // A folder that grew since the analysis is not what the user chose, and
    // the bin checks below would judge it by its old size.
    const auto m = corrida::measure_folder_on_disk(item.ruta, [] { return false; });
    // Only growth refuses: recorded as 10 MB and now 12 MB is refused, now 8 MB goes on.
    if (m.bytes > tamano(item)) return rechazar(item);
  }
  if (carpeta) {
    // Less on disk than the full size means part of the content is elsewhere: 300 of 500 bytes
    // local is refused without walking the folder.
    if (item.local < item.bytes) return rechazar(item, texto_nube());
    // A running count for the whole walk of this item, carried through the recursion.
    std::uint64_t entradas = 0;
    if (is_cloud_synced_file(item.ruta) && folder_has_cloud_only_files(item.ruta, entradas))
      return rechazar(item, texto_nube());
  }
  // Neither path uses the bin, so its capacity doesn't matter to them.
  if (e.definitivo || vacias) return true;
  if (auto no = recycle_bin_refusal(recycle_bin_capacity(item.ruta), tamano(item))) return rechazar(item, *no);
  return true;
}

// Declared ahead because it and vaciar_carpeta call each other, and borrar_para_siempre needs it
// before either is defined.
win::CodigoError borrar_alcanzado(const win::ItemAbierto& item, std::atomic<std::uint64_t>& borrados,
                                  const std::atomic<bool>& parar);

// Deletes one item at a time. `atendidos` starts at the number already refused and goes up for
// successes and failures alike; on a stop, the remaining items are reported neither way.
void borrar_para_siempre(Ejecucion& e, const std::vector<const corrida::Item*>& aceptados,
                         const std::vector<win::Identidad>& ids, std::uint64_t atendidos) {
  e.tipo = "borrar";
  for (std::size_t k = 0; k < aceptados.size(); ++k) {
    const auto* item = aceptados[k];
    if (e.stopped()) return;
    std::atomic<std::uint64_t> borrados{0};
    win::CodigoError r;
    bool compartido = false;
    {
      // Lives only in this block, so its thread has ended before `e.bytes` is raised below;
      // otherwise a report could add the same `borrados` twice.
      Ticker t(e, *item, atendidos, borrados);
      auto a = otra_vez(e, *item, ids[k]);
      // A file given another name since the analysis keeps its content there.
      compartido = a && a->clase() == win::Clase::archivo && a->enlaces() > 1;
      r = a ? borrar_alcanzado(*a, borrados, e.parar) : a.error();
    }
    if (r == win::kErrorSuccess) {
      lib::ItemAccion h;
      h.ruta = item->ruta;
      h.bytes = compartido ? 0 : item->local;
      e.done(std::move(h));
    } else {
      // A folder can fail halfway. If 30 MB of its files were gone before the error, those 30 MB
      // count as freed although the item is reported as failed.
      e.bytes.fetch_add(borrados.load());
      e.fail(item->ruta);
    }
    ++atendidos;
  }
}

void quitar_vacias(Ejecucion& e, const std::vector<const corrida::Item*>& aceptados,
                   const std::vector<win::Identidad>& ids, std::uint64_t rechazos) {
  e.tipo = "vacias";
  for (std::size_t k = 0; k < aceptados.size(); ++k) {
    const auto* item = aceptados[k];
    // Leaves the loop instead of returning, so the closing report below is still sent after a
    // stop.
    if (e.stopped()) break;
    if (k % 200 == 0) e.report(rechazos + k, item->ruta);
    // Removed by its parent's handle, and only while empty.
    auto a = otra_vez(e, *item, ids[k]);
    if (a && a->clase() == win::Clase::carpeta && a->remove() == win::kErrorSuccess) {
      lib::ItemAccion h;
      h.ruta = item->ruta;
      h.bytes = 0;
      e.done(std::move(h));
    } else {
      e.fail(item->ruta);
    }
  }
  // Done plus failed, which includes the items refused by the checks.
  e.report(e.done_list().size() + e.failure_list().size(), aceptados.empty() ? std::string() : aceptados.back()->ruta);
}

// Splits the accepted items by the room on each volume, reports those that don't fit, and hands
// the rest to the workers in batches.
void mandar_a_la_papelera(Ejecucion& e, const std::vector<const corrida::Item*>& aceptados,
                          const std::vector<win::Identidad>& ids, std::uint64_t rechazos) {
  std::vector<acciones::ItemSala> sala;
  for (const auto* i : aceptados) sala.push_back({i->ruta, tamano(*i)});
  const auto reparto = acciones::check_recycle_bin_room(
      sala, [](const std::string& r) { return volume_mount_points(r); },
      [](const std::string& volumen, const std::string& ruta) {
        const auto info = recycle_bin_capacity(ruta);
        acciones::Sala s;
        // Without a configured maximum, a twentieth of the volume is taken as the limit: 1000 GB
        // gives 50 GB.
        s.capacidad = info.has_max_capacity ? info.max_capacity : info.volume_total / 20;
        s.usado = hallazgos::recycle_bin_size(volumen).first;
        return s;
      });
  for (auto i : reparto.rechazados) e.fail(aceptados[i]->ruta, texto_sin_sitio());
  std::vector<std::uint64_t> tamanos;
  for (auto i : reparto.caben) tamanos.push_back(sala[i].tam);
  // Starts with everything already refused, here or in the checks, so progress carries on from
  // there.
  std::atomic<std::uint64_t> atendidos{rechazos + reparto.rechazados.size()};
  Contexto c{e, {}, {}, atendidos};
  for (const auto& l : acciones::make_recycle_batches(tamanos)) {
    Lote lote;
    for (auto k : l) {
      // Two steps of indices: k is a position in `caben`, whose value is a position in
      // `aceptados`. With `caben` = {0, 2, 3}, k = 1 means aceptados[2].
      lote.items.push_back(aceptados[reparto.caben[k]]);
      lote.ids.push_back(ids[reparto.caben[k]]);
      lote.bytes += tamanos[k];
    }
    c.lotes.push_back(std::move(lote));
  }
  run_action_workers(c);
}

}  // namespace

// Resolves only the parent folder and puts the last name back as given, so an item that is itself
// a link is not followed.
std::optional<std::string> canonical_recycle_path(std::string_view ruta) {
  const auto barra = ruta.find_last_of('\\');
  // Nothing for a path without a backslash, one that ends in a backslash, or one whose only
  // backslash is the first character.
  if (barra == std::string_view::npos || barra + 1 >= ruta.size() || barra == 0) return std::nullopt;
  std::string padre(ruta.substr(0, barra));
  // "C:" alone would mean the current folder of that drive, so "C:\a.txt" needs "C:\" as its
  // parent.
  if (padre.size() == 2 && padre[1] == ':') padre += '\\';
  auto f = win::final_path_name(padre);
  if (!f) return std::nullopt;
  std::string r = *f;
  if (r.starts_with("\\\\?\\UNC\\")) {
    // The prefix is 8 characters long: "\\?\UNC\srv\x" becomes "\\srv\x".
    r = "\\\\" + r.substr(8);
  } else {
    while (r.starts_with("\\\\?\\")) r.erase(0, 4);
  }
  return unir(r, ruta.substr(barra + 1));
}

// True below a known cloud root, or when the item's own attributes say so; unreadable attributes
// outside the roots give false.
bool is_cloud_synced_file(std::string_view ruta) {
  const std::string bajo = plataforma::to_lower_unicode(ruta);  // as the roots' prefixes were lowered
  for (const auto& raiz : escaneo::find_cloud_roots()) {
    std::string_view p = raiz.prefijo;
    while (!p.empty() && p.back() == '\\') p.remove_suffix(1);
    if (bajo.starts_with(p)) return true;
  }
  auto a = win::GetFileAttributesW(ruta);
  return a && (*a & (win::kFileAttributeOffline | win::kFileAttributePinned | win::kFileAttributeUnpinned |
                     win::kFileAttributeRecallOnDataAccess));
}

// Answers true in doubt: a folder that can't be listed, or a walk that passes 100,000 entries,
// counts as having cloud-only files. `entradas` is shared by the whole recursion, so the limit is
// for the tree and not per folder.
bool folder_has_cloud_only_files(std::string_view carpeta, std::uint64_t& entradas) {
  auto l = listar(carpeta);
  if (!l) return true;
  for (const auto& d : *l) {
    if (++entradas > 100'000) return true;
    if (d.dwFileAttributes & (win::kFileAttributeOffline | win::kFileAttributeRecallOnDataAccess)) return true;
    // Links are not entered, which keeps the walk inside the folder and free of loops.
    const bool enlace = win::is_link(d);
    if ((d.dwFileAttributes & win::kFileAttributeDirectory) && !enlace &&
        folder_has_cloud_only_files(unir(carpeta, d.cFileName), entradas))
      return true;
  }
  return false;
}

namespace {

// Everything below a held folder, by handles: a link (or a volume mounted on
// a folder) is removed itself, never entered; entries go in parallel.
win::CodigoError vaciar_carpeta(const win::CarpetaAbierta& c, std::atomic<std::uint64_t>& borrados,
                                const std::atomic<bool>& parar) {
  auto l = c.list();
  if (!l) return l.error();
  const auto& entradas = *l;
  // One slot per entry, so the parallel tasks record their results without a lock.
  std::vector<win::CodigoError> r(entradas.size(), win::kErrorSuccess);
  tbb::parallel_for(std::size_t(0), entradas.size(), [&](std::size_t i) {
    const auto& en = entradas[i];
    if (en.enlace) {
      r[i] = c.remove_link(en.nombre);
      return;
    }
    // The entry is opened with the class seen in the listing as the expected one.
    win::Visto v;
    v.clase = en.clase;
    auto hijo = c.item(en.nombre, v);
    r[i] = hijo ? borrar_alcanzado(*hijo, borrados, parar) : hijo.error();
  });
  // One failure doesn't stop the siblings; the first error in listing order is returned, and an
  // empty folder gives success.
  for (auto e : r)
    if (e != win::kErrorSuccess) return e;
  return win::kErrorSuccess;
}

win::CodigoError borrar_alcanzado(const win::ItemAbierto& item, std::atomic<std::uint64_t>& borrados,
                                  const std::atomic<bool>& parar) {
  if (item.clase() == win::Clase::carpeta) {
    // Checked on entering each folder; a stop leaves what was already deleted gone and the folder
    // itself in place.
    if (parar.load()) return win::kErrorOperationAborted;
    auto c = item.open_folder();
    if (!c) return c.error();
    // The contents go first and the folder after them; any error inside leaves the folder standing
    // and is passed up.
    if (auto e = vaciar_carpeta(*c, borrados, parar)) return e;
    return item.remove();
  }
  auto r = item.remove();
  // Counted only after the removal succeeded, and only for files. Tasks running in parallel add to
  // the same counter.
  if (r == win::kErrorSuccess && item.clase() == win::Clase::archivo) borrados.fetch_add(item.tam());
  return r;
}

}  // namespace

win::CodigoError delete_reached_for_good(const win::ItemAbierto& item, std::atomic<std::uint64_t>& borrados,
                                         const std::atomic<bool>& parar) {
  return borrar_alcanzado(item, borrados, parar);
}

win::CodigoError delete_for_good(std::string_view ruta, std::atomic<std::uint64_t>& borrados,
                                 const std::atomic<bool>& parar) {
  win::Visto v;
  // A link given as the path is accepted as the item. No identity is asked for here, so whatever
  // is at the path now is what gets deleted.
  v.admite_enlace = true;
  auto item = win::open_item_beneath("", ruta, v);
  if (!item) return item.error();
  return borrar_alcanzado(*item, borrados, parar);
}

// Checks all the chosen items before acting on the first, then takes one of three ways. Refusals
// and failures are reported through `e`, and the result is true regardless.
bool kind_papelera(Ejecucion& e) {
  const bool vacias = e.hallazgo.regla == "vacias";
  Rechazo rechazar{e};
  std::vector<const corrida::Item*> aceptados;
  std::vector<win::Identidad> ids;
  std::uint64_t i = 0;
  for (const auto* item : e.elegidos) {
    if (i++ % 200 == 0) e.report(0, item->ruta);
    win::Identidad id;
    if (pasa_las_comprobaciones(e, *item, vacias, rechazar, id)) {
      aceptados.push_back(item);
      ids.push_back(id);
    }
  }
  // Deletion for good takes precedence over the empty-folder rule, though with that rule the
  // checks above have still required each folder to be empty.
  if (e.definitivo) borrar_para_siempre(e, aceptados, ids, rechazar.cuenta);
  else if (vacias) quitar_vacias(e, aceptados, ids, rechazar.cuenta);
  else mandar_a_la_papelera(e, aceptados, ids, rechazar.cuenta);
  return true;
}

}  // namespace limpieza
