/*
 * Gathers the outside places into one record first, then builds the risk report from the held tree
 * and roots. The lambda hands the finished report out as an optional, so the answer is put
 * together after the lock is gone; an empty one means no analysis is held and becomes a failure.
 */
#include "comandos/riesgo.h"

#include "escaneo/nube.h"
#include "idioma/idioma.h"
#include "plataforma/carpetas_shell.h"
#include "plataforma/rutas_protegidas.h"
#include "respaldo_drive/raices.h"
#include "riesgo/riesgo.h"

namespace comandos {

Respuesta riesgo_perdida(Estado& e) {
  riesgo::Exterior fuera;
  for (const auto& c : plataforma::user_shell_folders()) fuera.personales.push_back(c.ruta);
  fuera.google_drive = respaldo_drive::read_google_drive_roots();
  fuera.nubes = escaneo::find_cloud_roots();
  fuera.unidad_sistema = plataforma::system_drive();
  auto informe = [&]() -> std::optional<nlohmann::ordered_json> {
    auto held = e.resultado.lock();  // released on every way out, a throw included
    if (!*held) return std::nullopt;
    return riesgo::build_risk_report((*held)->arbol, (*held)->raices, fuera);
  }();
  if (!informe) return Respuesta::fallo(idioma::translate_builtin("No hay un análisis hecho."));
  return Respuesta::exito(std::move(*informe));
}

}  // namespace comandos
