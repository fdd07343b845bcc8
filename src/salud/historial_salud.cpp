/*
 * Keeps a per-disk history of health snapshots in a JSON file and tells what got worse since the
 * disk's previous one. An update takes the locks, loads and validates the whole file, compares the
 * new report with the latest entry of the same serial, and rewrites the file only when a snapshot
 * is due. The text writer and the parser must agree on keys and on null for an absent reading,
 * since each update reads back what an earlier one wrote. File trouble goes to the trace, while
 * the comparison is still returned.
 */
#include "salud/historial_salud.h"

#include <limits>
#include <mutex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "idioma/idioma.h"
#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "lib/traza.h"
#include "win/archivos.h"
#include "win/bloqueo.h"
#include "win/entorno.h"

namespace salud {

namespace {

using nlohmann::json;

// A function-local static is built on first use, even with several threads. The one mutex serves
// every data folder.
std::mutex& history_lock() {
  static std::mutex m;
  return m;
}

// Path-not-found counts as missing too, so a folder that does not exist yet reads as an empty
// history, not as a damaged file.
bool is_missing(win::DWORD e) { return e == win::kErrorFileNotFound || e == win::kErrorPathNotFound; }

// A member as an unsigned number within `maximo`; `nulo` says whether null
// reads as absent. False for a wrong type.
template <class T>
bool leer_numero(const json& o, const char* clave, std::optional<T>& destino, bool nulo) {
  // An absent key succeeds and leaves `destino` untouched, so entries lacking a field still load.
  auto it = o.find(clave);
  if (it == o.end()) return true;
  if (it->is_null()) return nulo;
  // Fractions fail here as well: 5.0 is a float to the JSON library and is refused, while 5
  // passes.
  if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0)) return false;
  const std::uint64_t v = it->get<std::uint64_t>();
  // The range check comes before the narrowing cast; without it a score of 256 would become 0 in a
  // std::uint8_t.
  if (v > std::numeric_limits<T>::max()) return false;
  destino = T(v);
  return true;
}

// Counters have no absent state: a missing key becomes 0, but an explicit null is refused, unlike
// in the optional fields.
template <class T>
bool leer_contador(const json& o, const char* clave, T& destino) {
  std::optional<T> v;
  if (!leer_numero(o, clave, v, false)) return false;
  destino = v.value_or(0);
  return true;
}

bool leer_texto(const json& o, const char* clave, std::string& destino) {
  auto it = o.find(clave);
  if (it == o.end()) return true;
  if (!it->is_string()) return false;
  destino = it->get<std::string>();
  return true;
}

// Lets the JSON library do the quoting and escaping. The replace handler substitutes invalid
// UTF-8, where the default one would throw on a serial or model with stray bytes.
void poner_texto(std::string& out, const std::string& s) {
  out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

template <class T>
void poner_opcional(std::string& out, const std::optional<T>& v) {
  out += v ? std::to_string(std::uint64_t(*v)) : "null";
}

// How the load ended, which decides whether the file may be written: `atascado` alone forbids it.
enum class Lectura { leido, ausente, apartado, atascado };

// `fotos` is filled only when `estado` is `leido`; in the other states it is empty.
struct Carga {
  std::vector<FotoSalud> fotos;
  Lectura estado = Lectura::ausente;
};

// A file that exists but cannot be read or used is put aside before anything
// replaces it; if it cannot be moved, nothing may be written over it.
Carga load_for_update(const std::string& ruta) {
  Carga c;
  auto bytes = win::read_file_bytes(ruta);
  // Only a missing file returns early as `ausente`. Other read errors, such as denied access, go
  // on to the put-aside step, because the file may still hold history.
  if (!bytes && is_missing(bytes.error())) return c;
  if (bytes) {
    if (auto fotos = parse_health_snapshots(*bytes)) {
      c.fotos = std::move(*fotos);
      c.estado = Lectura::leido;
      return c;
    }
  }
  if (auto aparte = lib::keep_aside(ruta)) {
    c.estado = Lectura::apartado;
    lib::trace("salud", ruta + " no se pudo usar: se guardó aparte como " + *aparte);
  } else {
    c.estado = Lectura::atascado;
    lib::trace("salud", ruta + " no se pudo usar ni apartar: no se reemplaza");
  }
  return c;
}

}  // namespace

// Counters the report lacks are stored as 0 and compare as 0, while reserve, wear, score and bytes
// written stay absent.
FotoSalud snapshot_from_report(const HealthReport& r, std::uint64_t fecha) {
  FotoSalud f;
  f.fecha = fecha;
  f.serie = r.serie;
  f.modelo = r.modelo;
  f.reasignados = r.sectores_reasignados.value_or(0);
  f.pendientes = r.sectores_pendientes.value_or(0);
  f.incorregibles = r.sectores_incorregibles.value_or(0);
  f.errores_medio = r.errores_medio.value_or(0);
  f.reserva = r.reserva_pct;
  f.desgaste = r.desgaste_pct;
  f.salud_pct = r.salud_pct;
  f.escritos = r.bytes_escritos;
  return f;
}

// A counter is listed only when it rises, so equal or falling values add nothing. The score needs
// both readings and a drop of at least 5 points: 90 to 85 is listed, 90 to 86 is not.
std::vector<std::string> compare_health_snapshots(const FotoSalud& p, const FotoSalud& n) {
  std::vector<std::string> r;
  auto contador = [&](std::uint64_t antes, std::uint64_t ahora, const char* es, const char* en) {
    if (ahora > antes)
      r.push_back(idioma::pick_language_text(es, en) + ": " + std::to_string(antes) + " → " + std::to_string(ahora));
  };
  contador(p.reasignados, n.reasignados, "Sectores reasignados", "Reallocated sectors");
  contador(p.pendientes, n.pendientes, "Sectores pendientes", "Pending sectors");
  contador(p.incorregibles, n.incorregibles, "Sectores incorregibles", "Uncorrectable sectors");
  contador(p.errores_medio, n.errores_medio, "Errores de medio", "Media errors");
  if (p.salud_pct && n.salud_pct && unsigned(*n.salud_pct) + 5 <= unsigned(*p.salud_pct))
    r.push_back(idioma::pick_language_text("Salud", "Health") + ": " + std::to_string(*p.salud_pct) + " % → " +
                std::to_string(*n.salud_pct) + " %");
  return r;
}

std::string format_health_snapshots(const std::vector<FotoSalud>& fotos) {
  if (fotos.empty()) return "[]";
  std::string out;
  // A size estimate that saves regrowth; longer entries still fit because the string grows.
  out.reserve(fotos.size() * 320);
  out += "[\n";
  for (std::size_t i = 0; i < fotos.size(); ++i) {
    const FotoSalud& f = fotos[i];
    out += "  {\n    \"fecha\": " + std::to_string(f.fecha) + ",\n    \"serie\": ";
    poner_texto(out, f.serie);
    out += ",\n    \"modelo\": ";
    poner_texto(out, f.modelo);
    out += ",\n    \"reasignados\": " + std::to_string(f.reasignados);
    out += ",\n    \"pendientes\": " + std::to_string(f.pendientes);
    out += ",\n    \"incorregibles\": " + std::to_string(f.incorregibles);
    out += ",\n    \"errores_medio\": " + std::to_string(f.errores_medio);
    out += ",\n    \"reserva\": ";
    poner_opcional(out, f.reserva);
    out += ",\n    \"desgaste\": ";
    poner_opcional(out, f.desgaste);
    out += ",\n    \"salud_pct\": ";
    poner_opcional(out, f.salud_pct);
    out += ",\n    \"escritos\": ";
    poner_opcional(out, f.escritos);
    // JSON allows no comma after the last element, so only earlier entries get one.
    out += i + 1 < fotos.size() ? "\n  },\n" : "\n  }\n";
  }
  out += "]";
  return out;
}

std::optional<std::vector<FotoSalud>> parse_health_snapshots(std::string_view texto) {
  // With exceptions turned off, bad syntax yields a discarded value, which is not an array and so
  // fails the next test.
  const json doc = json::parse(texto.begin(), texto.end(), nullptr, false);
  if (!doc.is_array()) return std::nullopt;
  std::vector<FotoSalud> r;
  r.reserve(doc.size());
  for (const auto& o : doc) {
    // One bad entry rejects the whole text, so an update never rewrites the file with just the
    // part it understood.
    if (!o.is_object()) return std::nullopt;
    FotoSalud f;
    if (!leer_contador(o, "fecha", f.fecha) || !leer_texto(o, "serie", f.serie) || !leer_texto(o, "modelo", f.modelo) ||
        !leer_contador(o, "reasignados", f.reasignados) || !leer_contador(o, "pendientes", f.pendientes) ||
        !leer_contador(o, "incorregibles", f.incorregibles) || !leer_contador(o, "errores_medio", f.errores_medio) ||
        !leer_numero(o, "reserva", f.reserva, true) || !leer_numero(o, "desgaste", f.desgaste, true) ||
        !leer_numero(o, "salud_pct", f.salud_pct, true) || !leer_numero(o, "escritos", f.escritos, true))
      return std::nullopt;
    r.push_back(std::move(f));
  }
  return r;
}

// Takes neither lock, and gives the same empty list for a missing, unreadable or malformed file.
std::vector<FotoSalud> read_health_snapshots(std::string_view ruta) {
  auto bytes = win::read_file_bytes(ruta);
  if (!bytes) return {};
  return parse_health_snapshots(*bytes).value_or(std::vector<FotoSalud>{});
}

void trim_health_snapshots(std::vector<FotoSalud>& fotos) {
  // The keys are views into the snapshots' own serials, so no element may be moved until the
  // counting loop below is done.
  std::unordered_map<std::string_view, std::size_t> vistas;
  std::vector<bool> fuera(fotos.size(), false);
  bool alguna = false;
  // Walks from the end because new snapshots are appended there. With 201 entries of one serial,
  // the first in the file is counted last, reaches 201 and is marked.
  for (std::size_t i = fotos.size(); i-- > 0;)
    if (++vistas[fotos[i].serie] > kFotosPorSerie) fuera[i] = alguna = true;
  if (!alguna) return;
  std::size_t j = 0;
  for (std::size_t i = 0; i < fotos.size(); ++i)
    if (!fuera[i]) {
      // Kept entries slide down in their original order; the test avoids moving an element onto
      // itself.
      if (j != i) fotos[j] = std::move(fotos[i]);
      ++j;
    }
  fotos.resize(j);
}

HealthComparison update_health_history(std::string_view carpeta_datos, const HealthReport& r) {
  HealthComparison c;
  // The serial is the history's key, so a report without one is neither compared nor stored.
  if (r.serie.empty()) return c;
  std::lock_guard<std::mutex> proceso(history_lock());
  // The scheduled run writes the file too: the lock file keeps the two
  // processes from replacing each other's snapshots.
  win::create_directory_all(carpeta_datos);
  // Must stay in scope until the function returns, to cover the whole read, change and write. If
  // it cannot be had, the update goes on with the mutex alone.
  auto cerrojo = win::BloqueoArchivo::exclusivo(lib::join_path(carpeta_datos, kCerrojoSalud));
  if (!cerrojo) lib::trace("salud", "sin el cerrojo de salud.lock: " + win::format_os_error(cerrojo.error()));

  const std::string ruta = lib::join_path(carpeta_datos, kArchivoSalud);
  Carga carga = load_for_update(ruta);
  const std::uint64_t ahora = lib::unix_seconds_now();
  FotoSalud nueva = snapshot_from_report(r, ahora);

  // Points into `carga.fotos`, so it must not be used after the push_back below, which may
  // reallocate the vector.
  const FotoSalud* previa = nullptr;
  for (auto it = carga.fotos.rbegin(); it != carga.fotos.rend(); ++it)
    if (it->serie == r.serie) {
      previa = &*it;
      break;
    }
  if (previa) {
    c.anterior = previa->fecha;
    c.empeoro = compare_health_snapshots(*previa, nueva);
    // If the clock went back, the age counts as 0; the plain unsigned subtraction would wrap to a
    // huge value and make a snapshot look due.
    const std::uint64_t edad = ahora > previa->fecha ? ahora - previa->fecha : 0;
    // A worsening is stored at once. Otherwise the last snapshot must be 21600 seconds old: at
    // 21599 nothing is written.
    if (c.empeoro.empty() && edad < kEdadParaFoto) return c;
  }
  // The loaded list is empty in this state, so saving would replace the existing history with a
  // single snapshot.
  if (carga.estado == Lectura::atascado) return c;

  carga.fotos.push_back(std::move(nueva));
  trim_health_snapshots(carga.fotos);
  if (auto e = lib::write_data_file(ruta, format_health_snapshots(carga.fotos)); e != win::kErrorSuccess)
    lib::trace("salud", "no se pudo guardar " + ruta + ": " + win::format_os_error(e));
  return c;
}

}  // namespace salud
