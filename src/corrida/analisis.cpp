/*
 * Runs a whole analysis: it gathers cloud roots and drives, measures the chosen roots while a
 * second thread walks the known places, and turns both results into findings and a history record.
 * run_analysis also runs the table phase when asked, and saves the free-space history, the record
 * and a folder snapshot; run_windowless_analysis takes its tables from the request, calls none of
 * those saves and adds a summary. Both share one progress record with the walks, which carries
 * phases, the cancel request and the stop for the places thread. Roots are identified before they
 * are walked, and the walk result is moved into the outcome only after the steps that read it.
 * Hooks in RunOptions, where set, replace single steps.
 */
#include "corrida/analisis.h"
#include "corrida/fase_tablas.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "corrida/fotos.h"
#include "corrida/historia.h"
#include "corrida/libre.h"
#include "corrida/ultimo.h"
#include "corrida/registros_json.h"
#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "plataforma/rutas_protegidas.h"
#include "plataforma/texto.h"
#include "win/bajo_raiz.h"
#include "win/ruta_windows.h"

namespace corrida {

namespace {

// Raised and lowered only through Contando, and atomic because analyses and readers may be on
// different threads.
std::atomic<std::uint64_t> analisis_en_curso{0};

// Held as a local, so the count drops on every way out, exceptions included. Copying is deleted
// because a copy would subtract in its destructor without having added, and the unsigned count
// would wrap below zero.
struct Contando {
  Contando() { analisis_en_curso.fetch_add(1); }
  ~Contando() { analisis_en_curso.fetch_sub(1); }
  Contando(const Contando&) = delete;
  Contando& operator=(const Contando&) = delete;
};

// A list from the hook is returned as it comes; only the real listing gets its media filled in.
std::vector<plataforma::Disco> drives_of(const RunOptions& o) {
  if (o.list_drives) return o.list_drives();
  auto d = escaneo::list_drives();
  escaneo::fill_drive_media(d);
  return d;
}

std::vector<escaneo::RaizNube> clouds_of(const RunOptions& o) {
  return o.cloud_roots ? o.cloud_roots() : escaneo::find_cloud_roots();
}

struct Recorrido {
  escaneo::RootWalkResult walk;
  std::vector<PlaceRuleResult> lugares;
};

// The size walk on this thread, the walk of known places beside it, and the
// grace the places get once the size walk is over.
Recorrido walk_stage(const std::vector<std::string>& raices, const escaneo::Reglas& reglas,
                     const std::vector<escaneo::RaizNube>& nubes, escaneo::ProgressRecord& progreso,
                     const escaneo::WalkInputs& entradas, const std::vector<std::string>& excluidas_lugares,
                     const RunOptions& o) {
  // Filled before the thread starts, since the thread reads it by reference.
  std::vector<std::string> raices_lugares;
  raices_lugares.reserve(raices.size());
  for (const auto& r : raices) raices_lugares.push_back(places_root(r));

  Recorrido r;
  std::atomic<bool> lugares_listos{false};
  // The grace's wait ends as soon as the places are in, not at its next 100 ms tick.
  std::mutex m_listos;
  std::condition_variable cv_listos;
  // Written only by the thread and read only after join(), so it needs no lock of its own.
  std::vector<PlaceRuleResult> lugares;
  std::thread hilo([&] {
    try {
      lugares = o.places_walk ? o.places_walk(progreso)
                              : collect_findings(reglas.ubicaciones, progreso, raices_lugares, excluidas_lugares,
                                                 entradas.tablas);
    } catch (...) {
      // An exception leaving a thread function would end the whole process, so everything is
      // caught here.
      lugares.clear();  // a failed places walk gives no places; the rest stays
    }
    {
      // Stored under the mutex although it is atomic: otherwise the store and the notify could
      // fall between the waiter's check and its sleep, and the wake-up would be missed.
      std::lock_guard<std::mutex> g(m_listos);
      lugares_listos.store(true);
    }
    cv_listos.notify_all();
  });
  try {
    r.walk = escaneo::walk_and_measure_roots(raices, reglas, nubes, progreso, entradas, o.walk);
  } catch (...) {
    // The thread uses locals of this function, and destroying a joinable std::thread ends the
    // process. So it is told to stop and joined before the exception goes on.
    progreso.places_stop.store(true);
    hilo.join();
    throw;
  }
  if (!lugares_listos.load()) {
    escaneo::set_scan_phase(progreso, "lugares", reglas.ubicaciones.size());
    const auto limite = win::monotono() + o.places_grace;
    // Ends on the first of three: places in, grace used up, or cancel requested. Nothing notifies
    // the condition variable on a cancel, so the 100 ms step bounds how late it is noticed.
    while (!lugares_listos.load() && win::monotono() < limite && !progreso.cancel_requested.load()) {
      if (o.sleep) {
        o.sleep(std::chrono::milliseconds(100));
      } else {
        std::unique_lock<std::mutex> g(m_listos);
        cv_listos.wait_for(g, std::chrono::milliseconds(100), [&] { return lugares_listos.load(); });
      }
    }
    // Reached after the grace or a cancel. This only asks: the join below still waits until the
    // places walk returns.
    if (!lugares_listos.load()) progreso.places_stop.store(true);
  }
  hilo.join();
  r.lugares = std::move(lugares);
  return r;
}

void copy_notes(AnalysisOutcome& out, escaneo::ProgressRecord& progreso) {
  out.unmeasured_places = progreso.places_unmeasured.copy();
  // Without a note, `incremental` stays unset.
  if (auto n = progreso.incremental_note.copy()) out.incremental = corrida::Incremental{n->desde, n->cambios};
  out.duplicates_unfinished = progreso.duplicates_unfinished.load();
}

}  // namespace

// Without the hook there are no findings, and the later steps work on an empty list.
std::vector<corrida::Hallazgo> build_findings(const RunOptions& o, const FindingsInput& entrada) {
  return o.hallazgos ? o.hallazgos(entrada) : std::vector<corrida::Hallazgo>{};
}

// Which folder each root is before the walk reads it, so an action later
// reaches beneath that folder or nothing.
std::vector<corrida::RaizAnalizada> record_roots(const std::vector<std::string>& raices) {
  // A root that can't be identified is left out, so the result may be shorter than `raices` and
  // positions need not match.
  std::vector<corrida::RaizAnalizada> r;
  for (const auto& x : raices)
    if (auto v = win::identify_root(x)) r.push_back({v->ruta, v->identidad.volumen, v->identidad.id_archivo});
  return r;
}

// Which object each item a finding offers is (only those: the walk keeps no
// identity per file).
void record_item_identities(std::vector<corrida::Hallazgo>& hallazgos) {
  for (auto& h : hallazgos)
    for (auto& i : h.items)
      if (auto id = win::identity_as_named(i.ruta)) {
        i.volumen = id->volumen;
        i.id_archivo = id->id_archivo;
      }
}

std::uint64_t running_analyses() { return analisis_en_curso.load(); }

// Lower case with one closing backslash, so "C:\Datos" becomes "c:\datos\". The closing backslash
// keeps a prefix comparison from taking "c:\datos2\" for something inside it.
std::string excluded_key(std::string_view ruta) {
  ruta = win::trim_trailing_backslashes(ruta);
  auto k = plataforma::to_lower_unicode(ruta);
  k += '\\';
  return k;
}

// Same form as the excluded folders, so the two can be compared directly.
std::string places_root(std::string_view raiz) { return excluded_key(raiz); }

// `excluidas` goes to both walks as given, without passing through excluded_key.
AnalysisOutcome run_analysis(const std::vector<std::string>& raices, const std::vector<std::string>& excluidas,
                             const escaneo::Reglas& reglas, const escaneo::FindingOptions& opciones,
                             escaneo::ProgressRecord& progreso, const Pospuestos& pospuestos,
                             const std::string& carpeta_datos,
                             lib::Protegido<std::vector<corrida::Registro>>& guardados,
                             std::uint64_t excluidas_cantidad, win::Monotono::time_point inicio, bool tablas,
                             const RunOptions& o) {
  Contando contando;
  const std::uint64_t fecha = lib::unix_seconds_now();

  escaneo::set_scan_phase(progreso, "preparando", 0);
  auto nubes = clouds_of(o);
  std::vector<plataforma::Disco> discos;
  if (o.list_drives) {
    discos = o.list_drives();
    record_free_space_history(carpeta_datos, discos);
  } else {
    discos = escaneo::list_drives();
    // The history gets the drives as listed, before their media are filled in.
    record_free_space_history(carpeta_datos, discos);
    escaneo::fill_drive_media(discos);
  }

  escaneo::WalkInputs entradas;
  // The table phase decides where the copies live, waits for earlier saves,
  // enters "cambios" or "tabla" and reads (corrida/fase_tablas.h).
  if (tablas) {
    const TablePhaseInput e{raices, progreso, carpeta_datos};
    entradas.tablas = o.tablas ? o.tablas(e) : run_table_phase(e);
  }
  entradas.excluidas = excluidas;
  // Needs the media, so it comes after fill_drive_media.
  entradas.discos_giratorios = escaneo::drives_with_hdd(discos);
  entradas.opciones = opciones;

  escaneo::set_scan_phase(progreso, "recorriendo", 0);
  auto analizadas = record_roots(raices);
  auto rec = walk_stage(raices, reglas, nubes, progreso, entradas, excluidas, o);

  const auto huellas = lib::join_path(carpeta_datos, "huellas.txt");
  auto hallazgos = build_findings(
      o, FindingsInput{rec.lugares, opciones, rec.walk, reglas, nubes, discos, pospuestos, progreso, huellas});
  record_item_identities(hallazgos);

  escaneo::set_scan_phase(progreso, "guardando", 0);
  AnalysisOutcome out;
  out.history_record =
      save_analysis_history(carpeta_datos, guardados,
                            HistoryInputs{fecha, inicio, rec.walk.arbol, rec.walk.raices, excluidas_cantidad, progreso,
                                          rec.walk.errores, hallazgos, discos});
  // The snapshot is filed under the record's id, so the save comes first. A cancelled run takes
  // none, as its tree may be incomplete.
  if (!out.history_record.cancelado)
    take_folder_snapshot(carpeta_datos, rec.walk.arbol, rec.walk.raices, out.history_record.id);
  out.big_files = explain_file_kinds(rec.walk.grandes, o.explicador);
  // Read after the findings step, which is handed the same progress record.
  copy_notes(out, progreso);
  out.walk = std::move(rec.walk);
  out.findings = std::move(hallazgos);
  out.drives = std::move(discos);
  out.analizadas = std::move(analizadas);
  return out;
}

// Copies from `r` and leaves it whole. Totals, times and the cancelled flag come from the history
// record, so that must be filled first.
corrida::Resumen build_summary(const AnalysisOutcome& r, const std::vector<std::string>& raices) {
  corrida::Resumen s;
  s.incremental = r.incremental;
  s.hallazgos = r.findings;
  s.grandes = r.big_files;
  for (auto id : r.walk.raices) {
    // Skips a root id with no node: in a tree of 3 nodes the ids 0 to 2 pass and 3 is left out; an
    // empty tree gives no root rows.
    if (id >= r.walk.arbol.size()) continue;
    const auto& n = r.walk.arbol[id];
    s.raices.push_back({id, n.nombre, node_path(r.walk.arbol, id), n.tam, n.local, n.archivos, n.hijos.size()});
    s.raices.back().protegida = plataforma::is_protected_system_path(s.raices.back().ruta);
  }
  s.discos = r.drives;
  s.sin_medir = r.unmeasured_places;
  s.tipos = make_root_type_totals(raices, r.walk.tipos);
  s.edades = make_root_type_totals(raices, r.walk.edades);
  s.tamanos = make_root_type_totals(raices, r.walk.tamanos);
  s.archivos = r.history_record.archivos;
  s.bytes = r.history_record.bytes;
  s.carpetas = r.history_record.carpetas;
  s.errores = r.walk.errores;
  s.segundos = r.history_record.segundos;
  s.registro_id = r.history_record.id;
  s.fecha = r.history_record.fecha;
  s.cancelado = r.history_record.cancelado;
  s.repetidos_sin_terminar = r.duplicates_unfinished;
  s.analizadas = r.analizadas;
  s.guardado = false;
  return s;
}

WindowlessResult run_windowless_analysis(const WindowlessRequest& p, std::shared_ptr<escaneo::ProgressRecord> progreso,
                                         const RunOptions& o) {
  Contando contando;
  const auto inicio = win::monotono();
  const std::uint64_t fecha = lib::unix_seconds_now();
  // A caller that passes its own record can follow the run or request a cancel from another
  // thread; with null, a new one is made here.
  if (!progreso)
    progreso = escaneo::new_progress_record(p.raices.size(), p.reglas.carpetas.size(), p.reglas.archivos.size());
  auto nubes = clouds_of(o);
  auto discos = drives_of(o);

  escaneo::WalkInputs entradas;
  // The request's folders are turned into keys here, so they may come in any letter case.
  for (const auto& x : p.excluidas) entradas.excluidas.push_back(excluded_key(x));
  entradas.discos_giratorios = escaneo::drives_with_hdd(discos);
  entradas.opciones = p.opciones;
  entradas.tablas = p.tablas;
  auto analizadas = record_roots(p.raices);
  auto rec = walk_stage(p.raices, p.reglas, nubes, *progreso, entradas, {}, o);

  // A path in the request wins over the one in the data folder.
  const auto huellas = p.huellas ? *p.huellas : lib::join_path(p.carpeta_datos, "huellas.txt");
  auto hallazgos = build_findings(
      o, FindingsInput{rec.lugares, p.opciones, rec.walk, p.reglas, nubes, discos, p.pospuestos, *progreso, huellas});
  record_item_identities(hallazgos);
  WindowlessResult w;
  auto& out = w.outcome;
  // The excluded count is the length of the request's list, so a folder named twice counts as 2.
  out.history_record =
      build_history_record(HistoryInputs{fecha, inicio, rec.walk.arbol, rec.walk.raices, entradas.excluidas.size(),
                                         *progreso, rec.walk.errores, hallazgos, discos},
                           0);
  out.big_files = explain_file_kinds(rec.walk.grandes, o.explicador);
  copy_notes(out, *progreso);
  out.walk = std::move(rec.walk);
  out.findings = std::move(hallazgos);
  out.drives = std::move(discos);
  out.analizadas = std::move(analizadas);
  // Comes last because it reads the outcome filled in above.
  w.resumen = build_summary(out, p.raices);
  return w;
}

}  // namespace corrida
