/*
 * Keeps the progress of a disk's test in one JSON file per disk, so that a later run can go on
 * from `siguiente`. Loading derives the path from the disk, refuses oversized files, parses the
 * text and hands back a record if it matches the disk in serial, size and layout. The small
 * readers throw Inservible on a wrong type or range, and parse_surface_state turns that into an
 * empty result. Saving looks at the file already there first and moves an unusable one aside
 * before writing.
 */
#include "superficie/prueba.h"

#include <algorithm>
#include <limits>

#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "lib/json_estricto.h"
#include "plataforma/campos_json.h"
#include "plataforma/tiempo.h"
#include "win/archivos.h"
#include "plataforma/texto.h"

namespace superficie {
namespace {

using json = nlohmann::json;

std::string recortar(std::string_view s) { return std::string(plataforma::trim_ascii_space(s)); }

// Thrown by the readers below: the text is unusable.
struct Inservible {};

// Accepts whole numbers from 0 to `tope`; negatives, fractions and even 5.0 are refused. The limit
// is what makes the callers' casts to narrower types lossless.
std::uint64_t entero(const json& v, std::uint64_t tope) {
  if (!v.is_number_unsigned()) {
    // A non-negative value parsed as signed is still an unsigned integer.
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0) throw Inservible{};
    const auto x = std::uint64_t(v.get<std::int64_t>());
    if (x > tope) throw Inservible{};
    return x;
  }
  const auto x = v.get<std::uint64_t>();
  if (x > tope) throw Inservible{};
  return x;
}

// The pointer leads into `o` and is valid as long as that document lives.
const json* miembro(const json& o, const char* k) {
  auto it = o.find(k);
  return it == o.end() ? nullptr : &*it;
}
// A missing optional key reads as 0, but a key present with null or another type makes the whole
// text unusable.
std::uint64_t u64(const json& o, const char* k, bool obligatorio = false,
                  std::uint64_t tope = std::numeric_limits<std::uint64_t>::max()) {
  const json* v = miembro(o, k);
  if (!v) {
    if (obligatorio) throw Inservible{};
    return 0;
  }
  return entero(*v, tope);
}
std::string texto(const json& o, const char* k) {
  const json* v = miembro(o, k);
  if (!v) return {};
  if (!v->is_string()) throw Inservible{};
  return v->get<std::string>();
}
const json* lista(const json& o, const char* k) {
  const json* v = miembro(o, k);
  if (v && !v->is_array()) throw Inservible{};
  return v;
}
const json& objeto(const json& v) {
  if (!v.is_object()) throw Inservible{};
  return v;
}

// A missing list gives no zones, yet an entry that is there must carry all three numbers.
std::vector<Zona> zonas(const json& o, const char* k) {
  std::vector<Zona> out;
  if (const json* l = lista(o, k)) {
    for (const auto& z : *l) {
      const json& zo = objeto(z);
      out.push_back({u64(zo, "desde", true), u64(zo, "bytes", true), u64(zo, "ms", true)});
    }
  }
  return out;
}

// Dots, slashes, spaces and non-ASCII bytes are left out, so a disk's serial cannot change the
// folder or form an invalid file name.
bool clave_valida(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

// Rounds up through the remainder instead of adding to the size first, which could overflow near
// the maximum. A disk of 10,000,000 bytes has two full blocks and 1,611,392 bytes over, so three.
std::uint64_t block_count(std::uint64_t t) { return t / 4'194'304 + (t % 4'194'304 ? 1 : 0); }

nlohmann::ordered_json to_json(const Celda& c) {
  return plataforma::json_de_campos(c, "e", &Celda::e, "b", &Celda::b, "us", &Celda::us);
}

nlohmann::ordered_json to_json(const Zona& z) {
  using Z = Zona;
  return plataforma::json_de_campos(z, "desde", &Z::desde, "bytes", &Z::bytes, "ms", &Z::ms);
}

nlohmann::ordered_json to_json(const Anterior& a) {
  using A = Anterior;
  return plataforma::json_de_campos(a, "terminada", &A::terminada, "zonas_lentas", &A::zonas_lentas, "zonas_ilegibles",
                                    &A::zonas_ilegibles);
}

nlohmann::ordered_json to_json(const Prueba& p) {
  using P = Prueba;
  // These keys must match the ones parse_surface_state asks for. Most are optional there, so a key
  // renamed on one side alone would read back as 0 or empty without an error.
  return plataforma::json_de_campos(
      p, "version", &P::version, "numero", &P::numero, "modelo", &P::modelo, "serie", &P::serie, "tamano", &P::tamano,
      "sector", &P::sector, "bloque", &P::bloque, "siguiente", &P::siguiente, "total_bloques", &P::total_bloques,
      "celdas", &P::celdas, "lentos", &P::lentos, "ilegibles", &P::ilegibles, "zonas_lentas", &P::zonas_lentas,
      "zonas_ilegibles", &P::zonas_ilegibles, "bytes_lentos", &P::bytes_lentos, "bytes_ilegibles", &P::bytes_ilegibles,
      "fin_lento", &P::fin_lento, "fin_ilegible", &P::fin_ilegible, "inicio", &P::inicio, "segundos", &P::segundos,
      "terminada", &P::terminada, "anterior", &P::anterior);
}

std::string serialize_surface_state(const Prueba& p) { return to_json(p).dump(); }

// Checks form, not sense: `{}` parses into a record of zeros and empty texts.
// load_surface_state_checked is what rejects it, since its block size is not 4 MiB. Unknown keys
// are ignored.
std::optional<Prueba> parse_surface_state(std::string_view t) {
  auto j = lib::parse_json_strict(t, {});
  if (!j || !j->is_object()) return std::nullopt;
  try {
    const json& o = *j;
    Prueba p;
    // The limit refuses a value above 32 bits instead of letting the cast cut it.
    p.version = std::uint32_t(u64(o, "version", false, UINT32_MAX));
    p.numero = std::uint32_t(u64(o, "numero", false, UINT32_MAX));
    p.modelo = texto(o, "modelo");
    p.serie = texto(o, "serie");
    p.tamano = u64(o, "tamano");
    p.sector = u64(o, "sector");
    p.bloque = u64(o, "bloque");
    p.siguiente = u64(o, "siguiente");
    p.total_bloques = u64(o, "total_bloques");
    if (const json* c = lista(o, "celdas")) {
      // Never more than the checks can accept: a huge list is refused unread.
      if (c->size() > kMaxCells) return std::nullopt;
      for (const auto& x : *c) {
        const json& co = objeto(x);
        p.celdas.push_back({std::uint8_t(u64(co, "e", true, 255)), u64(co, "b", true), u64(co, "us", true)});
      }
    }
    p.lentos = zonas(o, "lentos");
    p.ilegibles = zonas(o, "ilegibles");
    if (p.lentos.size() > kMaxZones || p.ilegibles.size() > kMaxZones) return std::nullopt;
    p.zonas_lentas = u64(o, "zonas_lentas");
    p.zonas_ilegibles = u64(o, "zonas_ilegibles");
    p.bytes_lentos = u64(o, "bytes_lentos");
    p.bytes_ilegibles = u64(o, "bytes_ilegibles");
    p.fin_lento = u64(o, "fin_lento");
    p.fin_ilegible = u64(o, "fin_ilegible");
    p.inicio = u64(o, "inicio");
    p.segundos = u64(o, "segundos");
    p.terminada = u64(o, "terminada");
    // Null and a missing key both mean no earlier finished test; an object must have all its
    // numbers.
    if (const json* a = miembro(o, "anterior"); a && !a->is_null()) {
      const json& ao = objeto(*a);
      p.anterior =
          Anterior{u64(ao, "terminada", true), u64(ao, "zonas_lentas", true), u64(ao, "zonas_ilegibles", true)};
    }
    return p;
  } catch (const Inservible&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::string surface_state_key(std::string_view carpeta, std::string_view serie, std::uint32_t numero,
                              std::uint64_t tamano) {
  std::string clave;
  // Trimming and filtering turn " AB-12 3/4 " into AB-1234.json, and the limit of 64 counts the
  // characters kept. Serials that differ in dropped characters share a name, which is why loading
  // compares the stored serial too.
  for (char c : recortar(serie)) {
    if (clave.size() == 64) break;
    if (clave_valida(c)) clave.push_back(c);
  }
  // A serial with no usable character falls back to disk number and size, for instance
  // disco-2-1000000.json, so such a record is found again while the disk keeps its number.
  if (clave.empty()) clave = "disco-" + std::to_string(numero) + "-" + std::to_string(tamano);
  return lib::join_path(lib::join_path(carpeta, "superficie"), clave + ".json");
}

namespace {

// Missing (or not readable): ninguno; present but not a state file: inservible.
std::pair<Cargado, std::optional<Prueba>> leer_archivo(const std::string& ruta) {
  auto info = win::GetFileInformation(ruta, true);
  if (!info) return {Cargado::ninguno, std::nullopt};
  // The size is checked before reading, so an oversized file is not brought into memory.
  if (info->tam > kMaxStateFileBytes) return {Cargado::inservible, std::nullopt};
  auto bytes = win::read_file_bytes(ruta);
  if (!bytes) return {Cargado::ninguno, std::nullopt};
  auto p = parse_surface_state(*bytes);
  if (!p) return {Cargado::inservible, std::nullopt};
  return {Cargado::valido, std::move(p)};
}

}  // namespace

Carga load_surface_state_checked(std::string_view carpeta, const salud::PhysicalDisk& d) {
  auto [como, p] = leer_archivo(surface_state_key(carpeta, d.serie, d.numero, d.tamano));
  // Missing and unusable are passed on as they came, so the caller can tell them from a record of
  // another disk.
  if (!p) return {como, std::nullopt};
  const std::uint64_t total = block_count(d.tamano);
  // The record holds the trimmed serial, so the disk's is trimmed before comparing. The cell count
  // must be the one new_surface_record would create for this size. `siguiente` may equal the
  // total, which is the state with no blocks left.
  if (p->tamano != d.tamano || p->bloque != 4'194'304 || p->version != kStateVersion || p->serie != recortar(d.serie) ||
      p->total_bloques != total || p->celdas.size() != std::min(total, kMaxCells) || p->siguiente > p->total_bloques)
    return {Cargado::otro_disco, std::nullopt};
  return {Cargado::valido, std::move(p)};
}

std::optional<Prueba> load_surface_state(std::string_view carpeta, const salud::PhysicalDisk& d) {
  return load_surface_state_checked(carpeta, d).prueba;
}

win::CodigoError save_surface_state(std::string_view carpeta, const Prueba& p) {
  const std::string ruta = surface_state_key(carpeta, p.serie, p.numero, p.tamano);
  // An unusable file is overwritten only after it has been kept aside; if that fails, nothing is
  // written and the caller gets access denied. A missing file or one that parses goes straight to
  // the write.
  if (leer_archivo(ruta).first == Cargado::inservible && !lib::keep_aside(ruta)) return win::kErrorAccessDenied;
  // Flushed before the rename: hours of reading a failing disk must survive a crash.
  return lib::write_data_file(ruta, serialize_surface_state(p));
}

Prueba new_surface_record(const salud::PhysicalDisk& d, const std::optional<Prueba>& cargado) {
  Prueba p;
  p.numero = d.numero;
  p.modelo = recortar(d.modelo);
  p.serie = recortar(d.serie);
  p.tamano = d.tamano;
  p.sector = std::max<std::uint64_t>(d.sector_logico, 512);
  p.total_bloques = block_count(d.tamano);
  // One empty cell per block up to kMaxCells; beyond that the number of cells stays fixed and a
  // cell has to stand for several blocks.
  p.celdas.assign(std::size_t(std::min(p.total_bloques, kMaxCells)), Celda{});
  p.inicio = plataforma::unix_now_secs();
  if (cargado) {
    // A finished record hands its totals on as the earlier result. An unfinished one hands on the
    // earlier result it carried itself, so restarting an interrupted test does not lose the last
    // complete one.
    if (cargado->terminada != 0)
      p.anterior = Anterior{cargado->terminada, cargado->zonas_lentas, cargado->zonas_ilegibles};
    else p.anterior = cargado->anterior;
  }
  return p;
}

}  // namespace superficie
