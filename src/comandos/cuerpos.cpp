/*
 * Binds command names to the code that answers them. Each body reads its arguments by name from
 * Argumentos, calls the subsystem that does the work and hands back a Respuesta, wrapping plain
 * values, optionals and error variants where the subsystem does not build one itself. The bodies
 * keep references to the shared Estado, and some to Escritorio, so settings, stop flags and the
 * disk cache are common to them. Registration only stores the bodies; nothing runs until a command
 * is dispatched.
 */
#include "comandos/cuerpos.h"

#include "comandos/escritorio.h"
#include "comandos/hilo.h"
#include "corrida/registros_json.h"
#include "escaneo/discos.h"
#include "comandos/ajustes.h"
#include "comandos/alertas.h"
#include "lib/carpeta_datos.h"
#include "comandos/anteriores.h"
#include "comandos/resultados.h"
#include "comandos/por_que.h"
#include "comandos/archivo.h"
#include "comandos/archivos.h"
#include "comandos/equipo.h"
#include "comandos/inicio.h"
#include "comandos/estado.h"
#include "comandos/sugerencias.h"
#include "comandos/papelera.h"
#include "comandos/deshacer.h"
#include "comandos/enlaces.h"
#include "lib/historial.h"
#include "lib/operaciones.h"
#include "carpetas_conocidas/instalar.h"
#include "carpetas_conocidas/que_es.h"
#include "corrida/analisis.h"
#include "hallazgos/motor.h"
#include "restos/buscadores.h"
#include "instalador/instalador.h"
#include "drivers/drivers.h"
#include "modelos_ia/modelos.h"
#include "restos/explicar.h"
#include "reglas/aspectos.h"
#include "reglas/para_recorrido.h"
#include "comandos/reglas_propias.h"
#include "comandos/tecnico.h"
#include "comandos/borrado.h"
#include "salud/inventario.h"
#include "comandos/salud_disco.h"
#include "comandos/temperaturas.h"
#include "comandos/sensor.h"
#include "comandos/riesgo.h"
#include "comandos/respaldo_drive.h"
#include "comandos/pcie.h"
#include "salud/velocidad.h"
#include "comandos/diagnostico.h"
#include "medios/pasos.h"
#include "superficie/comandos.h"
#include "escritores/actividad.h"
#include "comandos/virtuales.h"
#include "virtuales/lista.h"
#include "comandos/aplicar.h"
#include "comandos/copia.h"
#include "comandos/mudanza.h"
#include "comandos/explorar_papelera.h"
#include "comandos/restaurar.h"
#include "comandos/evolucion.h"
#include "apps/desinstalar.h"
#include "juegos/juegos.h"
#include "juegos/tienda.h"
#include "apps/inventario.h"
#include "terminal/motor.h"

namespace comandos {

namespace {

// An absent value is sent as JSON null, which the receiver can tell apart from an empty string.
nlohmann::ordered_json opcional(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// Returns a copy, so the settings lock is free again before the caller starts its slower rule
// work.
std::vector<std::string> ignoradas(Estado& e) { return e.ajustes.lock()->ignorar; }

// The window's analyses build their findings with the engine.
StartSeams con_hallazgos() {
  StartSeams s;
  // Only the corrida part is filled in; the other seams keep their defaults.
  terminal::plug_findings_engine(s.corrida);
  return s;
}

// The surface commands read the disk list of this process's cache (or a fresh one) and emit avance-superficie.
superficie::SurfaceCommandInputs entradas_superficie(Estado& e) { return {e.carpeta_datos, {}, &e.cache_discos, {}}; }

// No view is sent as null inside a successful reply, not as an error.
nlohmann::ordered_json vista(const std::optional<superficie::SurfaceView>& v) {
  return v ? superficie::to_json(*v) : nlohmann::ordered_json(nullptr);
}

// Operations in progress, folder moves, backup copies and the archive of moved folders.
void plug_operations_and_moves(Despachador& d, Estado& e) {
  // Core services and command layer
  d.poner_cuerpo("operacion_en_curso", [](const Argumentos&) { return Respuesta::exito(lib::running_operations()); });
  // Only raises the flag and replies at once, without waiting for the work to stop. The backup
  // copy and the action runner clear the flag when they start, so a cancel sent while nothing runs
  // does not stop the next one.
  d.poner_cuerpo("cancelar_accion", [&e](const Argumentos&) {
    e.parar_accion = true;
    return Respuesta::exito();
  });
  // Folder moves to a new drive
  d.poner_cuerpo("mudanza_opciones", [&e](const Argumentos& a) { return mudanza_opciones(e, a.u32("numero")); });
  // The destination and the mode are both strings passed by position; swapping them would still
  // compile.
  d.poner_cuerpo("mudanza_pasar", [&e](const Argumentos& a) {
    return mudanza_pasar(e, a.textos("carpetas"), a.texto("destino"), a.texto("modo"));
  });
  // Backup copy
  d.poner_cuerpo("carpetas_usuario", [](const Argumentos&) { return carpetas_usuario(); });
  d.poner_cuerpo("copias_seguridad", [](const Argumentos&) { return copias_seguridad(); });
  d.poner_cuerpo("copia_seguridad",
                 [&e](const Argumentos& a) { return copia_seguridad(e, a.textos("carpetas"), a.texto("destino")); });
  // The folder number is optional and is handed on as such, so pausar_mover itself sees whether
  // one was named.
  d.poner_cuerpo("pausar_mover", [&e](const Argumentos& a) {
    pausar_mover(e, a.u32_opcional("carpeta"));
    return Respuesta::exito();
  });
  // The archive of folders moved to other drives
  d.poner_cuerpo("archivo_lista", [&e](const Argumentos&) { return archivo_lista(e); });
  d.poner_cuerpo("archivo_buscar", [&e](const Argumentos& a) { return archivo_buscar(e, a.texto("texto")); });
  d.poner_cuerpo("archivo_devolver", [&e](const Argumentos& a) { return archivo_devolver(e, a.texto("id")); });
}

// Settings, start-up and desktop integration.
void plug_settings_and_desktop(Despachador& d, Estado& e, Escritorio& esc) {
  // Takes the desktop as well as the state, as saving does, because both are passed on to the
  // settings code.
  d.poner_cuerpo("obtener_ajustes", [&e, &esc](const Argumentos&) { return obtener_ajustes(e, esc); });
  // The new settings arrive as one object and are handed over whole; nothing is checked or merged
  // here.
  d.poner_cuerpo("guardar_ajustes",
                 [&e, &esc](const Argumentos& a) { return guardar_ajustes(e, a.objeto("nuevos"), esc); });
  // Start-up and desktop integration
  d.poner_cuerpo("cerrar_igual", [&esc](const Argumentos&) {
    esc.cerrar_igual();
    return Respuesta::exito();
  });
  // With no screen requested the reply is a success holding null, so the window can ask without
  // treating that as an error.
  d.poner_cuerpo("pantalla_pedida",
                 [&e](const Argumentos&) { return Respuesta::exito(opcional(e.pantalla_solicitada.take())); });
  d.poner_cuerpo("carpeta_pedida",
                 [&e](const Argumentos&) { return Respuesta::exito(opcional(e.carpeta_solicitada.take())); });
  // Only whether a package identity exists is sent, not the identity itself.
  d.poner_cuerpo("de_la_tienda",
                 [](const Argumentos&) { return Respuesta::exito(lib::store_package_identity().has_value()); });
  d.poner_cuerpo("anclada_en_barra", [&esc](const Argumentos&) { return Respuesta::exito(esc.anclada_en_barra()); });
}

// The disks: inventory, erase, health, temperatures, virtual disks and the surface test.
void plug_disk_tools(Despachador& d, Estado& e) {
  // Disk inventory
  d.poner_cuerpo("discos_fisicos", [&e](const Argumentos& a) {
    // The refresh wish stays optional, leaving the inventory code to decide what its absence
    // means. The cache is the same one that the erase, the surface test, the speed test and the
    // diagnosis are given.
    return Respuesta::exito(salud::discos_fisicos(e.cache_discos, a.booleano_opcional("refrescar")));
  });
  // Disk tools
  d.poner_cuerpo("borrado_comprobar", [&e](const Argumentos& a) { return borrado_comprobar(e, a.u32("numero")); });
  d.poner_cuerpo("borrado_ejecutar", [&e](const Argumentos& a) {
    // The request is filled by position: number, model, serial, confirmation. The last three are
    // all strings, so a changed order would compile and put the wrong text in each field.
    return borrado_ejecutar(e, {a.u32("numero"), a.texto("modelo"), a.texto("serie"), a.texto("confirmacion")});
  });
  // Needs only the data folder, so the whole state is not passed.
  d.poner_cuerpo("salud_disco", [&e](const Argumentos& a) { return salud_disco(e.carpeta_datos, a.u32("numero")); });
  // The starting point is read as a signed 64-bit number, unlike the disk number beside it.
  d.poner_cuerpo("avisos_desde", [](const Argumentos& a) { return avisos_desde(a.u32("numero"), a.i64("desde")); });
  // The switch is optional and is passed on as it came, together with the current look-only
  // setting.
  d.poner_cuerpo("ahorro_pcie", [&e](const Argumentos& a) {
    return ahorro_pcie(a.booleano_opcional("activar"), e.ajustes.lock()->solo_mirar);
  });
  d.poner_cuerpo("sensor_almacenamiento", [](const Argumentos&) { return sensor_almacenamiento(); });
  // Takes a list of disk numbers, so one call can cover several disks.
  d.poner_cuerpo("temperaturas_ahora", [](const Argumentos& a) { return temperaturas_ahora(a.lista_u32("numeros")); });
  // Virtual disks
  d.poner_cuerpo("discos_virtuales", [](const Argumentos&) { return discos_virtuales(); });
  d.poner_cuerpo("medir_disco_virtual", [](const Argumentos& a) { return medir_disco_virtual(a.texto("distro")); });
  // Unlike the measurement, which is given only a distro name, this one goes by path and receives
  // the shared state.
  d.poner_cuerpo("achicar_disco_virtual",
                 [&e](const Argumentos& a) { return achicar_disco_virtual(e, a.texto("ruta")); });
  // Surface test: the start holds its pool worker for the whole test; the pause runs inline.
  d.poner_cuerpo("superficie_iniciar", [&e](const Argumentos& a) {
    auto r = superficie::superficie_iniciar(entradas_superficie(e), a.u32("numero"), a.booleano("deNuevo"));
    // An empty error text is what marks success. The view may still be missing then, and goes out
    // as null.
    return r.error.empty() ? Respuesta::exito(vista(r.vista)) : Respuesta::fallo(std::move(r.error));
  });
  d.poner_cuerpo("superficie_estado", [&e](const Argumentos& a) {
    // Has no failure path: a disk without a view simply answers null.
    return Respuesta::exito(vista(superficie::superficie_estado(entradas_superficie(e), a.u32("numero"))));
  });
  // Takes no disk number and no state, so the pause is not aimed at a particular disk from here.
  d.poner_cuerpo("superficie_pausar", [](const Argumentos&) {
    superficie::superficie_pausar();
    return Respuesta::exito();
  });
}

// The analysis run, the start screen, files, reports and technician facts.
void plug_analysis_and_start_screen(Despachador& d, Estado& e) {
  // Analysis run
  d.poner_cuerpo("analizar", [&e](const Argumentos& a) {
    // The rules and the findings engine are passed in, so analizar does not fix where they come
    // from. A missing "completo" counts as false.
    return analizar(
        e, a.textos("raices"), a.textos("excluidas"), a.textos("apagados"),
        a.booleano_opcional("completo").value_or(false),
        [](const std::vector<std::string>& apagados, std::uint32_t mb) {
          // Runs only when the analysis calls it, with the switched-off aspects and the size in mb
          // it supplies. The rules are moved out of the result, and the options go along with
          // them.
          auto r = reglas::rules_for_analysis(apagados, mb);
          return CatalogoAnalisis{std::move(r.reglas), r.opciones};
        },
        con_hallazgos());
  });
  // Both this and the early look at the results work on the analysis held in the state, so neither
  // takes an argument to name it.
  d.poner_cuerpo("cancelar", [&e](const Argumentos&) { return cancel_analysis(e); });
  d.poner_cuerpo("ver_resultados_ya", [&e](const Argumentos&) { return see_results_now(e); });
  // Start screen, files, reports, technician and installation facts
  d.poner_cuerpo("inicio", [&e](const Argumentos&) { return inicio(e); });
  d.poner_cuerpo("subcarpetas", [&e](const Argumentos& a) { return subcarpetas(e, a.texto("ruta")); });
  d.poner_cuerpo("abrir", [](const Argumentos& a) { return abrir(a.texto("ruta")); });
  d.poner_cuerpo("abrir_archivo", [](const Argumentos& a) { return abrir_archivo(a.texto("ruta")); });
  d.poner_cuerpo("vista_previa", [&e](const Argumentos& a) { return vista_previa(e, a.texto("ruta")); });
  // Name and content are separate strings passed by position, the name first.
  d.poner_cuerpo("guardar_informe",
                 [](const Argumentos& a) { return guardar_informe(a.texto("nombre"), a.texto("contenido")); });
  d.poner_cuerpo("configuracion", [](const Argumentos& a) { return configuracion(a.texto("que")); });
  // Reading, saving and the logo work from the data folder alone; the summary further down is
  // given the whole state.
  d.poner_cuerpo("tecnico_leer", [&e](const Argumentos&) { return tecnico_leer(e.carpeta_datos); });
  d.poner_cuerpo("tecnico_guardar", [&e](const Argumentos& a) {
    return tecnico_guardar(e.carpeta_datos, a.texto("nombre"), a.texto("contacto"));
  });
  d.poner_cuerpo("tecnico_logo",
                 [&e](const Argumentos& a) { return tecnico_logo(e.carpeta_datos, a.texto("imagen")); });
  d.poner_cuerpo("tecnico_resumen", [&e](const Argumentos&) { return tecnico_resumen(e); });
  d.poner_cuerpo("equipo_info", [](const Argumentos&) { return equipo_info(); });
  // Gives a bare value, so it is wrapped here; equipo_info just above already returns a reply.
  d.poner_cuerpo("instalado_para_todos", [](const Argumentos&) { return Respuesta::exito(instalado_para_todos()); });
  d.poner_cuerpo("version_portatil", [](const Argumentos&) { return Respuesta::exito(portable_folder_text()); });
}

// The action history, undo, and what the user keeps or postpones of a finding.
void plug_history_and_choices(Despachador& d, Estado& e) {
  // Action history: brought up to date with the file (the scheduled run writes it too).
  d.poner_cuerpo("historial", [&e](const Argumentos&) {
    // The wait has to stay ahead of the refresh, so that the list is not read before it ends.
    e.asentando.esperar();
    nlohmann::ordered_json lista = nlohmann::ordered_json::array();
    // Entries keep the journal's order, and an empty journal gives an empty array, not null.
    for (const auto& a : refresh_action_journal(e)) lista.push_back(lib::action_to_json(a));
    return Respuesta::exito(std::move(lista));
  });
  // Recycle Bin size for the confirmation before emptying it.
  d.poner_cuerpo("tam_papelera", [](const Argumentos&) { return tam_papelera(); });
  // Undo of one history entry, and duplicates replaced by hard links.
  d.poner_cuerpo("deshacer", [&e](const Argumentos& a) { return deshacer(e, a.u64("id")); });
  // The finding's id and the chosen paths travel together, in the same shape that postponing and
  // including again use.
  d.poner_cuerpo("enlazar_repetidos",
                 [&e](const Argumentos& a) { return enlazar_repetidos(e, a.texto("id"), a.textos("rutas")); });
  // Postponed findings and the kept copy of duplicates: the held analysis only.
  d.poner_cuerpo("descartar",
                 [&e](const Argumentos& a) { return descartar(e, a.texto("id"), a.textos("rutas"), a.u64("hasta")); });
  // Takes the same id and paths as postponing but no end time, since it has nothing to put off.
  d.poner_cuerpo("reincluir", [&e](const Argumentos& a) { return reincluir(e, a.texto("id"), a.textos("rutas")); });
  d.poner_cuerpo("elegir_conservada", [&e](const Argumentos& a) {
    // The current copy comes before the new one. Both are path strings, so swapping them would
    // compile and reverse the choice.
    return elegir_conservada(e, a.texto("id"), a.texto("actual"), a.texto("nueva"));
  });
}

// The rule catalogue and the user's own rules.
void plug_rules(Despachador& d, Estado& e) {
  // Rule catalogue and own rules
  d.poner_cuerpo("aspectos", [&e](const Argumentos&) {
    // The ignored list is read at each call, so a changed setting shows the next time the aspects
    // are asked for.
    return Respuesta::exito(reglas::aspectos(e.carpeta_datos, ignoradas(e), reglas::Traductor::del_proceso()));
  });
  d.poner_cuerpo("que_es_carpeta", [&e](const Argumentos& a) {
    // The optional string must stay in this local: the view passed below points into its text and
    // would dangle if it were built from a temporary.
    auto ruta = a.texto_opcional("ruta");
    return Respuesta::exito(carpetas_conocidas::que_es_carpeta(
        {e.carpeta_datos, ignoradas(e), reglas::Traductor::del_proceso()}, a.texto("nombre"),
        ruta ? std::optional<std::string_view>(*ruta) : std::nullopt));
  });
  d.poner_cuerpo("instalar_reglas_web", [&e](const Argumentos& a) {
    // The count of running analyses is taken at the moment of the call and passed along with the
    // data folder. Type, content and signature follow by position, all strings.
    return carpetas_conocidas::instalar_reglas_web(e.carpeta_datos, static_cast<unsigned>(corrida::running_analyses()),
                                                   a.texto("tipo"), a.texto("contenido"), a.texto("firma"));
  });
  // The context is built for this one call and kept in a local that outlives the rules function
  // using it. That function already returns a reply, so nothing is wrapped; the other own-rule
  // commands follow the same pattern.
  d.poner_cuerpo("reglas_propias", [&e](const Argumentos&) {
    auto c = own_rules_context(e);
    return reglas::reglas_propias(c);
  });
  d.poner_cuerpo("caches_para_limpiar", [&e](const Argumentos&) {
    auto c = own_rules_context(e);
    return reglas::caches_para_limpiar(c);
  });
  // One command serves both directions: the boolean says whether the folder is to be ignored or
  // not.
  d.poner_cuerpo("ignorar_carpeta", [&e](const Argumentos& a) {
    auto c = own_rules_context(e);
    return reglas::ignorar_carpeta(c, a.texto("ruta"), a.booleano("ignorar"));
  });
  // As with ignoring, the boolean selects between turning the weekly cleaning of this path on and
  // off.
  d.poner_cuerpo("limpiar_semanal", [&e](const Argumentos& a) {
    auto c = own_rules_context(e);
    return reglas::limpiar_semanal(c, a.texto("ruta"), a.booleano("activar"));
  });
  d.poner_cuerpo("exportar_reglas_propias", [&e](const Argumentos&) {
    auto c = own_rules_context(e);
    return reglas::exportar_reglas_propias(c);
  });
  // Receives the rules as text, not as a path to a file.
  d.poner_cuerpo("importar_reglas_propias", [&e](const Argumentos& a) {
    auto c = own_rules_context(e);
    return reglas::importar_reglas_propias(c, a.texto("texto"));
  });
}

// Browsing the result and the earlier analyses.
void plug_result_browsing(Despachador& d, Estado& e) {
  // Browsing the result, last, previous and saved analyses
  d.poner_cuerpo("raices", [&e](const Argumentos&) { return raices(e); });
  // Goes by a numeric id, whereas the file listing and por_que below go by path.
  d.poner_cuerpo("hijos", [&e](const Argumentos& a) { return hijos(e, a.u32("id")); });
  d.poner_cuerpo("buscar_en_arbol", [&e](const Argumentos& a) { return buscar_en_arbol(e, a.texto("texto")); });
  d.poner_cuerpo("buscar_archivos", [&e](const Argumentos& a) { return buscar_archivos(e, a.texto("texto")); });
  d.poner_cuerpo("archivos_carpeta", [&e](const Argumentos& a) { return archivos_carpeta(e, a.texto("ruta")); });
  d.poner_cuerpo("por_que", [&e](const Argumentos& a) { return por_que(e, a.texto("ruta")); });
  // A missing "siEsMasNuevo" counts as false. The drive listing is passed as a function, so the
  // drives are listed only if ultimo_analisis calls it.
  d.poner_cuerpo("ultimo_analisis", [&e](const Argumentos& a) {
    auto r =
        ultimo_analisis(e, a.booleano_opcional("siEsMasNuevo").value_or(false), [] { return escaneo::list_drives(); });
    return Respuesta::exito(r ? corrida::serialize_analysis_result(*r) : nullptr);
  });
  // Having no earlier places is a normal answer, sent as null in a successful reply.
  d.poner_cuerpo("lugares_anterior", [&e](const Argumentos&) {
    auto r = lugares_anterior(e);
    return Respuesta::exito(r ? nlohmann::ordered_json(*r) : nullptr);
  });
  // Uses the same serialization as the last analysis, so the window receives one shape from both
  // commands.
  d.poner_cuerpo("volver_al_anterior", [&e](const Argumentos&) {
    auto r = volver_al_anterior(e);
    return Respuesta::exito(r ? corrida::serialize_analysis_result(*r) : nullptr);
  });
  d.poner_cuerpo("analisis_anteriores", [&e](const Argumentos&) { return Respuesta::exito(analisis_anteriores(e)); });
  d.poner_cuerpo("cuando_se_llena", [&e](const Argumentos&) { return cuando_se_llena(e); });
  // The id is 64 bits wide, unlike the 32-bit one that hijos takes.
  d.poner_cuerpo("crecimiento", [&e](const Argumentos& a) { return crecimiento(e, a.u64("id")); });
}

// Speed test, slowness diagnosis and disk activity by process.
void plug_speed_and_activity(Despachador& d, Estado& e) {
  // Speed test: the body blocks its worker for the whole test; the cancel runs at once.
  d.poner_cuerpo("medir_velocidad", [&e](const Argumentos& a) {
    // Filled by position with pointers into the shared state, so the cancel command reaches this
    // test through the same stop flag. The environment is a local, which is enough because the
    // call below returns only when the test is over.
    salud::SpeedTestEnvironment v{
        &e.cache_discos, &e.parar_velocidad, &e.speed_test_running, {}, [](const salud::SpeedTestRun& c) {
          // Turns the finished run into a diagnosis: its samples, measured speed, and start and
          // end times go in together, and the result comes back as JSON.
          return diagnostico::write_diagnosis_json(run_slowness_diagnosis(
              c.letra, c.disco, c.enlace, c.muestras, c.velocidad, std::make_pair(c.inicio, c.fin)));
        }};
    auto r = salud::medir_velocidad(a.texto("letra"), a.u32_opcional("mb"), v);
    // The variant holds either an error text or the result. The pointer looks into r, so the text
    // can be moved out before r goes away.
    auto* t = std::get_if<std::string>(&r);
    return t ? Respuesta::fallo(std::move(*t)) : Respuesta::exito(std::move(std::get<nlohmann::ordered_json>(r)));
  });
  // Raises the speed test's own flag, not parar_accion, so stopping a test leaves a copy or a
  // cleanup running.
  d.poner_cuerpo("cancelar_velocidad",
                 [&e](const Argumentos&) { return Respuesta::exito(salud::cancelar_velocidad(e.parar_velocidad)); });
  // Slowness diagnosis without a test, and the laptop check.
  d.poner_cuerpo("diagnosticar_disco", [&e](const Argumentos& a) {
    DiagnoseDiskOptions o;
    // Points at the shared disk cache; the other options keep their defaults.
    o.inventario = &e.cache_discos;
    return diagnosticar_disco(a.texto("letra"), o);
  });
  d.poner_cuerpo("es_portatil", [](const Argumentos&) { return Respuesta::exito(es_portatil()); });
  // Disk activity by process: never fails, a sampling problem only leaves something out.
  d.poner_cuerpo("quien_escribe", [&e](const Argumentos&) {
    // The sample lives in Estado, not in this call, so it is still there for the next one.
    return Respuesta::exito(escritores::to_json(escritores::quien_escribe(e.muestra_escritores)));
  });
}

// Carrying out findings, alerts, data-loss risk and Google Drive backups.
void plug_actions_alerts_and_backups(Despachador& d, Estado& e) {
  // Carrying out findings and selections, and undoing them.
  d.poner_cuerpo("aplicar", [&e](const Argumentos& a) {
    // Both optionals are passed on unresolved. Further down, an absent "definitivo" counts as
    // false, and even a true one is narrowed by the finding's kind and risk.
    return apply_suggestion(e, a.texto("id"), a.textos("rutas"), a.texto_opcional("destino"),
                            a.booleano_opcional("definitivo"));
  });
  // Takes bare paths and no finding id, since the selection comes from browsing and not from a
  // suggestion.
  d.poner_cuerpo("papelera_desde_explorar",
                 [&e](const Argumentos& a) { return papelera_desde_explorar(e, a.textos("rutas")); });
  // Alert settings and their secrets.
  d.poner_cuerpo("alertas_leer", [&e](const Argumentos&) { return alertas_leer(e); });
  // The token and the key travel apart from the settings object. Being optional, they let the
  // saving code tell "not sent" from "sent empty".
  d.poner_cuerpo("alertas_guardar", [&e](const Argumentos& a) {
    return alertas_guardar(e, a.objeto("config"), a.texto_opcional("token"), a.texto_opcional("clave"));
  });
  // Data-loss risk and what Google Drive backs up: both only read.
  d.poner_cuerpo("riesgo_perdida", [&e](const Argumentos&) { return riesgo_perdida(e); });
  d.poner_cuerpo("respaldos_google_drive", [&e](const Argumentos&) { return respaldos_google_drive(e); });
  // Planning gets no state, only the two paths. Here and in the two commands below the origin
  // comes before the destination.
  d.poner_cuerpo("plan_mover", [](const Argumentos& a) { return plan_mover(a.texto("origen"), a.texto("destino")); });
  d.poner_cuerpo("mover_carpeta_respaldo", [&e](const Argumentos& a) {
    return mover_carpeta_respaldo(e, a.texto("origen"), a.texto("destino"));
  });
  d.poner_cuerpo("enlazar_origen",
                 [&e](const Argumentos& a) { return enlazar_origen(e, a.texto("origen"), a.texto("destino")); });
  // Names only the destination; the origin plays no part in this call.
  d.poner_cuerpo("descartar_copia", [&e](const Argumentos& a) { return descartar_copia(e, a.texto("destino")); });
  // The token is optional here too, so the search can be asked for without sending one.
  d.poner_cuerpo("alertas_buscar_chat",
                 [&e](const Argumentos& a) { return alertas_buscar_chat(e, a.texto_opcional("token")); });
  d.poner_cuerpo("alertas_probar", [&e](const Argumentos&) { return alertas_probar(e); });
}

// Installed programs and games.
void plug_programs_and_games(Despachador& d, Estado& e) {
  // Installed programs: the list reads everything again each call; the uninstaller reads look-only under the settings
  // lock alone.
  d.poner_cuerpo("aplicaciones", [](const Argumentos&) { return Respuesta::exito(apps::aplicaciones()); });
  d.poner_cuerpo("desinstalar", [&e](const Argumentos& a) {
    // Copied into a local so the settings lock is released before the uninstaller is called; other
    // commands can read the settings meanwhile.
    const bool solo = e.ajustes.lock()->solo_mirar;
    auto r = apps::desinstalar(solo, a.texto("id"));
    // The test reads the other way round from usual: a value in r is the error text, and an empty
    // r means success.
    return r ? Respuesta::fallo(std::move(*r)) : Respuesta::exito();
  });
  // Installed games: the list scans every call; a store hand-over reads look-only under the settings lock alone.
  d.poner_cuerpo("juegos", [](const Argumentos&) { return Respuesta::exito(juegos::juegos()); });
  d.poner_cuerpo("abrir_tienda", [&e](const Argumentos& a) {
    // Copied for the same reason as in the uninstall command: the lock is not held during the
    // hand-over to the store.
    const bool solo = e.ajustes.lock()->solo_mirar;
    // Store, action and id are three strings passed by position, after the look-only flag.
    auto r = juegos::abrir_tienda(solo, a.texto("tienda"), a.texto("accion"), a.texto("id"));
    // A string in the variant is the refusal; otherwise only the valor field of the result is
    // sent.
    if (auto* m = std::get_if<std::string>(&r)) return Respuesta::fallo(std::move(*m));
    return Respuesta::exito(std::get<juegos::Resultado>(r).valor);
  });
}

}  // namespace

// The stored bodies capture e and esc by reference, so both must outlive any dispatch through d.
// The groups register different names and read nothing from one another, so their order does not
// matter.
void plug_command_bodies(Despachador& d, Estado& e, Escritorio& esc) {
  plug_operations_and_moves(d, e);
  plug_settings_and_desktop(d, e, esc);
  plug_disk_tools(d, e);
  plug_analysis_and_start_screen(d, e);
  plug_history_and_choices(d, e);
  plug_rules(d, e);
  plug_result_browsing(d, e);
  plug_speed_and_activity(d, e);
  plug_actions_alerts_and_backups(d, e);
  plug_programs_and_games(d, e);
  // Bodies of later subsystems go in a piece of their own, one line each.
}

}  // namespace comandos
