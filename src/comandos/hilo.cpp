/*
 * Runs a disk analysis off the calling thread. `analizar` normalizes the roots and loads the
 * rules, then `start_analysis` raises the generation, swaps in a new progress record and detaches
 * two threads, a reporter and the analysis itself. The analysis thread publishes its result only
 * while its generation is still the current one, so a superseded run ends silently. Cancelling and
 * asking for early results just set flags on the current record, under the lock that guards its
 * replacement. Both the state and the generation counter are shared between runs, and the state
 * must outlive the detached threads.
 */
#include "comandos/hilo.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "corrida/registros_json.h"
#include "corrida/ultimo.h"
#include "idioma/idioma.h"
#include "lib/carpeta_datos.h"
#include "comandos/anteriores.h"
#include "comandos/resultados.h"
#include "lib/eventos.h"
#include "win/archivos.h"
#include "win/errores.h"
#include "plataforma/texto.h"
#include "win/ruta_windows.h"

namespace comandos {

using namespace corrida;

namespace {

std::string strip_slashes(std::string_view r) { return std::string(win::trim_trailing_separators(r)); }

// A test can supply its own drive list through the options; an empty function means the real
// drives, read afresh on each call.
std::vector<plataforma::Disco> drives_now(const RunOptions& o) {
  return o.list_drives ? o.list_drives() : escaneo::list_drives();
}

}  // namespace

// Builds the summary, holds the result, sends `terminado` and saves `ultimo`.
static void publish(comandos::Estado& e, const StartData& d, AnalysisOutcome salida);

// The answer has one slot per root, in the same order, and a slot stays empty when nothing is
// known about that root.
std::vector<std::optional<std::uint64_t>> root_estimates(const std::vector<std::string>& raices, bool con_excluidas,
                                                         const std::vector<plataforma::Disco>& discos,
                                                         const std::vector<corrida::Registro>& historia) {
  std::vector<std::optional<std::uint64_t>> out(raices.size());
  // Drive usage and saved totals include what this run would skip, so with exclusions no figure is
  // offered.
  if (con_excluidas) return out;
  const auto clave = [](std::string_view r) {
    r = win::trim_trailing_backslashes(r);
    return plataforma::to_lower_unicode(r);
  };
  for (std::size_t i = 0; i < raices.size(); ++i) {
    std::string_view r = raices[i];
    r = win::trim_trailing_backslashes(r);
    // After trimming, "C:\" and "C:" both arrive here as two characters.
    if (r.size() == 2 && r[1] == ':') {
      // Capping free at total keeps the unsigned subtraction from wrapping: total 100 and free 120
      // give 100 - 100 = 0, while total 100 and free 30 give 70.
      for (const auto& d : discos)
        if (d.letra.size() == 2 && d.letra[1] == ':' &&
            plataforma::ascii_upper(d.letra[0]) == plataforma::ascii_upper(r[0]))
          out[i] = d.total - std::min(d.total, d.libre);
      // A bare drive missing from the list keeps an empty slot; the history is not consulted for
      // it.
      continue;
    }
    const auto buscada = clave(r);
    for (const auto& g : historia) {
      // A cancelled run or one with exclusions holds totals too small to stand for the whole root.
      if (g.cancelado || g.excluidas != 0) continue;
      auto x = std::find_if(g.raices.begin(), g.raices.end(),
                            [&](const corrida::RaizRegistro& y) { return clave(y.ruta) == buscada; });
      if (x != g.raices.end()) {
        out[i] = x->bytes;
        break;
      }
    }
  }
  return out;
}

// `publish` uses this to decide whether a run may replace the saved last analysis. Drive roots are
// compared with trailing separators removed but letter case kept.
bool names_whole_drive(const std::vector<std::string>& raices, const std::vector<plataforma::Disco>& discos) {
  for (const auto& raiz : raices) {
    const auto r = strip_slashes(raiz);
    if (r.empty() || (r.size() == 2 && r[1] == ':')) return true;
    for (const auto& d : discos)
      if (r == strip_slashes(d.raiz)) return true;
  }
  return false;
}

// An absent reason (something thrown that is not a `std::exception`) and an empty one both fall
// back to the generic wording.
std::string analysis_error_text(const std::optional<std::string>& motivo) {
  const auto razon =
      motivo && !motivo->empty() ? *motivo : idioma::pick_language_text("error interno", "internal error");
  return idioma::fill_text_placeholders("El análisis se interrumpió por un error: {motivo}",
                                        "The analysis stopped because of an error: {motivo}", {{"motivo", razon}});
}

void analysis_thread_main(comandos::Estado& e, StartData d) {
  // Declared before the other locals so that its destructor runs after theirs, on every return
  // path. It refers to the function inside `d`, which as a parameter outlives it.
  struct AlTerminar {
    std::function<void()>& f;
    ~AlTerminar() {
      if (f) f();
    }
  } al_terminar{d.seams.al_terminar};
  // The run works on a copy, so changes made to the list meanwhile do not reach it.
  auto pospuestos = e.descartes.copy();
  const bool rapido = e.ajustes.lock()->rapido;
  const auto vigente = [&] { return analysis_generation().load() == d.generacion; };
  std::optional<AnalysisOutcome> resultado;
  std::optional<std::string> motivo;
  bool fallo = false;
  // An exception leaving a thread's function would end the whole process, so both kinds are caught
  // here and turned into an event below.
  try {
    resultado = run_analysis(d.raices, d.excluidas, *d.reglas, d.opciones, *d.progreso, pospuestos, e.carpeta_datos,
                             e.analisis_guardados, d.excluidas_cantidad, d.inicio, rapido, d.seams.corrida);
  } catch (const std::exception& x) {
    fallo = true;
    motivo = x.what();
  } catch (...) {
    fallo = true;
  }
  // Set on success and failure alike, before any event is sent; the reporter holds the same flag.
  d.terminado->store(true);
  if (fallo) {
    if (vigente()) lib::emit_event("error-analisis", analysis_error_text(motivo));
    return;
  }
  // A newer analysis has started: its results must not be overwritten by this older one.
  if (!vigente()) return;
  try {
    publish(e, d, std::move(*resultado));
  } catch (...) {
    // A failed publication (memory) is not reported; the run itself is saved.
  }
}

static void publish(comandos::Estado& e, const StartData& d, AnalysisOutcome salida) {
  const auto vigente = [&] { return analysis_generation().load() == d.generacion; };
  auto resumen = build_summary(salida, d.raices);
  const auto carpeta_ultimo = lib::join_path(e.carpeta_datos, "ultimo");
  // A run over plain folders is saved only when no summary exists yet, so it does not displace the
  // saved analysis of a whole drive.
  const bool guardar = names_whole_drive(d.raices, drives_now(d.seams.corrida)) ||
                       !win::path_exists(lib::join_path(carpeta_ultimo, "resumen.json"));
  std::optional<std::pair<std::string, std::string>> archivos;
  // Must come before the tree is moved into the held result further down.
  if (guardar) archivos = build_tree_file(resumen, salida.walk.arbol, salida.walk.raices);
  // Checked again because building the summary and the tree file takes time, during which another
  // analysis may have started.
  if (!vigente()) return;

  // Result and summary go in as one pair, so a finding id never points into
  // another analysis's findings.
  comandos::hold_new_result(
      e,
      corrida::HeldAnalysis{std::move(salida.walk.arbol), salida.walk.raices, std::move(salida.walk.files_over_1mib)},
      resumen);
  // The summary is on the disk before the interface hears of the end; a save
  // that fails (a full disk) is told as the run's error, not hidden.
  if (archivos) {
    // On failure `terminado` is not sent, although the result is already held in memory.
    if (auto fallo = save_last_analysis(e.carpeta_datos, archivos->first, archivos->second)) {
      lib::emit_event("error-analisis",
                      idioma::fill_text_placeholders("El análisis terminó, pero no se pudo guardar: {motivo}",
                                                     "The analysis finished but could not be saved: {motivo}",
                                                     {{"motivo", win::format_os_error(fallo)}}));
      return;
    }
  }
  lib::emit_event("terminado", serialize_analysis_result(resumen));
}

comandos::Respuesta start_analysis(comandos::Estado& e, AnalysisRequest p, StartSeams seams) {
  if (p.raices.empty())
    return comandos::Respuesta::fallo(idioma::pick_language_text(ELIGE_RAIZ, "Choose at least one drive or folder."));
  // Both threads share one read-only copy of the rules, which lives until the last of them lets
  // go.
  auto reglas = std::make_shared<const escaneo::Reglas>(std::move(p.reglas));
  std::vector<std::string> excluidas;
  for (const auto& x : p.excluidas) excluidas.push_back(excluded_key(x));
  // Computed before the lock below is taken, so listing the drives does not hold up a cancel.
  auto estimados = root_estimates(p.raices, !excluidas.empty(), drives_now(seams.corrida), e.analisis_guardados.copy());
  auto progreso = escaneo::new_progress_record(p.raices.size(), reglas->carpetas.size(), reglas->archivos.size());
  progreso->completo.store(p.completo);
  std::uint64_t generacion = 0;
  {
    // Raising the generation and putting the record in place are one step:
    // of two bodies at once, the one whose record stays is the current one.
    auto actual = e.progreso_actual.lock();
    // `fetch_add` returns the value before the increment, hence the + 1: a counter at 4 becomes 5
    // and this run is 5.
    generacion = analysis_generation().fetch_add(1) + 1;
    // The previous run is only asked to stop, not waited for; its raised generation check keeps it
    // from publishing.
    if (*actual) (*actual)->cancel_requested.store(true);
    *actual = progreso;
  }
  auto terminado = std::make_shared<std::atomic<bool>>(false);
  const auto inicio = win::monotono();

  // The roots and the sleep function are copied here because the next statement still needs the
  // roots and moves `seams` away.
  ReporterStart r{progreso,   p.raices, std::move(estimados),  reglas, inicio, terminado,
                  generacion, {},       seams.dormir_reportero};
  StartData d{p.raices, excluidas, inicio,           p.opciones, reglas,
              progreso, terminado, excluidas.size(), generacion, std::move(seams)};
  std::thread([r = std::move(r)] { run_progress_reporter(r); }).detach();
  // `mutable` lets the lambda move its data out into the thread's body. `e` is captured by
  // reference, so it has to outlive this detached thread.
  std::thread([&e, d = std::move(d)]() mutable { analysis_thread_main(e, std::move(d)); }).detach();
  return comandos::Respuesta::exito();
}

comandos::Respuesta analizar(comandos::Estado& e, const std::vector<std::string>& raices,
                             std::vector<std::string> excluidas, const std::vector<std::string>& apagados,
                             bool completo, const CargarCatalogo& cargar, StartSeams seams) {
  auto kept = comandos::normalize_analysis_roots(raices);
  if (kept.empty())
    return comandos::Respuesta::fallo(idioma::pick_language_text(ELIGE_RAIZ, "Choose at least one drive or folder."));
  // The settings lock is released at the end of this statement, before the catalogue is loaded.
  const std::uint32_t repetidos_mb = e.ajustes.lock()->repetidos_mb;
  auto catalogo = cargar(apagados, repetidos_mb);
  return start_analysis(
      e, {std::move(kept), std::move(excluidas), std::move(catalogo.reglas), catalogo.opciones, completo},
      std::move(seams));
}

// Only raises a flag and returns without waiting for the run to end. With no analysis started yet
// it does nothing and still succeeds.
comandos::Respuesta cancel_analysis(comandos::Estado& e) {
  auto actual = e.progreso_actual.lock();
  if (*actual) (*actual)->cancel_requested.store(true);
  return comandos::Respuesta::exito();
}

// Works like the cancel: under the lock the flag lands on the record that is current, never on one
// being replaced.
comandos::Respuesta see_results_now(comandos::Estado& e) {
  auto actual = e.progreso_actual.lock();
  if (*actual) (*actual)->results_now.store(true);
  return comandos::Respuesta::exito();
}

}  // namespace comandos
