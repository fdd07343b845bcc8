/*
 * Finds driver packages in the Windows driver store that a newer version has replaced and no
 * device uses, and reports the space they take. The scan pairs each store folder with a published
 * INF by content, and marks as in use the ones the registry names. The survivors of the selection
 * are then measured, which must happen before the final step filters by size. When the registry
 * can't be read completely the scan returns nothing, since a driver in use could otherwise pass
 * for an unused one. The code here only reports; it deletes nothing.
 */
#include "drivers/drivers.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <charconv>
#include <map>

#include "corrida/lugares.h"
#include "drivers/inf.h"
#include "plataforma/carpetas_shell.h"
#include "hallazgos/hallazgo.h"
#include "lib/blake3.h"
#include "plataforma/registro_acceso.h"
#include "plataforma/texto.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/registro.h"
#include "win/ruta_windows.h"

namespace drivers {
namespace {

using plataforma::ascii_lower;

// The result is a view into the caller's text, so it must not outlive it.
std::string_view recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Expects a lowercase name. The length bounds allow one to six digits: "oem0.inf" has 8 characters
// and "oem123456.inf" has 13.
bool nombre_oem(std::string_view n) {
  if (n.size() < 8 || n.size() > 13 || !n.starts_with("oem") || !n.ends_with(".inf")) return false;
  const std::string_view cifras = n.substr(3, n.size() - 7);
  return !cifras.empty() && std::all_of(cifras.begin(), cifras.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The whole trimmed text must be a number that fits 32 bits, otherwise there is no value. The plus
// sign is removed by hand because std::from_chars doesn't accept one.
std::optional<std::uint32_t> numero(std::string_view s) {
  s = recortar(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::uint32_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Parts that aren't numbers are skipped, not reported, so the result can be shorter than the text:
// "03/x/2023" gives two numbers. That is why leer_paquete checks for exactly three in a date.
std::vector<std::uint32_t> numeros(std::string_view s, char sep) {
  std::vector<std::uint32_t> r;
  for (;;) {
    const auto p = s.find(sep);
    if (auto n = numero(s.substr(0, p))) r.push_back(*n);
    if (p == std::string_view::npos) break;
    s = s.substr(p + 1);
  }
  return r;
}

// The sub-key names; nothing when the listing stops on a fault.
std::optional<std::vector<std::string>> subclaves(const win::HKEY& k) {
  std::vector<std::string> r;
  for (win::DWORD i = 0;; ++i) {
    auto n = win::RegEnumKeyExW(k, i);
    // Only "no more items" proves that the list is complete. Any other error discards the names
    // gathered so far, so a partial list is never taken for the whole.
    if (!n) return n.error() == win::kErrorNoMoreItems ? std::optional(r) : std::nullopt;
    r.push_back(std::move(*n));
  }
}

bool es_dispositivo(std::string_view nombre) {
  return !nombre.empty() && std::all_of(nombre.begin(), nombre.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Sorts the newest first by date, then by version. The two versions are passed in reverse to get
// descending order, and they compare as numbers: 10.2 comes before 9.50, which a text comparison
// would get wrong.
bool mas_nuevo(const DriverPackage& a, const DriverPackage& b) {
  if (a.anio != b.anio) return a.anio > b.anio;
  if (a.mes != b.mes) return a.mes > b.mes;
  if (a.dia != b.dia) return a.dia > b.dia;
  return std::lexicographical_compare(b.version.begin(), b.version.end(), a.version.begin(), a.version.end());
}

// Keeps the last two digits and pads with a zero: 5 gives "05" and 2023 gives "23".
std::string dos_cifras(std::uint32_t n) {
  const std::string s = std::to_string(n % 100);
  return s.size() == 1 ? "0" + s : s;
}

}  // namespace

// Accepts the environment value only if it starts with a drive letter. A bare root keeps its
// backslash, so callers must check for one before adding another.
std::string system_root_dir() {
  const auto r = win::GetEnvironmentVariableW("SystemRoot");
  if (r && r->size() >= 3 && (*r)[1] == ':') {
    std::string s = *r;
    s = std::string(win::trim_trailing_backslashes_keep_root(s));
    return s;
  }
  return "C:\\Windows";
}

// An empty result value and an empty set mean different things: the first is "could not find out",
// the second is "no names found". One key that can't be opened is enough for the first. Names are
// stored in lowercase to match those kept by scan_driver_store.
std::optional<std::set<std::string>> driver_names_in_use() {
  std::set<std::string> r;
  auto clases =
      plataforma::open_registry_key(win::kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Class", win::kKeyRead);
  if (!clases) return std::nullopt;
  const auto nombres = subclaves(*clases);
  if (!nombres) return std::nullopt;
  for (const auto& c : *nombres) {
    auto clase = plataforma::open_registry_subkey(*clases, c, win::kKeyRead);
    if (!clase) return std::nullopt;
    const auto dispositivos = subclaves(*clase);
    if (!dispositivos) return std::nullopt;
    for (const auto& d : *dispositivos) {
      // Device keys are numbered ("0000"); others, such as Properties, hold no driver.
      if (!es_dispositivo(d)) continue;
      auto k = plataforma::open_registry_subkey(*clase, d, win::kKeyRead);
      if (!k) return std::nullopt;
      auto v = plataforma::read_registry_string(*k, "InfPath");
      if (!v) {
        // A device without this value simply names no driver. Any other error leaves the answer
        // unknown, so the whole search stops.
        if (v.error() == win::kErrorFileNotFound) continue;
        return std::nullopt;
      }
      const auto texto = plataforma::read_registry_text(*k, "InfPath");
      if (!texto) return std::nullopt;  // a value of another type: not readable as a name
      r.insert(ascii_lower(*texto));
    }
  }
  return r;
}

namespace {

// Published INF names by their size and digest.
using Publicados = std::map<std::pair<std::uint64_t, lib::Blake3Digest>, std::string>;

// Identifies a package by the content of its INF, because the folder carries the INF's own name
// and not the published oem number. Returns nothing for a folder that matches no published file.
// It runs on several threads and only reads what it shares.
std::optional<DriverPackage> leer_paquete(const std::string& almacen, const std::string& listado,
                                          const Publicados& publicados, const std::set<std::uint64_t>& largos,
                                          const std::set<std::string>& en_uso) {
  const std::string n = ascii_lower(listado);
  const auto p = n.find(".inf_");
  if (p == std::string::npos) return std::nullopt;
  // Keeps ".inf" and drops the rest: "foo.inf_amd64_1a2b" gives "foo.inf".
  const std::string nombre_inf = n.substr(0, p + 4);
  const std::string carpeta = almacen + "\\" + listado;
  const std::string archivo = carpeta + "\\" + nombre_inf;
  auto info = win::GetFileInformation(archivo, true);
  // Comparing sizes first avoids reading and hashing a file that can't match any published one.
  if (!info || !largos.count(info->tam)) return std::nullopt;
  auto bytes = win::read_file_bytes(archivo);
  if (!bytes) return std::nullopt;
  const auto it = publicados.find({bytes->size(), lib::blake3(*bytes)});
  if (it == publicados.end()) return std::nullopt;
  const Inf x = parse_inf(decode_inf_text(*bytes));
  DriverPackage k;
  k.publicado = it->second;
  k.inf = nombre_inf;
  k.carpeta = carpeta;
  const auto dv = x.version.find("driverver");
  const std::string_view ver = dv == x.version.end() ? std::string_view() : std::string_view(dv->second);
  const auto coma = ver.find(',');
  const auto fecha = numeros(recortar(ver.substr(0, coma)), '/');
  // The INF writes the month first, so this gives month 3, day 15, year 2023. With any other count
  // the date fields are left as they were.
  if (fecha.size() == 3) {
    k.mes = fecha[0];
    k.dia = fecha[1];
    k.anio = fecha[2];
  }
  if (coma != std::string_view::npos) k.version = numeros(recortar(ver.substr(coma + 1)), '.');
  const auto valor = [&](const char* clave) {
    const auto v = x.version.find(clave);
    return inf_string_value(x.strings, v == x.version.end() ? std::string_view() : std::string_view(v->second));
  };
  k.proveedor = valor("provider");
  k.clase = valor("class");
  // Both sides are lowercase published names such as "oem12.inf", so an exact lookup is enough.
  k.en_uso = en_uso.count(k.publicado) != 0;
  return k;
}

}  // namespace

// Indexes the published INF files first, then reads the names in use, then matches the store
// folders against both. Any listing that can't be opened gives an empty result.
std::vector<DriverPackage> scan_driver_store() {
  const std::string w = system_root_dir();
  const std::string base = w.ends_with("\\") ? w : w + "\\";
  auto inf = win::FindFirstFileExW(base + "INF");
  if (!inf) return {};
  Publicados publicados;
  std::set<std::uint64_t> largos;
  win::WIN32_FIND_DATAW d;
  while (inf->FindNextFileW(d)) {
    const std::string n = ascii_lower(d.cFileName);
    if (!nombre_oem(n)) continue;
    auto bytes = win::read_file_bytes(base + "INF\\" + d.cFileName);
    if (!bytes) continue;
    publicados[{bytes->size(), lib::blake3(*bytes)}] = n;
    largos.insert(bytes->size());
  }
  // Without this list no package could be told apart from one that is in use, so none is returned.
  const auto en_uso = driver_names_in_use();
  if (!en_uso) return {};
  const std::string almacen = base + "System32\\DriverStore\\FileRepository";
  auto h = win::FindFirstFileExW(almacen, win::DatosListado::nombres);
  if (!h) return {};
  std::vector<std::string> listados;
  while (h->FindNextFileW(d)) listados.push_back(d.cFileName);
  if (publicados.empty()) return {};
  // Each package is read and hashed on its own; the answers keep the listing's order.
  std::vector<std::optional<DriverPackage>> lugares(listados.size());
  // Each task writes only its own slot, so no lock is needed. The call returns when all are done,
  // so the captured references stay valid throughout.
  tbb::parallel_for(std::size_t{0}, listados.size(), [&](std::size_t i) {
    lugares[i] = leer_paquete(almacen, listados[i], publicados, largos, *en_uso);
  });
  std::vector<DriverPackage> r;
  for (auto& k : lugares)
    if (k) r.push_back(std::move(*k));
  return r;
}

// Fills in the size of each package in place. It runs after the selection, so only the folders
// that may be offered are walked.
void measure_driver_packages(std::vector<DriverPackage>& paquetes) {
  tbb::parallel_for(std::size_t{0}, paquetes.size(), [&](std::size_t i) {
    paquetes[i].bytes = corrida::measure_folder_on_disk(paquetes[i].carpeta, [] { return false; }).bytes;
  });
}

// Returns the replaced packages that no device uses. Printer packages are left out before
// grouping, by class or by the start of the INF name.
std::vector<DriverPackage> pick_removable_drivers(std::vector<DriverPackage> paquetes) {
  std::map<std::pair<std::string, std::string>, std::vector<DriverPackage>> grupos;
  for (auto& p : paquetes) {
    const std::string clase = ascii_lower(p.clase);
    if (clase == "printer" || clase == "printqueue" || p.inf.starts_with("ntprint") || p.inf.starts_with("prn"))
      continue;
    // Packages with the same INF name and provider count as versions of one driver. The key is
    // built from copies before push_back moves the package, so the move doesn't empty it.
    grupos[{p.inf, plataforma::to_lower_unicode(p.proveedor)}].push_back(std::move(p));
  }
  std::vector<DriverPackage> r;
  for (auto& [clave, g] : grupos) {
    // A lone package has no newer version to replace it.
    if (g.size() < 2) continue;
    std::stable_sort(g.begin(), g.end(), mas_nuevo);
    // Starts at 1 because index 0 is the newest and is always kept. With packages from 2023, 2022
    // and 2021 where the 2022 one is in use, only the 2021 one is offered. A package dated 0/0/0
    // is passed over, since its age is unknown.
    for (std::size_t i = 1; i < g.size(); ++i)
      if (!g[i].en_uso && !(g[i].anio == 0 && g[i].mes == 0 && g[i].dia == 0)) r.push_back(std::move(g[i]));
  }
  return r;
}

// Falls back to the INF name when there is no provider. The date reads day, month and two-digit
// year, so March 15, 2023 is "15/03/23", and the version is added only if there is one.
std::string describe_driver(const DriverPackage& p) {
  constexpr std::string_view SEP = " \u00B7 ";
  std::string r = p.proveedor.empty() ? p.inf : p.proveedor;
  r += SEP;
  r += p.inf;
  r += SEP;
  r += dos_cifras(p.dia) + "/" + dos_cifras(p.mes) + "/" + dos_cifras(p.anio);
  if (!p.version.empty()) {
    r += SEP;
    for (std::size_t i = 0; i < p.version.size(); ++i) r += (i ? "." : "") + std::to_string(p.version[i]);
  }
  return r;
}

void old_drivers_step(const corrida::FindingsInput&, hallazgos::Trabajo& t) {
  auto quitables = pick_removable_drivers(scan_driver_store());
  measure_driver_packages(quitables);
  std::vector<corrida::Item> items;
  std::uint64_t total = 0;
  for (auto& p : quitables) {
    // Packages below this size are neither listed nor counted, so the total is always the sum of
    // the listed items.
    if (p.bytes < UMBRAL_PAQUETE) continue;
    corrida::Item i;
    i.ruta = p.carpeta;
    i.bytes = p.bytes;
    i.local = p.bytes;
    i.que_es = describe_driver(p);
    total += p.bytes;
    items.push_back(std::move(i));
  }
  // Many small packages may still not add up to enough to report, and then no finding is added.
  if (total < UMBRAL_DRIVERS) return;
  auto textos = hallazgos::make_finding_texts(
      "Versiones viejas de controladores",
      "Cada vez que se actualiza un controlador (sobre todo el de video), Windows guarda el paquete nuevo y deja el "
      "viejo. Se ofrecen sólo versiones reemplazadas por una más nueva y que ningún dispositivo usa. Se borran con "
      "la herramienta oficial de Windows, que pide permiso de administrador.",
      "revisar", "drivers");
  t.hallazgos.push_back(
      hallazgos::make_finding("drivers_viejos", textos, std::nullopt, std::nullopt, std::move(items)));
}

}  // namespace drivers
