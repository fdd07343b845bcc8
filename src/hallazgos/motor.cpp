/*
 * Runs the findings steps in a fixed order over one shared `Trabajo`, then assembles and
 * translates the list. Steps append findings and leave covered folders and kept copies there for
 * later steps, so their order matters. Finders from outside come in as callbacks that may be
 * empty, and some run only when their option is on. Trace lines between the steps carry the time
 * since the run began.
 */
#include "hallazgos/motor.h"

#include <cstdio>
#include <optional>

#include "escaneo/progreso.h"
#include "escaneo/traza.h"
#include "hallazgos/contenedores.h"
#include "hallazgos/fotos.h"
#include "hallazgos/pasos.h"
#include "hallazgos/sistema.h"
#include "lib/archivo_datos.h"
#include "win/reloj.h"

namespace hallazgos {

// The figure is cumulative, not the step's own time: "2.00s" followed by "3.50s" means the second
// stretch took 1.5 seconds.
void trace_phase(win::Monotono::time_point inicio, std::string_view paso) {
  const double s = std::chrono::duration<double>(win::monotono() - inicio).count();
  char segundos[32];
  std::snprintf(segundos, sizeof segundos, "%.2f", s < 0 ? 0.0 : s);
  escaneo::trazar("armar: " + std::string(paso) + " " + segundos + "s");
}

namespace {

// Calling an empty std::function throws, so an unset finder is skipped here.
void correr(const Paso& paso, const corrida::FindingsInput& e, Trabajo& t) {
  if (paso) paso(e, t);
}

}  // namespace

void file_explanations_step(std::vector<corrida::Hallazgo>& lista, const corrida::Explicador& x) {
  if (!x.explain_file) return;
  // Filled at the first finding that needs it and then reused, so the list is requested at most
  // once, and not at all when no finding matches.
  std::optional<std::vector<std::string>> instalados;
  for (auto& h : lista) {
    if (h.regla != "repetidos" && h.regla != "versiones" && h.regla != "viejos_sistema" &&
        h.regla != "instaladores_viejos")
      continue;
    if (!instalados) instalados = x.list_uninstall_entries ? x.list_uninstall_entries() : std::vector<std::string>{};
    for (auto& i : h.items) i.que_es = x.explain_file(i.ruta, i.bytes, *instalados);
  }
}

std::vector<corrida::Hallazgo> build_findings(const corrida::FindingsInput& e) { return build_findings(e, {}); }

std::vector<corrida::Hallazgo> build_findings(const corrida::FindingsInput& e, const Buscadores& b) {
  const auto inicio = win::monotono();
  const auto& o = e.opciones;
  Trabajo t;
  t.ahora = lib::unix_seconds_now();

  // Must come before the file rules, which leave out paths inside the covered folders this step
  // records.
  rule_folder_step(e, t);
  trace_phase(inicio, "carpetas");
  if (o.restos_programas) correr(b.restos, e, t);
  trace_phase(inicio, "restos");
  if (o.modelos_ia) correr(b.modelos_ia, e, t);
  trace_phase(inicio, "modelos de IA");
  if (o.contenedores) container_engines_step(e, t);
  trace_phase(inicio, "sistema y contenedores");
  rule_file_step(e, t);
  dated_versions_step(e, t);
  trace_phase(inicio, "archivos y versiones");
  escaneo::trazar("repetidos... (" + std::to_string(e.walk.duplicate_candidates.size()) + " candidatos)");
  exact_duplicates_step(e, t, inicio);
  similar_pictures_step(e, t);
  if (o.videos_achicables) correr(b.videos, e, t);
  if (o.medios_repetidos) correr(b.medios, e, t);
  trace_phase(inicio, "repetidos y fotos");
  escaneo::set_scan_phase(e.progreso, "armando", 0);
  space_step(e, t);
  trace_phase(inicio, "nube, viejos, vacías y comprimir");
  system_step(e, t, {b.instalador, b.drivers, {}});
  trace_phase(inicio, "carpetas frías");
  kind_details_step(t);
  trace_phase(inicio, "papelera");
  file_explanations_step(t.hallazgos, b.explicador);
  trace_phase(inicio, "qué es cada archivo");
  // Needs the complete findings and kept copies, so it follows all the steps that add to them.
  final_assembly(t.hallazgos, t.conservadas, e.pospuestos, e.reglas.ignorar, t.ahora);
  translate_findings(t.hallazgos);
  trace_phase(inicio, "listo");
  // A member of a local is not moved implicitly on return; without std::move the whole list would
  // be copied.
  return std::move(t.hallazgos);
}

}  // namespace hallazgos
