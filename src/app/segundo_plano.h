#pragma once
// --segundo-plano: the scheduled run. It analyses the chosen places, saves
// the result where the window reads it, checks the drives and folders,
// cleans what the user allowed without asking, records that in the shared
// journal, sends the chosen alerts and ends with one notification. It never
// fails as a whole: the process ends with 0 whatever happened.
#include <chrono>
#include <optional>
#include <string>

#include "alertas/envio.h"
#include "app/shell.h"
#include "corrida/analisis.h"
#include "libre/mensajes.h"

namespace app {

// Held for the whole run: a second run started meanwhile ends at once.
inline constexpr const char* ARCHIVO_SEGUNDO_PLANO = "segundo-plano.lock";
// After this the analysis is told to stop; the checks still run.
inline constexpr std::chrono::hours VIGIA_SEGUNDO_PLANO{2};

// What the run reaches outside; the defaults are the real ones.
struct PiezasSegundoPlano {
  std::chrono::milliseconds vigia = VIGIA_SEGUNDO_PLANO;
  std::optional<alertas::Salidas> salidas;  // empty: the build's outlets
  corrida::RunOptions corrida;              // an empty findings step: the real engine
  libre::PiezasDiscos discos;
};

void run_scheduled_analysis(ShellHost& shell, const PiezasSegundoPlano& piezas = {});

}  // namespace app
