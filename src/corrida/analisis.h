#pragma once
// One analysis from its first phase to its last: drives, free-space sample,
// the size walk with the walk of known places beside it, the findings step,
// the history record and the folder snapshot. Everything the run does shows
// through the shared ProgressRecord; the run itself reports nothing.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corrida/fotos.h"
#include "corrida/lugares.h"
#include "escaneo/discos.h"
#include "escaneo/nube.h"
#include "escaneo/progreso.h"
#include "escaneo/recorrido.h"
#include "escaneo/tipos.h"
#include "lib/protegido.h"
#include "corrida/tipos.h"
#include "win/reloj.h"

namespace corrida {

// Postponed items: `regla` + "|" + the item's path as offered (byte for byte) -> `hasta`.
using Pospuestos = std::map<std::string, std::uint64_t>;

// What run_analysis returns; the caller owns it.
struct AnalysisOutcome {
  std::optional<corrida::Incremental> incremental;
  escaneo::RootWalkResult walk;
  std::vector<corrida::Hallazgo> findings;
  std::vector<plataforma::Disco> drives;
  corrida::Registro history_record;
  std::vector<escaneo::LargeFileEntry> big_files;  // at most 100, notes filled
  std::vector<std::string> unmeasured_places;
  bool duplicates_unfinished = false;
  std::vector<corrida::RaizAnalizada> analizadas;  // the roots as the walk began
};

// What the findings engine is handed.
struct FindingsInput {
  const std::vector<PlaceRuleResult>& lugares;
  const escaneo::FindingOptions& opciones;
  const escaneo::RootWalkResult& walk;
  const escaneo::Reglas& reglas;
  const std::vector<escaneo::RaizNube>& nubes;
  const std::vector<plataforma::Disco>& discos;
  const Pospuestos& pospuestos;
  escaneo::ProgressRecord& progreso;
  const std::string& huellas;  // path of huellas.txt
};
using FindingsStep = std::function<std::vector<corrida::Hallazgo>(const FindingsInput&)>;

// What the table phase is handed; it answers the tables by "c:" key and
// enters "cambios"/"tabla" itself. The default is run_table_phase.
struct TablePhaseInput {
  const std::vector<std::string>& raices;
  escaneo::ProgressRecord& progreso;
  const std::string& carpeta_datos;
};
using TablePhase =
    std::function<std::map<std::string, std::shared_ptr<const escaneo::TablaVolumen>>(const TablePhaseInput&)>;

// Seams for tests; the defaults are the real ones.
struct RunOptions {
  escaneo::WalkOptions walk;
  std::function<std::vector<plataforma::Disco>()> list_drives;  // empty: escaneo::list_drives + media
  std::function<std::vector<escaneo::RaizNube>()> cloud_roots;  // empty: escaneo::find_cloud_roots
  std::function<void(std::chrono::milliseconds)> sleep;         // empty: this thread sleeps
  std::chrono::seconds places_grace{20};
  // Replaces the walk of known places (tests of the wait for it).
  std::function<std::vector<PlaceRuleResult>(escaneo::ProgressRecord&)> places_walk;
  // The findings engine, handed in by its caller; empty: no findings are made.
  FindingsStep hallazgos;
  // Empty: run_table_phase.
  TablePhase tablas;
  // The notes of the big files; empty members: no file has a note.
  Explicador explicador;
};

// The findings of the options' engine, or none without one.
std::vector<corrida::Hallazgo> build_findings(const RunOptions& opciones, const FindingsInput& entrada);

// Analyses running now in this process (rule installs refuse while above 0).
std::uint64_t running_analyses();

// The whole run. Only an unexpected failure (a failed walk, exhausted memory)
// leaves it, as an exception; every other failing step is passed over.
AnalysisOutcome run_analysis(const std::vector<std::string>& raices, const std::vector<std::string>& excluidas,
                             const escaneo::Reglas& reglas, const escaneo::FindingOptions& opciones,
                             escaneo::ProgressRecord& progreso, const Pospuestos& pospuestos,
                             const std::string& carpeta_datos,
                             lib::Protegido<std::vector<corrida::Registro>>& guardados,
                             std::uint64_t excluidas_cantidad, win::Monotono::time_point inicio, bool tablas,
                             const RunOptions& opciones_corrida = {});

// What an analysis records for its actions: which folder each root is
// (before the walk) and which object each item of a finding is.
std::vector<corrida::RaizAnalizada> record_roots(const std::vector<std::string>& raices);
void record_item_identities(std::vector<corrida::Hallazgo>& hallazgos);

// The summary of a finished run (nothing is read or changed).
corrida::Resumen build_summary(const AnalysisOutcome& resultado, const std::vector<std::string>& raices);

// An analysis without a window (terminal mode, --prueba): drives, the size
// walk, the walk of known places (no excluded paths) and the findings step;
// no free-space sample, no history, no snapshot, no last-analysis files, no
// events. `progreso` may be null: the run then makes its own record.
struct WindowlessRequest {
  std::vector<std::string> raices;
  std::vector<std::string> excluidas;  // any form: lower-cased and given one "\" here
  escaneo::Reglas reglas;
  escaneo::FindingOptions opciones;
  Pospuestos pospuestos;
  std::string carpeta_datos;  // where huellas.txt lies
  // The fingerprint file the findings step reads; without it huellas.txt of
  // the data folder.
  std::optional<std::string> huellas;
  // Volume tables read beforehand ("c:" -> table); without them every root
  // is walked by listing its folders.
  std::map<std::string, std::shared_ptr<const escaneo::TablaVolumen>> tablas;
};
struct WindowlessResult {
  AnalysisOutcome outcome;  // history_record has id 0 and only the counts
  corrida::Resumen resumen;
};
WindowlessResult run_windowless_analysis(const WindowlessRequest& pedido,
                                         std::shared_ptr<escaneo::ProgressRecord> progreso = nullptr,
                                         const RunOptions& opciones_corrida = {});

// Excluded path in the run's form: lower case, exactly one trailing "\".
std::string excluded_key(std::string_view ruta);
// Root in the places walk's form ("C:" -> "c:\", "" -> "\").
std::string places_root(std::string_view raiz);

}  // namespace corrida
