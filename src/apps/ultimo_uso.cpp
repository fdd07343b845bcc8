/*
 * Collects when programs were last used from several Windows traces and answers lookups by
 * shortcut name or folder. collect_app_last_use fills one AppLastUse: UserAssist entries and
 * launch list lines pass through add_sighting, which files each under shortcut, package, path or
 * program name, while Prefetch goes straight to the program names. The vectors may hold the same
 * key many times and the lookups pick the latest time; the map keeps just the latest as it is
 * filled. Times are Unix seconds, and text keys are case-folded on entry so that lookups can
 * compare bytes.
 */
#include "apps/ultimo_uso.h"

#include <array>

#include "apps/rutas.h"
#include "apps/servicios.h"
#include "apps/texto.h"
#include "lib/ascii.h"
#include "plataforma/registro_acceso.h"
#include "plataforma/texto.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/ruta_windows.h"

namespace apps {

namespace {

// The launch list is read whole; past this it counts as unreadable.
constexpr std::uint64_t kTopeListaLanzados = 16ULL << 20;

// One folder GUID and how to find its path: through environment variables or, when `bajo_windows`
// is set, from the Windows folder alone.
struct CarpetaConocida {
  std::string_view guid;
  std::array<std::string_view, 2> variables;  // the first that is set; "" none
  std::string_view bajo_windows;              // "" when the value is not the Windows folder's
};

// The GUIDs must be in upper case with their braces, because add_sighting upper-cases the 38
// characters it reads and compares them exactly.
constexpr std::array<CarpetaConocida, 10> kCarpetasConocidas = {{
    {"{6D809377-6AF0-444B-8957-A3773F02200E}", {"ProgramW6432", "ProgramFiles"}, ""},
    {"{905E63B6-C1BF-494E-B29C-65B732D3D21A}", {"ProgramFiles", ""}, ""},
    {"{7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E}", {"ProgramFiles(x86)", ""}, ""},
    {"{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}", {"", ""}, "\\System32"},
    {"{D65231B0-B2F1-4857-A4CE-A8E7C6EA7D27}", {"", ""}, "\\SysWOW64"},
    {"{F38BF404-1D43-42F2-9305-67DE0B28FC23}", {"", ""}, "."},
    {"{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}", {"LOCALAPPDATA", ""}, ""},
    {"{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}", {"APPDATA", ""}, ""},
    {"{5E6C858F-0E22-4760-9AFE-EA3317B67173}", {"USERPROFILE", ""}, ""},
    {"{62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}", {"ProgramData", ""}, ""},
}};

std::optional<std::string> valor_de_carpeta(const CarpetaConocida& c) {
  if (!c.bajo_windows.empty()) {
    const std::string w = windows_folder();
    // "." stands for the Windows folder itself; other values are appended and so bring their own
    // backslash.
    return c.bajo_windows == "." ? w : w + std::string(c.bajo_windows);
  }
  for (auto v : c.variables)
    if (!v.empty())
      if (auto x = win::GetEnvironmentVariableW(v)) return x;
  return std::nullopt;
}

using lib::ascii_upper;

// Compares bytes exactly, so callers fold the case first.
bool ends_with(std::string_view s, std::string_view fin) {
  return s.size() >= fin.size() && s.substr(s.size() - fin.size()) == fin;
}

void mantener_ultima(std::map<std::string, std::int64_t>& m, std::string clave, std::int64_t t) {
  // emplace leaves an existing entry alone, hence the separate step that raises its time when the
  // new one is later.
  auto [it, nueva] = m.emplace(std::move(clave), t);
  if (!nueva && t > it->second) it->second = t;
}

// An unsigned decimal of 32 bits.
std::optional<std::uint32_t> numero32(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
    // Checked at each digit, so `n` cannot overflow its 64 bits however long the text is.
    if (n > 0xFFFFFFFFULL) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

// The first six non-empty pieces are year, month, day, hour, minute and second. "2024-03-05
// 14:07:09.123" gives 2024, 3, 5, 14, 7, 9; the loop stops there and the fraction is not read.
std::optional<std::int64_t> hora_de_lista(std::string_view t) {
  std::vector<std::uint32_t> n;
  std::size_t i = 0;
  while (i <= t.size() && n.size() < 6) {
    const auto fin = t.find_first_of(" -:.T", i);
    const auto pieza = t.substr(i, fin == std::string_view::npos ? std::string_view::npos : fin - i);
    if (!pieza.empty()) {
      auto v = numero32(pieza);
      if (!v) return std::nullopt;
      n.push_back(*v);
    }
    if (fin == std::string_view::npos) break;
    i = fin + 1;
  }
  // A second of 60 is let through for leap seconds.
  if (n.size() < 6 || n[3] > 23 || n[4] > 59 || n[5] > 60) return std::nullopt;
  auto dia = noon_of_day(n[0], n[1], n[2]);
  if (!dia) return std::nullopt;
  // Noon less 43,200 seconds is midnight. For 14:07:09 the sum adds 50,400 + 420 + 9 = 50,829.
  return *dia - 43'200 + n[3] * 3'600LL + n[4] * 60LL + n[5];
}

// Each GUID subkey keeps its entries under "Count", where the value name is the program in ROT13
// and the data holds the time. Keys or values that cannot be read are skipped without stopping the
// rest.
void leer_userassist(AppLastUse& uso) {
  auto raiz = plataforma::open_registry_key(
      win::kHkeyCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\UserAssist", win::kKeyRead);
  if (!raiz) return;
  each_subkey_name(*raiz, [&](const std::string& guid) {
    auto cuenta = plataforma::open_registry_key(*raiz, guid + "\\Count", win::kKeyRead);
    if (!cuenta) return;
    each_value_name(*cuenta, [&](const std::string& nombre) {
      auto v = plataforma::read_registry_string(*cuenta, nombre);
      if (!v) return;
      if (auto t = userassist_time(v->datos)) add_sighting(uso, rot13(nombre), *t);
    });
  });
}

void leer_prefetch(AppLastUse& uso) {
  auto h = win::FindFirstFileExW(windows_folder() + "\\Prefetch", win::DatosListado::tamanos);
  if (!h) return;
  // Gathered apart from `uso`, so that prefetch_seen reflects this source alone. Several files can
  // name one program with different hashes; the latest write time stays.
  std::map<std::string, std::int64_t> vistos;
  win::WIN32_FIND_DATAW e;
  while (h->FindNextFileW(e)) {
    auto nombre = prefetch_program_name(e.cFileName);
    auto t = unix_of_filetime(e.ftLastWriteTime);
    if (nombre && t) mantener_ultima(vistos, std::move(*nombre), *t);
  }
  // add_sighting may already have entered the same program, so the times are merged rather than
  // overwritten.
  for (auto& [k, t] : vistos) mantener_ultima(uso.by_program_name, k, t);
  // False also when the folder could not be listed, so it means no evidence from Prefetch, not
  // that programs went unused.
  uso.prefetch_seen = !vistos.empty();
}

}  // namespace

std::optional<std::int64_t> later(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

std::string rot13(std::string_view texto) {
  std::string r(texto);
  for (char& c : r) {
    // The modulo wraps the second half of the alphabet: "n" is 13, plus 13 is 26, which becomes 0,
    // "a". Bytes of multi-byte UTF-8 characters fall outside both ranges.
    if (c >= 'a' && c <= 'z') c = static_cast<char>('a' + (c - 'a' + 13) % 26);
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>('A' + (c - 'A' + 13) % 26);
  }
  return r;
}

std::optional<std::int64_t> userassist_time(std::string_view datos) {
  if (datos.size() < 68) return std::nullopt;
  std::uint64_t ft = 0;
  // The value is little-endian, so reading from byte 67 down to 60 puts the highest byte first.
  for (int i = 67; i >= 60; --i) ft = ft << 8 | static_cast<unsigned char>(datos[static_cast<std::size_t>(i)]);
  auto t = unix_of_filetime(ft);
  if (!t || *t == 0) return std::nullopt;
  return t;
}

Avistamientos parse_launch_list(std::string_view bytes) {
  std::string texto;
  // The FF FE mark announces UTF-16 and is dropped; without it the list is read as UTF-8.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    texto = decode_utf16_lossy(bytes.substr(2));
  else texto = win::utf8_lossy(bytes);
  Avistamientos r;
  std::size_t i = 0;
  while (i < texto.size()) {
    auto fin = texto.find('\n', i);
    if (fin == std::string::npos) fin = texto.size();
    std::string_view linea(texto.data() + i, fin - i);
    // Moved on before any `continue`, so a rejected line cannot stall the loop.
    i = fin + 1;
    if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
    const auto barra = linea.rfind('|');
    if (barra == std::string_view::npos) continue;
    auto t = hora_de_lista(trim_white_space(linea.substr(barra + 1)));
    if (!t) continue;
    r.emplace_back(trim_white_space(linea.substr(0, barra)), *t);
  }
  return r;
}

// The order of the tests decides the place: shortcut, known-folder reference, Store folder,
// absolute path, app id and last a bare program name. A sighting lands in one place at most, and
// one that fits none is dropped.
void add_sighting(AppLastUse& uso, std::string_view nombre_visto, std::int64_t cuando) {
  std::string nombre = trim_white_space(nombre_visto);
  if (ends_with(plataforma::to_lower_unicode(nombre), ".lnk")) {
    // Only the file name counts, so a shortcut gives the same key wherever it is kept.
    std::string_view f = win::last_name(nombre);
    f.remove_suffix(4);
    uso.by_shortcut.emplace_back(plataforma::to_lower_unicode(trim_white_space(f)), cuando);
    return;
  }
  if (nombre.empty()) return;
  std::string ruta = nombre;
  if (nombre[0] == '{' && nombre.find('}') != std::string::npos) {
    const auto cierra = nombre.find('}');
    // A braced GUID is 36 characters plus two braces; other lengths cannot match the table.
    if (cierra + 1 != 38) return;
    const std::string guid = ascii_upper(std::string_view(nombre).substr(0, 38));
    const CarpetaConocida* c = nullptr;
    for (const auto& k : kCarpetasConocidas)
      if (k.guid == guid) c = &k;
    if (!c) return;
    auto valor = valor_de_carpeta(*c);
    if (!valor) return;
    *valor = std::string(win::trim_trailing_backslashes(*valor));
    // The GUID gives way to the folder's path, and the rest from character 38 on keeps its own
    // leading backslash.
    ruta = *valor + nombre.substr(38);
  }
  const std::string l = plataforma::to_lower_unicode(ruta);
  if (const auto w = l.find("\\windowsapps\\"); w != std::string::npos) {
    // 13 is the length of "\windowsapps\".
    const auto desde = w + 13;
    const auto hasta = l.find('\\', desde);
    const std::string carpeta = l.substr(desde, hasta == std::string::npos ? std::string::npos : hasta - desde);
    if (carpeta.find('_') != std::string::npos) {
      // "...\windowsapps\app_1.0_x64__abc\run.exe" is filed as "app_abc!run.exe", without the
      // version, so sightings from before and after an update share a key.
      uso.by_package.emplace_back(store_package_family(carpeta) + "!" + std::string(win::last_name(l)), cuando);
      return;
    }
  }
  if (is_absolute_path(ruta)) {
    uso.by_path.emplace_back(l, cuando);
    return;
  }
  if (l.find('!') != std::string::npos) {
    uso.by_package.emplace_back(l, cuando);
    return;
  }
  const auto exe = l.find(".exe");
  if (exe == std::string::npos) return;
  // Looks for the separator before ".exe", leaving out its own dot; position 0 is handled apart
  // because exe - 1 would wrap. In "vendor.tool.exe" the separator is at 6 and ".exe" at 11, so
  // the base is "tool".
  const auto corte = l.find_last_of(".\\/", exe == 0 ? std::string::npos : exe - 1);
  const std::string base = exe == 0 ? std::string()
                                    : l.substr(corte == std::string::npos ? 0 : corte + 1,
                                               exe - (corte == std::string::npos ? 0 : corte + 1));
  if (base.empty()) return;
  // Upper case with ".EXE" matches the form of Prefetch names, so both sources meet in one entry.
  mantener_ultima(uso.by_program_name, ascii_upper(base + ".exe"), cuando);
}

std::optional<std::string> prefetch_program_name(std::string_view archivo) {
  const std::string n = ascii_upper(archivo);
  if (!ends_with(n, ".PF")) return std::nullopt;
  const std::string_view sin(n.data(), n.size() - 3);
  // The last dash starts the hash, so a program name may contain dashes: "MY-TOOL.EXE-1234ABCD.PF"
  // gives "MY-TOOL.EXE".
  const auto guion = sin.rfind('-');
  if (guion == std::string_view::npos || guion == 0) return std::nullopt;
  return std::string(sin.substr(0, guion));
}

std::string store_package_family(std::string_view nombre) {
  const auto primero = nombre.find('_');
  const auto ultimo = nombre.rfind('_');
  // Equal positions mean a single underscore, as in a name that is already a family.
  if (primero == std::string_view::npos || primero == ultimo) return std::string(nombre);
  return std::string(nombre.substr(0, primero)) + "_" + std::string(nombre.substr(ultimo + 1));
}

// The shortcut name must begin the display name and end at a recognised boundary. "editor" matches
// "Editor", "Editor 12", "Editor (x64)" and "Editor - Home", but not "Editors" or "Editor Plus".
std::optional<std::int64_t> latest_use_by_shortcut_name(const Avistamientos& by_shortcut, std::string_view nombre) {
  const std::string q = plataforma::to_lower_unicode(trim_white_space(nombre));
  std::optional<std::int64_t> r;
  for (const auto& [s, t] : by_shortcut) {
    // Names under three bytes are skipped, as they would match too many programs.
    if (s.size() < 3 || q.compare(0, s.size(), s) != 0) continue;
    const std::string_view resto = std::string_view(q).substr(s.size());
    const bool casa = resto.empty() || resto.starts_with(" (") || resto.starts_with(" - ") ||
                      (resto.size() >= 2 && resto[0] == ' ' && resto[1] >= '0' && resto[1] <= '9');
    if (casa) r = later(r, t);
  }
  return r;
}

std::optional<std::int64_t> latest_use_in_folder(const Avistamientos& by_path, std::string_view carpeta) {
  carpeta = win::trim_trailing_separators(carpeta);
  // The closing backslash keeps "c:\app" from matching "c:\app2\run.exe".
  const std::string p = plataforma::to_lower_unicode(carpeta) + "\\";
  std::optional<std::int64_t> r;
  for (const auto& [ruta, t] : by_path)
    if (ruta.compare(0, p.size(), p) == 0 && !is_installer_program_name(lib::ascii_lower(win::last_name(ruta))))
      r = later(r, t);
  return r;
}

AppLastUse collect_app_last_use() {
  AppLastUse uso;
  leer_userassist(uso);
  if (auto lista = read_file_capped(windows_folder() + "\\appcompat\\pca\\PcaAppLaunchDic.txt", kTopeListaLanzados))
    for (const auto& [ruta, t] : parse_launch_list(*lista)) add_sighting(uso, ruta, t);
  // Services carry no time; their paths are stored beside the sightings, not among them.
  uso.service_paths = list_service_executables();
  leer_prefetch(uso);
  return uso;
}

}  // namespace apps
