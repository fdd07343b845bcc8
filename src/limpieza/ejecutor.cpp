/*
 * Runs one cleanup from the chosen item indexes to the outcome and the entry that records it.
 * run_cleanup_actions fills an Ejecucion, dispatch passes it to the function for the finding's
 * action, and that function reports progress and records results through done, fail and warn. The
 * frame then copies those lists and builds the totals, so it must read them only after the kind
 * has returned. A mutex guards the lists and the byte counter is atomic, since workers may record
 * from several threads.
 */
#include "limpieza/ejecutor.h"

#include <string_view>
#include <utility>

#include "lib/archivo_datos.h"
#include "limpieza/ejecucion.h"

namespace limpieza {

void Ejecucion::report(std::uint64_t hechos, std::string actual) const {
  // The sink is called without the mutex, so it may be entered by several workers at once.
  if (!sink) return;
  ActionProgress p;
  p.hechos = hechos;
  p.total = total;
  p.bytes = bytes.load(std::memory_order_relaxed);
  p.bytes_total = bytes_total;
  p.actual = std::move(actual);
  sink(std::move(p));
}

void Ejecucion::done(lib::ItemAccion item) {
  bytes.fetch_add(item.bytes, std::memory_order_relaxed);
  std::lock_guard lock(m_);
  hechos_.push_back(std::move(item));
}

void Ejecucion::warn(std::string texto) {
  std::lock_guard lock(m_);
  avisos_.push_back(std::move(texto));
}

void Ejecucion::fail(std::string texto, std::optional<std::string> razon) {
  std::lock_guard lock(m_);
  fallidos_.push_back(std::move(texto));
  // Reasons are stored only when given, so this list can be shorter than the failures and its
  // positions need not line up with them.
  if (razon) razones_.push_back(std::move(*razon));
}

std::vector<lib::ItemAccion> Ejecucion::done_list() const {
  std::lock_guard lock(m_);
  return hechos_;
}
std::vector<std::string> Ejecucion::failure_list() const {
  std::lock_guard lock(m_);
  return fallidos_;
}
std::vector<std::string> Ejecucion::reason_list() const {
  std::lock_guard lock(m_);
  return razones_;
}
std::vector<std::string> Ejecucion::warning_list() const {
  std::lock_guard lock(m_);
  return avisos_;
}

bool fail_all_without_destination(Ejecucion& e) {
  for (const auto* item : e.elegidos) e.fail(item->ruta);
  // False makes the frame skip both the final report and the cancelled flag.
  return false;
}

// A kind not named here counts as undoable, so a new one that cannot be undone has to be added.
// For "sistema" the rule decides, not the kind.
bool kind_is_undoable(std::string_view tipo, std::string_view regla) {
  if (tipo == "vaciar" || tipo == "borrar" || tipo == "ollama" || tipo == "comando_linux" || tipo == "drivers" ||
      tipo == "comando_contenedor")
    return false;
  if (tipo == "sistema") return regla == "hibernacion";
  return true;
}

namespace {

// First on the text's length, then on its bytes. Unknown kinds do nothing.
bool dispatch(Ejecucion& e, std::string_view accion) {
  // A new kind must go under the case of its own length, or it is never reached: "mover" has 5
  // characters.
  switch (accion.size()) {
    case 4:
      if (accion == "nube") return kind_nube(e);
      break;
    case 5:
      if (accion == "mover") return kind_mover(e);
      break;
    case 6:
      if (accion == "ollama") return kind_ollama(e);
      if (accion == "vaciar") return kind_vaciar(e);
      break;
    case 7:
      if (accion == "sistema") return kind_sistema(e);
      if (accion == "drivers") return kind_drivers(e);
      break;
    case 8:
      if (accion == "papelera") return kind_papelera(e);
      if (accion == "archivar") return kind_archivar(e);
      break;
    case 9:
      if (accion == "comprimir") return kind_comprimir(e);
      break;
    case 10:
      if (accion == "instalador") return kind_instalador(e);
      break;
    case 13:
      if (accion == "comando_linux") return kind_comando_linux(e);
      break;
    case 15:
      if (accion == "comprimir_video") return kind_comprimir_video(e);
      break;
    case 18:
      if (accion == "comando_contenedor") return kind_comando_contenedor(e);
      break;
    default:
      break;
  }
  // An unknown kind still counts as a normal end, so the final report is sent.
  return true;
}

}  // namespace

ActionOutcome run_cleanup_actions(const corrida::Hallazgo& hallazgo, const std::vector<std::uint64_t>& elegidos,
                                  std::uint64_t id, const std::optional<std::string>& destino, bool definitivo,
                                  const std::atomic<bool>& parar, const ProgressSink& sink,
                                  std::string_view carpeta_datos) {
  Ejecucion e(hallazgo, destino, definitivo, parar, sink, lib::unix_seconds_now());
  e.carpeta_datos = carpeta_datos;
  for (auto i : elegidos) {
    // An index past the end is skipped and does not enter the total; a repeated one is taken
    // twice.
    if (i >= hallazgo.items.size()) continue;
    const auto& item = hallazgo.items[static_cast<std::size_t>(i)];
    e.elegidos.push_back(&item);
    e.bytes_total += item.bytes > item.local ? item.bytes : item.local;
  }
  e.total = e.elegidos.size();

  ActionOutcome r;
  const bool al_final = dispatch(e, hallazgo.accion);
  auto hechos = e.done_list();
  auto fallidos = e.failure_list();
  if (al_final) {
    // A stop counts as cancelling only if items were left over: with 5 chosen, 3 done and 1 failed
    // it does, with all 5 settled it does not.
    r.cancelado = e.stopped() && hechos.size() + fallidos.size() < e.total;
    e.report(e.total, "");
  }
  // Summed from the items, not taken from the shared counter, because emptying the bin takes its
  // bytes back out of that counter.
  for (const auto& h : hechos) r.bytes += h.bytes;
  r.hechos = hechos.size();

  if (hechos.empty()) {
    auto razones = e.reason_list();
    // When nothing was done and every failure gave the same reason, that reason replaces the list
    // of paths. Three failures with three equal reasons become one text; with only two reasons the
    // paths stay.
    bool iguales = !razones.empty() && razones.size() == fallidos.size();
    for (std::size_t i = 1; iguales && i < razones.size(); ++i) iguales = razones[i] == razones[0];
    if (iguales) fallidos = {razones[0]};
  }
  // Warnings of items that were done: shown with the failures, never counted.
  for (auto& a : e.warning_list()) fallidos.push_back(std::move(a));
  // Copied here because the list itself is moved into the entry below.
  r.fallidos = fallidos;

  if (!hechos.empty()) {
    lib::Accion a;
    a.id = id;
    a.fecha = e.fecha;
    a.titulo = hallazgo.titulo;
    // The run's own copy of the kind is used, as the kind may have changed it, and whether the
    // entry can be undone follows from that final value.
    a.tipo = e.tipo;
    a.items = std::move(hechos);
    a.bytes = r.bytes;
    a.fallidos = std::move(fallidos);
    a.deshecha = false;
    a.se_puede_deshacer = kind_is_undoable(a.tipo, hallazgo.regla);
    a.regla = hallazgo.regla;
    r.accion = std::move(a);
  }
  return r;
}

}  // namespace limpieza
