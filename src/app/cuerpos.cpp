#include "app/cuerpos.h"

#include "app/bandeja.h"
#include "app/enlaces.h"
#include "corrida/hilo.h"
#include "lib/ajustes_comandos.h"
#include "lib/carpeta_datos.h"
#include "lib/estado.h"
#include "lib/operaciones.h"
#include "reglas/para_recorrido.h"

namespace app {

using comandos::Argumentos;
using comandos::Respuesta;

namespace {

nlohmann::ordered_json opcional(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

void plug_command_bodies(comandos::Despachador& d, lib::Estado& e, Escritorio& esc, const lib::EfectosAjustes& ef) {
  // Core services and command layer
  d.poner_cuerpo("operacion_en_curso", [](const Argumentos&) { return Respuesta::exito(lib::running_operations()); });
  d.poner_cuerpo("cancelar_accion", [&e](const Argumentos&) { e.parar_accion = true; return Respuesta::exito(); });
  d.poner_cuerpo("obtener_ajustes", [&e, ef](const Argumentos&) { return lib::obtener_ajustes(e, ef); });
  d.poner_cuerpo("guardar_ajustes", [&e, ef](const Argumentos& a) { return lib::guardar_ajustes(e, a.objeto("nuevos"), ef); });
  // Start-up and desktop integration
  d.poner_cuerpo("cerrar_igual", [&esc](const Argumentos&) { esc.cerrar_igual(); return Respuesta::exito(); });
  d.poner_cuerpo("pantalla_pedida", [&e](const Argumentos&) { return Respuesta::exito(opcional(e.pantalla_solicitada.take())); });
  d.poner_cuerpo("carpeta_pedida", [&e](const Argumentos&) { return Respuesta::exito(opcional(e.carpeta_solicitada.take())); });
  d.poner_cuerpo("de_la_tienda", [](const Argumentos&) { return Respuesta::exito(lib::store_package_identity().has_value()); });
  d.poner_cuerpo("anclada_en_barra", [](const Argumentos&) { return Respuesta::exito(anclada_en_barra()); });
  // Analysis run
  d.poner_cuerpo("analizar", [&e](const Argumentos& a) { auto r = reglas::rules_for_analysis(a.textos("apagados"), e.ajustes.lock()->repetidos_mb); return corrida::start_analysis(e, {a.textos("raices"), a.textos("excluidas"), std::move(r.reglas), r.opciones, a.booleano_opcional("completo").value_or(false)}); });
  d.poner_cuerpo("cancelar", [&e](const Argumentos&) { return corrida::cancel_analysis(e); });
  d.poner_cuerpo("ver_resultados_ya", [&e](const Argumentos&) { return corrida::see_results_now(e); });
  // Bodies of later subsystems go here, one line each:
  //   d.poner_cuerpo("hijos", [&e](const Argumentos& a) { return resultados::hijos(e, a.u32("id")); });
}

}  // namespace app
