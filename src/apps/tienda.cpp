/*
 * Lists the current user's Store apps as inventory records. list_store_apps runs one PowerShell
 * script under an output cap and a time limit, parse_appx_packages turns its JSON into packages,
 * and read_appx_manifest makes a record of each. Display texts come from the manifest, with
 * resource references resolved through Windows; when that yields nothing they are derived from the
 * package name and publisher identity. A malformed listing is refused whole, while an unreadable
 * manifest costs a record only its better texts.
 */
#include "apps/tienda.h"

#include <chrono>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "apps/tamanos.h"
#include "apps/texto.h"
#include "lib/json_estricto.h"
#include "plataforma/programas.h"
#include "win/archivos.h"
#include "win/cadenas_indirectas.h"
#include "win/proceso.h"

namespace apps {

// The encoding is set before anything is written, so names outside ASCII leave PowerShell as
// UTF-8. ConvertTo-Json writes a lone package as a bare object instead of an array, which
// parse_appx_packages allows for.
const std::string_view kGuionTienda =
    "$ErrorActionPreference='SilentlyContinue'; [Console]::OutputEncoding=[Text.Encoding]::UTF8; Get-AppxPackage | "
    "Where-Object { $_.SignatureKind -eq 'Store' -and -not $_.IsFramework -and -not $_.IsResourcePackage -and -not "
    "$_.NonRemovable } | Select-Object Name,PackageFullName,InstallLocation,Publisher,Version | ConvertTo-Json -Compress";

namespace {

constexpr std::uint64_t kTopeSalida = 16ULL << 20;
// A manifest above this size counts as absent, and the record falls back to the package's own
// fields.
constexpr std::uint64_t kTopeManifiesto = 4ULL << 20;
// In UTF-16 units, the closing null included.
constexpr std::size_t kBufferIndirecto = 512;

// A key of a package: missing -> `faltante`; null -> refuse or none; other kinds refuse.
struct Campo {
  bool ok = true;
  std::optional<std::string> valor;
};

// With `nulo_rechaza` false, {"Version":null} is accepted without a value; with it true,
// {"Name":null} is refused. A number or an array is refused in both cases.
Campo campo(const nlohmann::json& o, const char* clave, bool nulo_rechaza) {
  const auto it = o.find(clave);
  if (it == o.end()) return {true, std::nullopt};
  if (it->is_null()) return {!nulo_rechaza, std::nullopt};
  if (!it->is_string()) return {false, std::nullopt};
  return {true, it->get<std::string>()};
}

std::optional<PaqueteTienda> paquete(const nlohmann::json& o) {
  if (!o.is_object()) return std::nullopt;
  PaqueteTienda p;
  auto n = campo(o, "Name", true), f = campo(o, "PackageFullName", true), l = campo(o, "InstallLocation", false),
       pu = campo(o, "Publisher", false), v = campo(o, "Version", false);
  if (!n.ok || !f.ok || !l.ok || !pu.ok || !v.ok) return std::nullopt;
  // A missing key is not a refusal: the name becomes empty here, and read_appx_manifest later
  // skips a package whose full name is empty.
  p.Name = n.valor.value_or("");
  p.PackageFullName = f.valor.value_or("");
  p.InstallLocation = l.valor;
  p.Publisher = pu.valor;
  p.Version = v.valor;
  return p;
}

// The lossy conversion alters only malformed sequences, so unchanged text was valid UTF-8.
bool es_utf8(std::string_view s) { return win::utf8_lossy(s) == s; }

// Needs i < s.size(). U8_NEXT moves past at least one byte even on a malformed sequence, for which
// it gives a negative code point, so loops built on this always advance.
UChar32 punto(std::string_view s, std::size_t i, std::size_t* siguiente) {
  std::int32_t j = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), j, static_cast<std::int32_t>(s.size()), c);
  if (siguiente) *siguiente = static_cast<std::size_t>(j);
  return c;
}

}  // namespace

std::optional<std::vector<PaqueteTienda>> parse_appx_packages(std::string_view salida) {
  std::string t = trim_white_space(salida);
  // A view into `t`, which must stay alive and unchanged until parsing ends.
  std::string_view v = t;
  while (v.starts_with("\xEF\xBB\xBF")) v.remove_prefix(3);
  if (v.empty()) return std::nullopt;
  auto j = lib::parse_json_strict(v, {});
  if (!j) return std::nullopt;
  std::vector<PaqueteTienda> r;
  // A listing of several packages is an array; anything else must be the single bare object.
  if (v.front() == '[') {
    if (!j->is_array()) return std::nullopt;
    for (const auto& o : *j) {
      auto p = paquete(o);
      // One bad element refuses the whole listing, so a partial inventory is not passed off as
      // complete.
      if (!p) return std::nullopt;
      r.push_back(std::move(*p));
    }
  } else {
    auto p = paquete(*j);
    if (!p) return std::nullopt;
    r.push_back(std::move(*p));
  }
  return r;
}

std::vector<InstalledApp> list_store_apps() {
  plataforma::Comando c;
  c.programa = plataforma::system_tool_path("powershell.exe");
  c.argumentos = {"-NoProfile", "-NonInteractive", "-Command", std::string(kGuionTienda)};
  // A flooding listing is ended at the cap instead of filling the memory.
  c.tope_salida = kTopeSalida;
  // Bounded as the size pass it runs beside: a slow PowerShell costs the
  // Store records, never the list of the rest.
  auto salida = plataforma::run_command_with_timeout(
      std::move(c), static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::seconds>(kPlazoPasada).count()));
  std::vector<InstalledApp> r;
  if (!salida) return r;
  auto paquetes = parse_appx_packages(salida->output);
  // To the caller, a refused listing looks the same as a user without Store apps.
  if (!paquetes) return r;
  for (const auto& p : *paquetes)
    if (auto a = read_appx_manifest(p)) r.push_back(std::move(*a));
  return r;
}

std::optional<InstalledApp> read_appx_manifest(const PaqueteTienda& p) {
  if (p.PackageFullName.empty()) return std::nullopt;
  InstalledApp a;
  a.id = "tienda|" + p.PackageFullName;
  a.version = p.Version.value_or("");
  a.de_tienda = true;
  a.se_puede_desinstalar = true;
  // Stays empty when the folder is missing or the file is unreadable, too large or not UTF-8; the
  // element searches below then find nothing and the fallbacks apply.
  std::string manifiesto;
  if (p.InstallLocation && win::is_directory(*p.InstallLocation)) {
    a.carpeta = *p.InstallLocation;
    if (auto m = read_file_capped(*p.InstallLocation + "\\AppxManifest.xml", kTopeManifiesto); m && es_utf8(*m))
      manifiesto = std::move(*m);
    // The creation time of the package folder stands as the install date.
    if (auto info = win::GetFileInformation(*p.InstallLocation, true)) a.instalada = unix_of_filetime(info->creado);
  }
  std::optional<std::string> nombre, editor;
  if (auto t = manifest_element_text(manifiesto, "DisplayName"))
    nombre = resolve_indirect_string(p.Name, p.PackageFullName, *t);
  a.nombre = nombre ? *nombre : readable_package_name(p.Name);
  if (auto t = manifest_element_text(manifiesto, "PublisherDisplayName"))
    editor = resolve_indirect_string(p.Name, p.PackageFullName, *t);
  a.editor = editor ? *editor : (p.Publisher ? publisher_from_identity(*p.Publisher) : std::string());
  return a;
}

std::optional<std::string> manifest_element_text(std::string_view m, std::string_view x) {
  // The tag must match exactly, without attributes. The leading "<" keeps a search for DisplayName
  // from matching inside PublisherDisplayName.
  const std::string abre = "<" + std::string(x) + ">", cierra = "</" + std::string(x) + ">";
  const auto a = m.find(abre);
  if (a == std::string_view::npos) return std::nullopt;
  const auto c = m.find(cierra, a + abre.size());
  if (c == std::string_view::npos) return std::nullopt;
  const std::string t = trim_white_space(m.substr(a + abre.size(), c - a - abre.size()));
  std::string r;
  // One pass from left to right, so decoded text is not decoded again: "&amp;quot;" gives
  // "&quot;", not a quote mark.
  for (std::size_t i = 0; i < t.size();) {
    const std::string_view resto = std::string_view(t).substr(i);
    if (resto.starts_with("&amp;")) {
      r += '&';
      i += 5;
    } else if (resto.starts_with("&apos;")) {
      r += '\'';
      i += 6;
    } else if (resto.starts_with("&quot;")) {
      r += '"';
      i += 6;
    } else {
      r += t[i++];
    }
  }
  // A blank element counts as missing, which lets the caller use its fallback.
  if (r.empty()) return std::nullopt;
  return r;
}

std::optional<std::string> resolve_indirect_string(std::string_view name, std::string_view full_name,
                                                   std::string_view texto) {
  constexpr std::string_view kPrefijo = "ms-resource:";
  if (!texto.starts_with(kPrefijo)) return std::string(texto);
  const std::string_view resto = texto.substr(kPrefijo.size());
  std::vector<std::string> direcciones;
  const std::string base = "ms-resource://" + std::string(name) + "/";
  if (resto.starts_with("//")) direcciones.emplace_back(texto);
  else if (resto.starts_with("/")) direcciones.push_back(base + std::string(resto.substr(1)));
  else direcciones = {base + "Resources/" + std::string(resto), base + std::string(resto)};
  for (const auto& d : direcciones) {
    const std::string fuente = "@{" + std::string(full_name) + "?" + d + "}";
    std::u16string buffer(kBufferIndirecto, u'\0');
    if (win::SHLoadIndirectString(fuente, buffer.data(), kBufferIndirecto) != win::kSOk) continue;
    // Cuts at the first null; without one, find gives npos and the minimum keeps the full buffer.
    buffer.resize(std::min(buffer.find(u'\0'), kBufferIndirecto));
    std::string r = trim_white_space(win::WideCharToMultiByte(buffer));
    // A result that is still a reference was not resolved, so the next address gets its turn.
    if (!r.empty() && !r.starts_with(kPrefijo)) return r;
  }
  return std::nullopt;
}

// Takes what follows the last dot and puts spaces at word starts: "A.MyPDFReader" gives "My PDF
// Reader". The R gets its space because a capital precedes it and a small letter follows, which
// keeps "PDF" together.
std::string readable_package_name(std::string_view name) {
  const auto punto_final = name.rfind('.');
  const std::string_view parte = punto_final == std::string_view::npos ? name : name.substr(punto_final + 1);
  std::vector<std::pair<UChar32, std::string_view>> cps;
  for (std::size_t i = 0; i < parte.size();) {
    std::size_t j = 0;
    const UChar32 c = punto(parte, i, &j);
    cps.emplace_back(c, parte.substr(i, j - i));
    i = j;
  }
  // Malformed bytes carry a negative code point; they have no case and are copied through
  // unchanged.
  auto mayus = [](UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_UPPERCASE); };
  auto minus = [](UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_LOWERCASE); };
  std::string r;
  for (std::size_t k = 0; k < cps.size(); ++k) {
    if (k > 0 && mayus(cps[k].first) &&
        (minus(cps[k - 1].first) || (mayus(cps[k - 1].first) && k + 1 < cps.size() && minus(cps[k + 1].first))))
      r += ' ';
    r += cps[k].second;
  }
  return r;
}

std::string publisher_from_identity(std::string_view publisher) {
  // The whole identity is the answer when no piece has a wanted prefix.
  std::string tomado(publisher);
  std::size_t i = 0;
  while (i <= publisher.size()) {
    auto fin = publisher.find(',', i);
    if (fin == std::string_view::npos) fin = publisher.size();
    const std::string pieza = trim_white_space(publisher.substr(i, fin - i));
    // The first match in text order wins, whichever prefix it has. "OU=X, O=Y" gives "Y", since
    // "OU=" does not begin with "O=".
    if (pieza.starts_with("CN=") || pieza.starts_with("O=")) {
      tomado = pieza.substr(pieza.find('=') + 1);
      break;
    }
    i = fin + 1;
  }
  return trim_white_space(strip_quotes(tomado));
}

}  // namespace apps
