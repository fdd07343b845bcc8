#include "app/cuerpos.h"

#include "app/bandeja.h"
#include "app/enlaces.h"
#include "corrida/hilo.h"
#include "corrida/libre.h"
#include "corrida/registros_json.h"
#include "escaneo/discos.h"
#include "escaneo/nube.h"
#include "lib/ajustes_comandos.h"
#include "lib/carpeta_datos.h"
#include "lib/comandos_anteriores.h"
#include "lib/comandos_resultados.h"
#include "lib/comandos_archivos.h"
#include "lib/comandos_equipo.h"
#include "lib/comandos_inicio.h"
#include "lib/estado.h"
#include "lib/historial.h"
#include "lib/operaciones.h"
#include "carpetas_conocidas/instalar.h"
#include "carpetas_conocidas/que_es.h"
#include "corrida/analisis.h"
#include "reglas/aspectos.h"
#include "reglas/para_recorrido.h"
#include "reglas/propias.h"
#include "tecnico/tecnico.h"

namespace app {

using comandos::Argumentos;
using comandos::Respuesta;

namespace {

nlohmann::ordered_json opcional(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

lib::ServiciosInicio servicios_inicio() {
  lib::ServiciosInicio s;
  s.list_drives = [] { return escaneo::list_drives(); };
  s.record_free_space_history = [](const std::string& c, const std::vector<plataforma::Disco>& d) { corrida::record_free_space_history(c, d); };
  s.fill_drive_media = [](std::vector<plataforma::Disco>& d) { escaneo::fill_drive_media(d); };
  s.find_cloud_roots = [] {
    std::vector<lib::NubeInicio> r;
    for (const auto& n : escaneo::find_cloud_roots()) r.push_back({n.ruta, n.nombre, n.es_onedrive});
    return r;
  };
  return s;
}

// The rule catalogue answers in its own result type.
Respuesta de_reglas(reglas::Respuesta r) {
  return r.error ? Respuesta::fallo(std::move(*r.error)) : Respuesta::exito(std::move(r.valor));
}

std::vector<std::string> ignoradas(lib::Estado& e) { return e.ajustes.lock()->ignorar; }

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
  d.poner_cuerpo("analizar", [&e](const Argumentos& a) { return corrida::analizar(e, a.textos("raices"), a.textos("excluidas"), a.textos("apagados"), a.booleano_opcional("completo").value_or(false), [](const std::vector<std::string>& apagados, std::uint32_t mb) { auto r = reglas::rules_for_analysis(apagados, mb); return corrida::CatalogoAnalisis{std::move(r.reglas), r.opciones}; }); });
  d.poner_cuerpo("cancelar", [&e](const Argumentos&) { return corrida::cancel_analysis(e); });
  d.poner_cuerpo("ver_resultados_ya", [&e](const Argumentos&) { return corrida::see_results_now(e); });
  // Start screen, files, reports, technician and installation facts
  d.poner_cuerpo("inicio", [&e](const Argumentos&) { return lib::inicio(e, servicios_inicio()); });
  d.poner_cuerpo("subcarpetas", [&e](const Argumentos& a) { return lib::subcarpetas(e, a.texto("ruta")); });
  d.poner_cuerpo("abrir", [](const Argumentos& a) { return lib::abrir(a.texto("ruta")); });
  d.poner_cuerpo("abrir_archivo", [](const Argumentos& a) { return lib::abrir_archivo(a.texto("ruta")); });
  d.poner_cuerpo("vista_previa", [&e](const Argumentos& a) { return lib::vista_previa(e, a.texto("ruta")); });
  d.poner_cuerpo("guardar_informe", [](const Argumentos& a) { return lib::guardar_informe(a.texto("nombre"), a.texto("contenido")); });
  d.poner_cuerpo("configuracion", [](const Argumentos& a) { return lib::configuracion(a.texto("que")); });
  d.poner_cuerpo("tecnico_leer", [&e](const Argumentos&) { return tecnico::tecnico_leer(e.carpeta_datos); });
  d.poner_cuerpo("tecnico_guardar", [&e](const Argumentos& a) { return tecnico::tecnico_guardar(e.carpeta_datos, a.texto("nombre"), a.texto("contacto")); });
  d.poner_cuerpo("tecnico_logo", [&e](const Argumentos& a) { return tecnico::tecnico_logo(e.carpeta_datos, a.texto("imagen")); });
  d.poner_cuerpo("tecnico_resumen", [&e](const Argumentos&) { return tecnico::tecnico_resumen(e); });
  d.poner_cuerpo("equipo_info", [](const Argumentos&) { return lib::equipo_info(); });
  d.poner_cuerpo("instalado_para_todos", [](const Argumentos&) { return Respuesta::exito(lib::instalado_para_todos()); });
  d.poner_cuerpo("version_portatil", [](const Argumentos&) { return Respuesta::exito(lib::portable_folder_text()); });
  // Action history as the frame lists it; undo and the writers come with suggestions and undo.
  d.poner_cuerpo("historial", [&e](const Argumentos&) {
    nlohmann::ordered_json lista = nlohmann::ordered_json::array();
    for (const auto& a : e.acciones.copy()) lista.push_back(lib::action_to_json(a));
    return Respuesta::exito(std::move(lista));
  });
  // Rule catalogue and own rules
  d.poner_cuerpo("aspectos", [&e](const Argumentos&) { return Respuesta::exito(reglas::aspectos(e.carpeta_datos, ignoradas(e), reglas::Traductor::del_proceso())); });
  d.poner_cuerpo("que_es_carpeta", [&e](const Argumentos& a) { auto ruta = a.texto_opcional("ruta"); return Respuesta::exito(carpetas_conocidas::que_es_carpeta({e.carpeta_datos, ignoradas(e), reglas::Traductor::del_proceso()}, a.texto("nombre"), ruta ? std::optional<std::string_view>(*ruta) : std::nullopt)); });
  d.poner_cuerpo("instalar_reglas_web", [&e](const Argumentos& a) { return de_reglas(carpetas_conocidas::instalar_reglas_web(e.carpeta_datos, static_cast<unsigned>(corrida::running_analyses()), a.texto("tipo"), a.texto("contenido"), a.texto("firma"))); });
  d.poner_cuerpo("reglas_propias", [&e](const Argumentos&) { auto c = reglas::own_rules_context(e); return de_reglas(reglas::reglas_propias(c)); });
  d.poner_cuerpo("caches_para_limpiar", [&e](const Argumentos&) { auto c = reglas::own_rules_context(e); return de_reglas(reglas::caches_para_limpiar(c)); });
  d.poner_cuerpo("ignorar_carpeta", [&e](const Argumentos& a) { auto c = reglas::own_rules_context(e); return de_reglas(reglas::ignorar_carpeta(c, a.texto("ruta"), a.booleano("ignorar"))); });
  d.poner_cuerpo("limpiar_semanal", [&e](const Argumentos& a) { auto c = reglas::own_rules_context(e); return de_reglas(reglas::limpiar_semanal(c, a.texto("ruta"), a.booleano("activar"))); });
  d.poner_cuerpo("exportar_reglas_propias", [&e](const Argumentos&) { auto c = reglas::own_rules_context(e); return de_reglas(reglas::exportar_reglas_propias(c)); });
  d.poner_cuerpo("importar_reglas_propias", [&e](const Argumentos& a) { auto c = reglas::own_rules_context(e); return de_reglas(reglas::importar_reglas_propias(c, a.texto("texto"))); });
  // Browsing the result, last, previous and saved analyses
  d.poner_cuerpo("raices", [&e](const Argumentos&) { return lib::raices(e); });
  d.poner_cuerpo("hijos", [&e](const Argumentos& a) { return lib::hijos(e, a.u32("id")); });
  d.poner_cuerpo("buscar_en_arbol", [&e](const Argumentos& a) { return lib::buscar_en_arbol(e, a.texto("texto")); });
  d.poner_cuerpo("buscar_archivos", [&e](const Argumentos& a) { return lib::buscar_archivos(e, a.texto("texto")); });
  d.poner_cuerpo("archivos_carpeta", [&e](const Argumentos& a) { return lib::archivos_carpeta(e, a.texto("ruta")); });
  d.poner_cuerpo("ultimo_analisis", [&e](const Argumentos& a) { auto r = lib::ultimo_analisis(e, a.booleano_opcional("siEsMasNuevo").value_or(false), [] { return escaneo::list_drives(); }); return Respuesta::exito(r ? corrida::serialize_analysis_result(*r) : nullptr); });
  d.poner_cuerpo("lugares_anterior", [&e](const Argumentos&) { auto r = lib::lugares_anterior(e); return Respuesta::exito(r ? nlohmann::ordered_json(*r) : nullptr); });
  d.poner_cuerpo("volver_al_anterior", [&e](const Argumentos&) { auto r = lib::volver_al_anterior(e); return Respuesta::exito(r ? corrida::serialize_analysis_result(*r) : nullptr); });
  d.poner_cuerpo("analisis_anteriores", [&e](const Argumentos&) { return Respuesta::exito(lib::analisis_anteriores(e)); });
  // Bodies of later subsystems go here, one line each:
  //   d.poner_cuerpo("hijos", [&e](const Argumentos& a) { return resultados::hijos(e, a.u32("id")); });
}

}  // namespace app
