/*
 * Turns a named call with JSON arguments into one answer. leer_cuerpo parses the raw text, and
 * dispatch_command finds the name in a constant table and runs the call on the caller's thread or
 * queues it for the pool. Both routes end in ejecutar, which checks the arguments against the
 * table entry, runs the plugged body and passes the result to the call's Respondedor. A command's
 * position in the table is also the index of its body, so table and body list must stay aligned.
 * Bodies have to be plugged in before calls need them.
 */
#include "lib/comandos.h"

#include "idioma/idioma.h"

#include <array>
#include <cmath>
#include <set>
#include <stdexcept>

namespace comandos {
namespace {

using enum Tipo;
constexpr Corre YA = Corre::al_momento;
constexpr Corre POOL = Corre::pool;

// P marks a key the call must carry; O marks one that may be missing or null.
constexpr Parametro P(std::string_view k, Tipo t) { return {k, t, false}; }
constexpr Parametro O(std::string_view k, Tipo t) { return {k, t, true}; }

// Argument lists, one per distinct shape.
constexpr std::array<Parametro, 0> NADA{};
// Keys are matched exactly, case included. leer_argumentos checks them in the order listed, so
// with several bad arguments the first one listed here is the one reported.
constexpr std::array A_NUEVOS{P("nuevos", objeto)};
constexpr std::array A_ANALIZAR{P("raices", textos), P("excluidas", textos), P("apagados", textos),
                                O("completo", booleano)};
constexpr std::array A_ID_U32{P("id", u32)};
constexpr std::array A_RUTA{P("ruta", texto)};
constexpr std::array A_TEXTO{P("texto", texto)};
constexpr std::array A_SI_ES_MAS_NUEVO{O("siEsMasNuevo", booleano)};
constexpr std::array A_INFORME{P("nombre", texto), P("contenido", texto)};
constexpr std::array A_QUE{P("que", texto)};
constexpr std::array A_IMAGEN{P("imagen", texto)};
constexpr std::array A_TECNICO{P("nombre", texto), P("contacto", texto)};
constexpr std::array A_REGLAS_WEB{P("tipo", texto), P("contenido", texto), P("firma", texto)};
constexpr std::array A_QUE_ES{P("nombre", texto), O("ruta", texto)};
constexpr std::array A_IGNORAR{P("ruta", texto), P("ignorar", booleano)};
constexpr std::array A_SEMANAL{P("ruta", texto), P("activar", booleano)};
constexpr std::array A_APLICAR{P("id", texto), P("rutas", textos), O("destino", texto), O("definitivo", booleano)};
constexpr std::array A_DESCARTAR{P("id", texto), P("rutas", textos), P("hasta", u64)};
constexpr std::array A_ID_RUTAS{P("id", texto), P("rutas", textos)};
constexpr std::array A_ID_U64{P("id", u64)};
constexpr std::array A_RUTAS{P("rutas", textos)};
constexpr std::array A_CONSERVADA{P("id", texto), P("actual", texto), P("nueva", texto)};
constexpr std::array A_REFRESCAR{O("refrescar", booleano)};
constexpr std::array A_NUMERO{P("numero", u32)};
// With this list, {"letra":"C"} and {"letra":"C","mb":null} both pass and leave mb absent, while
// {"letra":"C","mb":"100"} is refused because strings are not converted to numbers.
constexpr std::array A_VELOCIDAD{P("letra", texto), O("mb", u32)};
constexpr std::array A_LETRA{P("letra", texto)};
constexpr std::array A_ACTIVAR_OPC{O("activar", booleano)};
constexpr std::array A_AVISOS{P("numero", u32), P("desde", i64)};
constexpr std::array A_NUMEROS{P("numeros", lista_u32)};
constexpr std::array A_BORRADO{P("numero", u32), P("modelo", texto), P("serie", texto), P("confirmacion", texto)};
constexpr std::array A_SUPERFICIE{P("numero", u32), P("deNuevo", booleano)};
constexpr std::array A_DISTRO{P("distro", texto)};
constexpr std::array A_ID_TEXTO{P("id", texto)};
constexpr std::array A_TIENDA{P("tienda", texto), P("accion", texto), P("id", texto)};
constexpr std::array A_MUDANZA{P("carpetas", textos), P("destino", texto), P("modo", texto)};
constexpr std::array A_COPIA{P("carpetas", textos), P("destino", texto)};
constexpr std::array A_ORIGEN_DESTINO{P("origen", texto), P("destino", texto)};
constexpr std::array A_DESTINO{P("destino", texto)};
constexpr std::array A_ALERTAS{P("config", objeto), O("token", texto), O("clave", texto)};
constexpr std::array A_TOKEN{O("token", texto)};
constexpr std::array A_PAUSA{O("carpeta", u32)};

// The size is written out: a surplus entry fails to compile, but a missing one would leave a blank
// entry at the end, so change the number together with the rows. Names must be unique, since
// buscar stops at the first match. Each row keeps a span over one of the arrays above, which works
// because they have static storage.
constexpr std::array<Comando, 98> TABLA{{
    // Core services and command layer
    {"operacion_en_curso", YA, NADA, 1},
    {"cancelar_accion", YA, NADA, 1},
    {"obtener_ajustes", POOL, NADA, 1},
    {"guardar_ajustes", POOL, A_NUEVOS, 1},
    // Start-up and desktop integration
    {"cerrar_igual", YA, NADA, 2},
    {"pantalla_pedida", YA, NADA, 2},
    {"carpeta_pedida", POOL, NADA, 2},
    {"de_la_tienda", YA, NADA, 2},
    {"anclada_en_barra", POOL, NADA, 2},
    // Analysis run
    {"cancelar", YA, NADA, 4},
    {"ver_resultados_ya", YA, NADA, 4},
    // Results, browsing and reports
    {"analizar", POOL, A_ANALIZAR, 5},
    {"raices", POOL, NADA, 5},
    {"hijos", POOL, A_ID_U32, 5},
    {"subcarpetas", POOL, A_RUTA, 5},
    {"archivos_carpeta", POOL, A_RUTA, 5},
    {"buscar_en_arbol", POOL, A_TEXTO, 5},
    {"buscar_archivos", POOL, A_TEXTO, 5},
    {"ultimo_analisis", POOL, A_SI_ES_MAS_NUEVO, 5},
    {"lugares_anterior", POOL, NADA, 5},
    {"volver_al_anterior", POOL, NADA, 5},
    {"inicio", POOL, NADA, 5},
    {"analisis_anteriores", POOL, NADA, 5},
    {"abrir", POOL, A_RUTA, 5},
    {"abrir_archivo", POOL, A_RUTA, 5},
    {"vista_previa", POOL, A_RUTA, 5},
    {"guardar_informe", POOL, A_INFORME, 5},
    {"configuracion", POOL, A_QUE, 5},
    {"tecnico_resumen", POOL, NADA, 5},
    {"tecnico_logo", POOL, A_IMAGEN, 5},
    {"tecnico_guardar", POOL, A_TECNICO, 5},
    {"tecnico_leer", POOL, NADA, 5},
    {"equipo_info", POOL, NADA, 5},
    {"instalado_para_todos", POOL, NADA, 5},
    {"version_portatil", POOL, NADA, 5},
    // Rule catalogue
    {"aspectos", YA, NADA, 6},
    {"instalar_reglas_web", POOL, A_REGLAS_WEB, 6},
    {"que_es_carpeta", POOL, A_QUE_ES, 6},
    {"reglas_propias", POOL, NADA, 6},
    {"importar_reglas_propias", POOL, A_TEXTO, 6},
    {"exportar_reglas_propias", POOL, NADA, 6},
    {"ignorar_carpeta", POOL, A_IGNORAR, 6},
    {"limpiar_semanal", POOL, A_SEMANAL, 6},
    {"caches_para_limpiar", POOL, NADA, 6},
    // Findings engine
    {"por_que", POOL, A_RUTA, 7},
    // Suggestions, history and undo
    {"aplicar", POOL, A_APLICAR, 10},
    {"descartar", POOL, A_DESCARTAR, 10},
    {"reincluir", POOL, A_ID_RUTAS, 10},
    {"historial", POOL, NADA, 10},
    {"deshacer", POOL, A_ID_U64, 10},
    {"papelera_desde_explorar", POOL, A_RUTAS, 10},
    {"enlazar_repetidos", POOL, A_ID_RUTAS, 10},
    {"elegir_conservada", POOL, A_CONSERVADA, 10},
    {"tam_papelera", POOL, NADA, 10},
    // Disk health commands, speed test, slowdown diagnosis
    {"discos_fisicos", POOL, A_REFRESCAR, 12},
    {"salud_disco", POOL, A_NUMERO, 12},
    {"medir_velocidad", POOL, A_VELOCIDAD, 12},
    {"cancelar_velocidad", YA, NADA, 12},
    {"diagnosticar_disco", POOL, A_LETRA, 12},
    {"ahorro_pcie", POOL, A_ACTIVAR_OPC, 12},
    {"avisos_desde", POOL, A_AVISOS, 12},
    {"sensor_almacenamiento", POOL, NADA, 12},
    {"es_portatil", POOL, NADA, 12},
    // Disk tools
    {"temperaturas_ahora", POOL, A_NUMEROS, 13},
    {"borrado_comprobar", POOL, A_NUMERO, 13},
    {"borrado_ejecutar", POOL, A_BORRADO, 13},
    {"superficie_iniciar", POOL, A_SUPERFICIE, 13},
    {"superficie_estado", POOL, A_NUMERO, 13},
    {"superficie_pausar", YA, NADA, 13},
    {"discos_virtuales", POOL, NADA, 13},
    {"medir_disco_virtual", POOL, A_DISTRO, 13},
    {"achicar_disco_virtual", POOL, A_RUTA, 13},
    {"quien_escribe", POOL, NADA, 13},
    // Installed programs and games
    {"aplicaciones", POOL, NADA, 14},
    {"desinstalar", POOL, A_ID_TEXTO, 14},
    {"juegos", POOL, NADA, 14},
    {"abrir_tienda", POOL, A_TIENDA, 14},
    // Folder moves, archive and backup
    {"mudanza_opciones", POOL, A_NUMERO, 15},
    {"mudanza_pasar", POOL, A_MUDANZA, 15},
    {"archivo_lista", POOL, NADA, 15},
    {"archivo_buscar", POOL, A_TEXTO, 15},
    {"archivo_devolver", POOL, A_ID_TEXTO, 15},
    {"riesgo_perdida", POOL, NADA, 15},
    {"carpetas_usuario", POOL, NADA, 15},
    {"copia_seguridad", POOL, A_COPIA, 15},
    {"copias_seguridad", POOL, NADA, 15},
    {"respaldos_google_drive", POOL, NADA, 15},
    {"plan_mover", POOL, A_ORIGEN_DESTINO, 15},
    {"mover_carpeta_respaldo", POOL, A_ORIGEN_DESTINO, 15},
    {"enlazar_origen", POOL, A_ORIGEN_DESTINO, 15},
    {"descartar_copia", POOL, A_DESTINO, 15},
    {"pausar_mover", YA, A_PAUSA, 15},
    // Alerts, scheduled analysis, forecast
    {"alertas_leer", POOL, NADA, 16},
    {"alertas_guardar", POOL, A_ALERTAS, 16},
    {"alertas_probar", POOL, NADA, 16},
    {"alertas_buscar_chat", POOL, A_TOKEN, 16},
    {"cuando_se_llena", POOL, NADA, 16},
    {"crecimiento", POOL, A_ID_U64, 16},
}};

// The pointer must come from buscar or otherwise point into TABLA; the subtraction is meaningless
// for a copied Comando.
std::size_t indice(const Comando* c) { return static_cast<std::size_t>(c - TABLA.data()); }

std::string_view nombre_tipo(Tipo t) {
  switch (t) {
    case texto:
      return "a string";
    case textos:
      return "a sequence of strings";
    case u32:
      return "u32";
    case u64:
      return "u64";
    case i64:
      return "i64";
    case lista_u32:
      return "a sequence of u32";
    case booleano:
      return "a boolean";
    case objeto:
      return "a map";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new Tipo is not handled.
  return "?";
}

// How the JSON reader names what it found instead.
std::string describir(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::string:
      // dump adds the quotes and escapes control characters, so the text stays on one line even if
      // the value holds a line break.
      return "string " + v.dump();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case json::value_t::array:
      return "a sequence";
    case json::value_t::object:
      return "a map";
    // Covers the library's remaining kinds, binary and discarded, which parsed JSON text does not
    // produce as values.
    default:
      return "a value";
  }
}

// Only the reason for a refused value; leer_argumentos adds the key and the command name around
// it.
struct Desajuste {
  std::string razon;
};

// True when `v` holds containers more than `tope` levels deep (a scalar is
// none, `[]` one), found without recursion.
bool mas_hondo_que(const json& v, std::size_t tope) {
  // Each entry pairs a value with the number of containers around it. The explicit stack keeps
  // very deep input from exhausting the thread's call stack.
  std::vector<std::pair<const json*, std::size_t>> pendientes{{&v, 0}};
  while (!pendientes.empty()) {
    auto [x, nivel] = pendientes.back();
    pendientes.pop_back();
    if (!x->is_structured()) continue;
    // The container itself is counted here, before its children are queued. For {"a":[1]} and a
    // limit of 1, the object reaches 1 and passes, then the array reaches 2 and the answer is
    // true.
    if (++nivel > tope) return true;
    for (const auto& hijo : *x) pendientes.emplace_back(&hijo, nivel);
  }
  return false;
}

// Accepts integers from zero up, whichever way the library stores them: parsed non-negative
// numbers are unsigned, but values built in code may be signed. -1 gives nothing, and so does 3.0,
// because a float is never rounded or converted.
std::optional<std::uint64_t> como_u64(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

std::optional<std::int64_t> como_i64(const json& v) {
  // is_number_integer is also true for unsigned values, so they are excluded here and get their
  // own range check below. Without that, 9223372036854775808 would wrap to a negative number
  // instead of being refused.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(n);
  }
  return std::nullopt;
}

// Checks one JSON value against its declared type and copies it into the matching alternative of
// Valor. Nothing is coerced: "5" is not a number and 1 is not a boolean. The alternative stored
// here must be the one the Argumentos getter for that type asks for, or the getter throws.
std::variant<Valor, Desajuste> leer_valor(Tipo t, const json& v) {
  auto mal = [&](std::string_view esperado) {
    return Desajuste{"invalid type: " + describir(v) + ", expected " + std::string(esperado)};
  };
  switch (t) {
    case texto:
      if (!v.is_string()) return mal(nombre_tipo(t));
      return Valor{v.get<std::string>()};
    case textos: {
      if (!v.is_array()) return mal(nombre_tipo(t));
      std::vector<std::string> r;
      r.reserve(v.size());
      for (const auto& e : v) {
        if (!e.is_string()) return mal("a string");
        r.push_back(e.get<std::string>());
      }
      return Valor{std::move(r)};
    }
    case u32: {
      auto n = como_u64(v);
      // como_u64 accepts the full 64-bit range, so the upper bound is tested before narrowing:
      // 4294967295 passes and 4294967296 is refused rather than becoming 0.
      if (!n || *n > UINT32_MAX) return mal("u32");
      return Valor{static_cast<std::uint32_t>(*n)};
    }
    case u64: {
      auto n = como_u64(v);
      if (!n) return mal("u64");
      return Valor{*n};
    }
    case i64: {
      auto n = como_i64(v);
      if (!n) return mal("i64");
      return Valor{*n};
    }
    case lista_u32: {
      if (!v.is_array()) return mal(nombre_tipo(t));
      std::vector<std::uint32_t> r;
      r.reserve(v.size());
      for (const auto& e : v) {
        auto n = como_u64(e);
        // The text is built from the element, not through mal, which describes the whole array.
        // For [1,-2] it reads "invalid type: integer `-2`, expected u32".
        if (!n || *n > UINT32_MAX) return Desajuste{"invalid type: " + describir(e) + ", expected u32"};
        r.push_back(static_cast<std::uint32_t>(*n));
      }
      return Valor{std::move(r)};
    }
    case booleano:
      if (!v.is_boolean()) return mal(nombre_tipo(t));
      return Valor{v.get<bool>()};
    case objeto:
      if (!v.is_object()) return mal(nombre_tipo(t));
      return Valor{v};
  }
  return mal("?");
}

}  // namespace

std::span<const Comando> tabla() { return TABLA; }

// Parses with a callback so that depth and repeated keys are checked while reading, before a full
// tree exists. A top-level value that is not an object still parses; leer_argumentos refuses it if
// the command takes parameters.
json leer_cuerpo(const std::string& texto) {
  if (texto.find_first_not_of(" \t\r\n") == std::string::npos) return json::object();
  // One set of seen keys per open object, innermost last. Arrays add none, because keys only occur
  // directly inside objects. So {"a":{"x":1},"b":{"x":2}} is accepted and {"x":1,"x":2} throws,
  // where the parser alone would silently keep a single value.
  std::vector<std::set<std::string>> abiertos;
  std::string clave;
  auto cb = [&](int nivel, json::parse_event_t ev, json& v) {
    using E = json::parse_event_t;
    // nivel counts the containers already open, so the outermost one starts at 0. The 64th nested
    // container starts at 63 and passes; the 65th starts at 64 and throws.
    if ((ev == E::object_start || ev == E::array_start) && static_cast<std::size_t>(nivel) >= PROFUNDIDAD_ARGUMENTOS)
      throw CuerpoDemasiadoHondo{clave};
    // At level 1 the key belongs to the outermost object. It is remembered so that a depth error
    // further down can name the argument it sits under.
    if (ev == E::key && nivel == 1) clave = v.get<std::string>();
    if (ev == E::object_start) abiertos.emplace_back();
    else if (ev == E::object_end) abiertos.pop_back();
    else if (ev == E::key && !abiertos.back().insert(v.get<std::string>()).second)
      throw ClaveRepetida("duplicate field `" + v.get<std::string>() + "`");
    // Returning true keeps the value; false would make the parser drop it from the result.
    return true;
  };
  return json::parse(texto, cb);
}

// Returns a pointer into the constant table, so it stays valid for the whole run and can be turned
// into an index or held by a queued task. When adding a command whose name falls outside the
// length limits below, widen them, or the name will never be found.
const Comando* buscar(std::string_view nombre) {
  // Names are 5 to 23 bytes: any other length is unknown without a comparison.
  if (nombre.size() < 5 || nombre.size() > 23) return nullptr;
  for (const auto& c : TABLA)
    if (c.nombre.size() == nombre.size() && c.nombre == nombre) return &c;
  return nullptr;
}

// Appends without looking for an existing key; with a duplicate, buscar_valor would keep returning
// the earlier value.
void Argumentos::poner(std::string_view clave, Valor v) { valores_.emplace_back(std::string(clave), std::move(v)); }

// The pointer refers to an element of the vector, so a later poner may invalidate it.
const Valor* Argumentos::buscar_valor(std::string_view clave) const {
  for (const auto& [k, v] : valores_)
    if (k == clave) return &v;
  return nullptr;
}

// Requires the key to be present and the stored type to match exactly: asking u64 for a value
// declared u32 throws even though it would fit. Such a mismatch is a mistake in the body or the
// table, not in the page's input, hence logic_error. Thrown inside a body, it is caught by
// ejecutar and answered as an internal error.
template <class T>
const T& Argumentos::tomar(std::string_view clave) const {
  const Valor* v = buscar_valor(clave);
  if (!v || !std::holds_alternative<T>(*v)) throw std::logic_error("argumento no leído: " + std::string(clave));
  return std::get<T>(*v);
}

// The getters that return references point into this Argumentos, so a body that keeps a value
// beyond its own call must copy it.
const std::string& Argumentos::texto(std::string_view k) const { return tomar<std::string>(k); }
const std::vector<std::string>& Argumentos::textos(std::string_view k) const {
  return tomar<std::vector<std::string>>(k);
}
std::uint32_t Argumentos::u32(std::string_view k) const { return tomar<std::uint32_t>(k); }
std::uint64_t Argumentos::u64(std::string_view k) const { return tomar<std::uint64_t>(k); }
std::int64_t Argumentos::i64(std::string_view k) const { return tomar<std::int64_t>(k); }
const std::vector<std::uint32_t>& Argumentos::lista_u32(std::string_view k) const {
  return tomar<std::vector<std::uint32_t>>(k);
}
bool Argumentos::booleano(std::string_view k) const { return tomar<bool>(k); }
const json& Argumentos::objeto(std::string_view k) const { return tomar<json>(k); }

// The presence test comes first because the plain getter throws on an absent key. A present value
// of another type still throws.
std::optional<std::string> Argumentos::texto_opcional(std::string_view k) const {
  if (!tiene(k)) return std::nullopt;
  return texto(k);
}
std::optional<bool> Argumentos::booleano_opcional(std::string_view k) const {
  if (!tiene(k)) return std::nullopt;
  return booleano(k);
}
std::optional<std::uint32_t> Argumentos::u32_opcional(std::string_view k) const {
  if (!tiene(k)) return std::nullopt;
  return u32(k);
}

namespace {
// For hijos called with {}, the text is "invalid args `id` for command `hijos`: command hijos
// missing required key id".
ErrorArgumento error_argumento(const Comando& c, std::string_view clave, const std::string& razon) {
  return ErrorArgumento{"invalid args `" + std::string(clave) + "` for command `" + std::string(c.nombre) +
                        "`: " + razon};
}
}  // namespace

ErrorArgumento error_de_profundidad(const Comando& c, std::string_view clave) {
  return error_argumento(c, clave, "nested deeper than " + std::to_string(PROFUNDIDAD_ARGUMENTOS) + " levels");
}

// Walks the declared parameters, not the keys received, so unknown keys are ignored. A command
// without parameters succeeds whatever was sent, even a value that is not an object.
std::variant<Argumentos, ErrorArgumento> leer_argumentos(const Comando& c, const json& objeto) {
  Argumentos a;
  if (c.parametros.empty()) return a;
  auto error = [&](std::string_view clave, const std::string& razon) { return error_argumento(c, clave, razon); };
  if (!objeto.is_object())
    return error(c.parametros.front().clave,
                 "command " + std::string(c.nombre) + " expects its arguments as a map, got " + describir(objeto));
  for (const Parametro& p : c.parametros) {
    auto it = objeto.find(std::string(p.clave));
    // Null counts as missing only for optional keys. For a required key it goes on to leer_valor,
    // which refuses it as "invalid type: null".
    if (it == objeto.end() || (p.opcional && it->is_null())) {
      if (p.opcional) continue;
      return error(p.clave, "command " + std::string(c.nombre) + " missing required key " + std::string(p.clave));
    }
    // One level is subtracted for the argument object itself, so a value may hold 63 levels. The
    // test must precede leer_valor, which copies the whole tree for an objeto. It also covers
    // calls whose JSON did not come through leer_cuerpo.
    if (mas_hondo_que(*it, PROFUNDIDAD_ARGUMENTOS - 1)) return error_de_profundidad(c, p.clave);
    auto leido = leer_valor(p.tipo, *it);
    if (auto* d = std::get_if<Desajuste>(&leido)) return error(p.clave, d->razon);
    a.poner(p.clave, std::move(std::get<Valor>(leido)));
  }
  return a;
}

Respondedor::Respondedor(Funcion f) : f_(std::move(f)) {}
// A moved-from std::function has an unspecified state, so the source is cleared explicitly;
// otherwise its destructor could send a second answer.
Respondedor::Respondedor(Respondedor&& o) noexcept : f_(std::move(o.f_)) { o.f_ = nullptr; }
Respondedor::~Respondedor() {
  if (f_) responder(Respuesta::fallo("error interno"));
}
void Respondedor::responder(Respuesta r) {
  if (!f_) return;
  // The handle is emptied before the call, so a callback that throws or calls back into this
  // object cannot cause a second answer. Later calls return at the check above.
  auto f = std::move(f_);
  f_ = nullptr;
  f(std::move(r));
}

// Zero becomes one, since with no workers queued tasks would never run. The threads start inside
// the constructor and use the mutex, condition and queue at once, which works because hilos_ is
// declared after them.
PoolTareas::PoolTareas(std::size_t n) {
  if (n == 0) n = 1;
  for (std::size_t i = 0; i < n; ++i)
    hilos_.emplace_back([this] {
      for (;;) {
        std::function<void()> t;
        {
          std::unique_lock l(m_);
          cv_.wait(l, [this] { return cerrando_ || !cola_.empty(); });
          // An empty queue here means the pool is closing. While tasks remain, workers keep taking
          // them even after cerrando_ is set, so shutdown drains the queue.
          if (cola_.empty()) return;
          t = std::move(cola_.front());
          cola_.pop_front();
        }
        // Runs with the lock released, so other workers can take tasks and a task may itself queue
        // more. A task must not let an exception escape: in a plain thread that ends the process.
        t();
      }
    });
}

PoolTareas::~PoolTareas() {
  {
    // The flag is set under the mutex so that a worker cannot test the condition, miss the change
    // and then sleep through the notification.
    std::lock_guard l(m_);
    cerrando_ = true;
  }
  cv_.notify_all();
  for (auto& h : hilos_) h.join();
}

void PoolTareas::encolar(std::function<void()> tarea) {
  {
    std::lock_guard l(m_);
    cola_.push_back(std::move(tarea));
  }
  cv_.notify_one();
}

// The body list gets its full size here and never grows, so pointers to its elements stay valid
// for queued tasks. pool_ is declared after cuerpos_ and is therefore destroyed first, finishing
// its tasks while the bodies still exist.
Despachador::Despachador(std::size_t hilos_pool) : cuerpos_(TABLA.size()), pool_(hilos_pool) {}

// Plugging the same name again replaces the body. No lock protects the list, so this must not run
// while calls are being dispatched.
bool Despachador::poner_cuerpo(std::string_view nombre, Cuerpo cuerpo) {
  const Comando* c = buscar(nombre);
  if (!c) return false;
  cuerpos_[indice(c)] = std::move(cuerpo);
  return true;
}

bool Despachador::tiene_cuerpo(std::string_view nombre) const {
  const Comando* c = buscar(nombre);
  // An empty function counts as no body, matching the test in ejecutar.
  return c && static_cast<bool>(cuerpos_[indice(c)]);
}

std::string Despachador::texto_no_disponible(std::string_view nombre) {
  return idioma::fill_text_placeholders("Esta función todavía no está disponible en esta versión ({orden}).",
                                        "This feature is not available in this version yet ({orden}).",
                                        {{"orden", std::string(nombre)}});
}

std::string texto_orden_desconocida(std::string_view nombre) { return "command " + std::string(nombre) + " not found"; }

// Arguments are checked before the body is looked at, so a bad call to a command without a body
// gets the argument error.
void Despachador::ejecutar(const Comando& c, const Cuerpo* cuerpo, Llamada& llamada) {
  auto leido = leer_argumentos(c, llamada.argumentos);
  if (auto* e = std::get_if<ErrorArgumento>(&leido)) {
    llamada.respuesta.responder(Respuesta::fallo(e->texto));
    return;
  }
  if (!cuerpo || !*cuerpo) {
    llamada.respuesta.responder(Respuesta::fallo(texto_no_disponible(c.nombre)));
    return;
  }
  Respuesta r;
  try {
    r = (*cuerpo)(std::get<Argumentos>(leido));
  } catch (const std::exception& ex) {
    r = Respuesta::fallo(std::string("error interno: ") + ex.what());
  } catch (...) {
    r = Respuesta::fallo("error interno");
  }
  // Kept outside the try block: an exception from the reply callback is not mistaken for a failure
  // of the body.
  llamada.respuesta.responder(std::move(r));
}

// An al_momento body runs right here and holds up the caller until it finishes. For a pool command
// the Llamada is moved away, so the caller must not use its contents afterwards. An unknown name
// leaves it untouched.
bool Despachador::dispatch_command(Llamada& llamada) {
  const Comando* c = buscar(llamada.nombre);
  if (!c) return false;
  const Cuerpo* cuerpo = &cuerpos_[indice(c)];
  if (c->corre == Corre::al_momento) {
    ejecutar(*c, cuerpo, llamada);
    return true;
  }
  // std::function needs a copyable callable and Llamada can only be moved, so the task shares it
  // through a pointer. If the task is dropped without running, releasing the last pointer destroys
  // the Respondedor, which still answers.
  auto tarea = std::make_shared<Llamada>(std::move(llamada));
  pool_.encolar([c, cuerpo, tarea] { ejecutar(*c, cuerpo, *tarea); });
  return true;
}

}  // namespace comandos
