/*
 * Answers the forecast and growth commands from data kept in the data folder. Both refresh the
 * saved analyses first and then calculate on a copy, so the shared list is not used during the
 * calculation.
 */
#include "comandos/evolucion.h"

#include "corrida/historia.h"
#include "corrida/libre.h"
#include "escaneo/discos.h"
#include "lib/archivo_datos.h"
#include "libre/crecimiento.h"
#include "libre/pronostico.h"

namespace comandos {

Respuesta cuando_se_llena(Estado& e) {
  const auto discos = escaneo::list_drives();
  corrida::record_free_space_history(e.carpeta_datos, discos);
  corrida::refresh_saved_analyses(e.carpeta_datos, e.analisis_guardados);
  const auto analisis = e.analisis_guardados.copy();
  // Read after the recording step, so a sample it has just added counts too.
  const auto muestras = corrida::read_free_space_history(e.carpeta_datos);
  const auto ahora = lib::unix_seconds_now();
  return Respuesta::exito(libre::forecasts_json(libre::forecast_free_space(muestras, analisis, discos, ahora)));
}

Respuesta crecimiento(Estado& e, std::uint64_t id) {
  corrida::refresh_saved_analyses(e.carpeta_datos, e.analisis_guardados);
  const auto analisis = e.analisis_guardados.copy();
  return Respuesta::exito(libre::growth_json(libre::folder_growth(e.carpeta_datos, analisis, id)));
}

}  // namespace comandos
