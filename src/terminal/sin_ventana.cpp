/*
 * Runs one analysis from a folder list to a JSON file. The run settles language, roots and rules,
 * gathers cloud folders and drives, reads volume tables if a variable asks for them, and hands all
 * of it to the windowless engine; the document is then built from the result and written. The
 * small helpers before it serve the trace lines, which go to the error output, and the key order
 * of the document. A failed write ends in one error line, and its code travels back to the caller.
 */
#include "terminal/sin_ventana.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "idioma/idioma.h"
#include "terminal/mensajes.h"
#include "terminal/motor.h"
#include "terminal/terminal.h"
#include "win/archivos.h"
#include "win/carpeta_actual.h"
#include "win/entorno.h"

#include "corrida/analisis.h"
#include "corrida/fase_tablas.h"
#include "corrida/registros_json.h"
#include "escaneo/nube.h"
#include "lib/carpeta_datos.h"
#include "plataforma/archivos_atomicos.h"
#include "reglas/aspectos.h"
#include "reglas/carga.h"
#include "reglas/para_recorrido.h"
#include "terminal/arbol.h"
#include "terminal/raices.h"
#include "win/reloj.h"

namespace terminal {

// A path that can't be resolved and a write that fails end the same way: one error line, and the
// code as the answer.
win::CodigoError write_headless_output(const std::string& archivo, const nlohmann::json& documento) {
  // A relative name is taken from the current folder, as the shell meant it.
  auto completa = win::GetFullPathNameW(archivo);
  // No line end after the last brace.
  win::CodigoError s = completa ? plataforma::write_named_output(*completa, json_text(documento)) : completa.error();
  return report_output_failure(s);
}

// Success passes through in silence, so a caller can hand over the code of a write without testing
// it first.
win::CodigoError report_output_failure(win::CodigoError s) {
  if (s == win::kErrorSuccess) return s;
  // Flushed first, so that on a shared console the error line comes after what was already
  // printed.
  std::fflush(stdout);
  std::string linea =
      "quorvane: " + idioma::pick_language_text("no se pudo escribir la salida", "couldn't write the output") + ": " +
      win::format_os_error(s) + "\n";
  std::fputs(linea.c_str(), stderr);
  return s;
}

namespace {

// Only whether the lookup yields a value counts, not what it says: "0" switches the variable on
// just as "1" does.
bool variable_set(std::string_view nombre) { return win::GetEnvironmentVariableW(nombre).has_value(); }

void trace_line(bool activa, const std::string& mensaje) {
  if (!activa) return;
  std::string l = "[quorvane] " + mensaje + "\n";
  std::fputs(l.c_str(), stderr);
}

// Infinity and NaN print as 0.00, and snprintf cuts an overlong number to the buffer instead of
// writing past it.
std::string two_decimals(double s) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", std::isfinite(s) ? s : 0.0);
  return b;
}

// Borrows the JSON serializer for the quotes and escapes; bytes that aren't UTF-8 become the
// replacement character instead of throwing.
std::string entre_comillas(std::string_view s) {
  return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The records as a debugger shows them: type name, then each field by name.
std::string debug_form(const std::vector<escaneo::RaizNube>& nubes) {
  std::string r = "[";
  for (std::size_t i = 0; i < nubes.size(); ++i) {
    const auto& n = nubes[i];
    if (i) r += ", ";
    r += "RaizNube { nombre: " + entre_comillas(n.nombre) + ", ruta: " + entre_comillas(n.ruta) +
         ", es_onedrive: " + (n.es_onedrive ? "true" : "false") +
         ", todo_en_la_nube: " + (n.todo_en_la_nube ? "true" : "false") +
         ", a_demanda: " + (n.a_demanda ? "true" : "false") + ", prefijo: " + entre_comillas(n.prefijo) + " }";
  }
  return r + "]";
}

double seconds_since(win::Monotono::time_point t) { return std::chrono::duration<double>(win::monotono() - t).count(); }

// An ordered_json object keeps insertion order, while a plain json object sorts its keys, so
// rebuilding level by level puts them in byte order: {"b":1,"a":2} becomes {"a":2,"b":1}. Arrays
// keep their order.
nlohmann::json sorted(const nlohmann::ordered_json& o) {
  if (o.is_object()) {
    nlohmann::json r = nlohmann::json::object();
    for (auto it = o.begin(); it != o.end(); ++it) r[it.key()] = sorted(it.value());
    return r;
  }
  if (o.is_array()) {
    nlohmann::json r = nlohmann::json::array();
    for (const auto& e : o) r.push_back(sorted(e));
    return r;
  }
  // Each scalar is copied through its own type, so that a large unsigned number isn't squeezed
  // through a signed or floating one.
  switch (o.type()) {
    case nlohmann::json::value_t::string:
      return o.get<std::string>();
    case nlohmann::json::value_t::boolean:
      return o.get<bool>();
    case nlohmann::json::value_t::number_unsigned:
      return o.get<std::uint64_t>();
    case nlohmann::json::value_t::number_integer:
      return o.get<std::int64_t>();
    case nlohmann::json::value_t::number_float:
      return o.get<double>();
    default:
      return nullptr;
  }
}

}  // namespace

win::CodigoError run_headless_analysis(const std::vector<std::string>& carpetas, const std::string& archivo) {
  const bool traza = variable_set("QUORVANE_TRAZA");
  const std::string carpeta_datos = lib::data_dir();
  // Set before anything below picks a text by language, such as the line report_output_failure
  // prints.
  choose_language();
  // Folders that don't exist are dropped here, so the list can come out empty; the run then goes
  // on with no roots.
  const std::vector<std::string> raices = prepare_rule_paths(carpetas);

  const auto traductor = reglas::Traductor::del_proceso();
  // Own rules and switched-off rules are the user's windowed choices: not here.
  const reglas::Reglas catalogo = reglas::load_rules(carpeta_datos, {}, traductor);
  const escaneo::Reglas& reglas_recorrido = catalogo;

  const auto nubes = escaneo::find_cloud_roots();
  trace_line(traza, "nubes " + debug_form(nubes));
  auto discos = escaneo::list_drives();
  trace_line(traza, "salud...");
  escaneo::fill_drive_media(discos);
  trace_line(traza, "escaneo...");

  reglas::FindingOptions fijas;  // every kind but similar pictures, 20 MiB duplicates
  fijas.min_duplicate_bytes = 20 * 1024 * 1024;
  fijas.fotos_parecidas = false;
  corrida::WindowlessRequest pedido;
  pedido.raices = raices;
  pedido.reglas = reglas_recorrido;
  pedido.opciones = fijas;
  pedido.carpeta_datos = carpeta_datos;
  // The terminal reads its fingerprints from the variable alone, never from the data folder.
  pedido.huellas = win::GetEnvironmentVariableW("QUORVANE_HUELLAS").value_or("");

  // QUORVANE_MFT asks for the volume tables first; without it every root is
  // walked by listing its folders.
  const auto inicio_tablas = win::monotono();
  if (win::GetEnvironmentVariableW("QUORVANE_MFT")) pedido.tablas = corrida::read_tables_without_copies(raices);
  // Traced with the variable unset too, showing 0 discos and a time near zero.
  trace_line(traza, "tabla " + two_decimals(seconds_since(inicio_tablas)) + "s (" +
                        std::to_string(pedido.tablas.size()) + " discos)");

  auto progreso =
      escaneo::new_progress_record(raices.size(), reglas_recorrido.carpetas.size(), reglas_recorrido.archivos.size());
  // Drives and cloud folders are the ones already found (and traced) above.
  corrida::RunOptions opciones;
  plug_findings_engine(opciones);
  // Both callbacks refer to locals of this function and answer copies of them, so opciones must
  // not outlive this call.
  opciones.cloud_roots = [&nubes] { return nubes; };
  opciones.list_drives = [&discos] { return discos; };
  const auto inicio = win::monotono();
  corrida::WindowlessResult w = corrida::run_windowless_analysis(pedido, progreso, opciones);
  const double segundos_escaneo = seconds_since(inicio);
  trace_line(traza, "escaneo listo " + two_decimals(segundos_escaneo) + "s, " +
                        std::to_string(progreso->archivos.load()) + " archivos");

  nlohmann::json arbol = folder_listing(w.outcome.walk.arbol, w.outcome.walk.raices);
  // Moved, not copied: from here on the summary is read from resumen and no longer from w.
  corrida::Resumen resumen = std::move(w.resumen);
  // Not a kept analysis: no date, no incremental note.
  resumen.fecha = 0;
  resumen.incremental.reset();
  // Which objects were seen is for acting on them, not for a document that
  // is compared between runs.
  resumen.analizadas.clear();
  for (auto& h : resumen.hallazgos)
    for (auto& i : h.items) i.volumen = i.id_archivo = 0;

  nlohmann::json nubes_json = nlohmann::json::array();
  for (const auto& n : nubes)
    nubes_json.push_back({{"nombre", n.nombre}, {"ruta", n.ruta}, {"tipo", n.es_onedrive ? "onedrive" : "otra"}});
  // The library reads a braced list of pairs that start with text as an object, so this is one
  // object with five members. JSON has no infinity or NaN, so such a time would be written as
  // null.
  nlohmann::json documento = {
      {"arbol", std::move(arbol)},
      {"aspectos", sorted(reglas::aspects_to_json(reglas::list_aspects(catalogo, traductor)))},
      {"inicio", {{"discos", sorted(corrida::serialize_drives(discos))}, {"nubes", std::move(nubes_json)}}},
      {"resumen", sorted(corrida::serialize_analysis_result(resumen))},
      {"segundos_escaneo", std::isfinite(segundos_escaneo) ? nlohmann::json(segundos_escaneo) : nlohmann::json()}};
  // Erasing by key does nothing when the member isn't there, so the document lacks it whichever
  // way the serializer treats the emptied note.
  documento["resumen"].erase("incremental");
  return write_headless_output(archivo, documento);
}

}  // namespace terminal
