#pragma once
// The windowed analysis: the `analizar` body, its thread (run, publish,
// `terminado` / `error-analisis`, the last-analysis files) and the two
// synchronous commands that stop it or ask for the results now.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corrida/analisis.h"
#include "corrida/reportero.h"
#include "lib/comandos.h"
#include "comandos/estado.h"

namespace comandos {

// What `analizar` hands over once its caller has loaded the catalogue.
struct AnalysisRequest {
  std::vector<std::string> raices;
  std::vector<std::string> excluidas;  // as the page sent them
  escaneo::Reglas reglas;              // switched-off rules already dropped
  escaneo::FindingOptions opciones;    // minimum duplicate size already set
  bool completo = false;
};

// Seams for tests; the defaults are the real ones.
struct StartSeams {
  corrida::RunOptions corrida;
  std::function<void(std::chrono::milliseconds)> dormir_reportero;
  std::function<void()> al_terminar;  // called as the analysis thread ends
};

struct StartData {
  std::vector<std::string> raices;
  std::vector<std::string> excluidas;
  win::Monotono::time_point inicio;
  escaneo::FindingOptions opciones;
  std::shared_ptr<const escaneo::Reglas> reglas;
  std::shared_ptr<escaneo::ProgressRecord> progreso;
  std::shared_ptr<std::atomic<bool>> terminado;
  std::uint64_t excluidas_cantidad = 0;
  std::uint64_t generacion = 0;
  StartSeams seams;
};

inline constexpr const char* ELIGE_RAIZ = "Elige al menos un disco o carpeta.";

// The body of `analizar`: starts the reporter and the analysis thread and
// answers at once.
comandos::Respuesta start_analysis(comandos::Estado& estado, AnalysisRequest pedido, StartSeams seams = {});

// The catalogue without the switched-off rules and the engine's options for
// a minimum duplicate size in MiB; the rule catalogue sits above this folder.
struct CatalogoAnalisis {
  escaneo::Reglas reglas;
  escaneo::FindingOptions opciones;
};
using CargarCatalogo =
    std::function<CatalogoAnalisis(const std::vector<std::string>& apagados, std::uint32_t repetidos_mb)>;

// `analizar` as the page calls it: the roots are checked and normalized
// first; an empty selection fails before any rule is loaded or any record
// replaced.
comandos::Respuesta analizar(comandos::Estado& estado, const std::vector<std::string>& raices,
                             std::vector<std::string> excluidas, const std::vector<std::string>& apagados,
                             bool completo, const CargarCatalogo& cargar, StartSeams seams = {});
void analysis_thread_main(comandos::Estado& estado, StartData datos);

// One estimate per root: a bare drive's used space (0 when the drive reports
// more free than total), else the root's bytes in the first saved analysis,
// newest first, that was neither cancelled nor had exclusions and has the
// same root (trailing backslashes and letter case aside).
std::vector<std::optional<std::uint64_t>> root_estimates(const std::vector<std::string>& raices, bool con_excluidas,
                                                         const std::vector<plataforma::Disco>& discos,
                                                         const std::vector<corrida::Registro>& historia);

// Whether some root names a whole drive ("", "C:", "C:\", "C:/", a drive's root).
bool names_whole_drive(const std::vector<std::string>& raices, const std::vector<plataforma::Disco>& discos);

// The sentence of `error-analisis` in the current language.
std::string analysis_error_text(const std::optional<std::string>& motivo);

comandos::Respuesta cancel_analysis(comandos::Estado& estado);
comandos::Respuesta see_results_now(comandos::Estado& estado);

}  // namespace comandos
