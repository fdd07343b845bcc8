// powercfg's power-setting commands for the one setting kept here: PCI
// Express link state power management. Its mains and battery indexes live in
// the registry store where Windows keeps a scheme's changed settings,
// PowerSchemes\<scheme>\<subgroup>\<setting> ACSettingIndex/DCSettingIndex;
// an unset index is the built-in scheme's default. Texts are the English
// tool's; its errors go to standard output, as the tool's do.
#include <chrono>
#include <thread>

#include "herramienta.h"
#include "win/energia.h"
#include "win/proceso.h"
#include "win/registro.h"

namespace herramientas {

namespace {

constexpr std::string_view kSubgrupoPcie = "501a4d13-42af-4429-9fd1-a8218c268e20";
constexpr std::string_view kAjusteAspm = "ee12f906-d277-404b-b6da-e5fa1a576df5";
constexpr std::string_view kInterruptores = "SOFTWARE\\Quorvane\\Herramientas\\powercfg";

struct EsquemaPropio {
  std::string_view guid, nombre;
  std::uint32_t ac, dc;  // the scheme's own link-state indexes
};
constexpr EsquemaPropio kEsquemas[] = {
    {"381b4222-f694-41f0-9685-ff5bb260df2e", "Balanced", 1, 2},
    {"8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c", "High performance", 0, 0},
    {"a1841308-3541-4fab-bc81-f71556f20b4a", "Power saver", 2, 2},
};

const std::string kNoExiste = "The power scheme, subgroup or setting specified does not exist.\r\n";
const std::string kParametros = "Invalid Parameters -- try \"/?\" for help\r\n";

const EsquemaPropio* propio(std::string_view guid) {
  for (const auto& e : kEsquemas)
    if (e.guid == guid) return &e;
  return nullptr;
}

std::optional<std::string> texto(const win::HKEY& k, std::string_view nombre) {
  auto v = win::RegQueryValueExW(k, nombre);
  if (!v || (v->tipo != win::kRegSz && v->tipo != win::kRegExpandSz)) return std::nullopt;
  std::u16string u(v->datos.size() / 2, u'\0');
  for (std::size_t i = 0; i < u.size(); ++i)
    u[i] = char16_t(std::uint8_t(v->datos[2 * i]) | std::uint8_t(v->datos[2 * i + 1]) << 8);
  if (auto n = u.find(u'\0'); n != std::u16string::npos) u.resize(n);
  return win::WideCharToMultiByte(u);
}

std::optional<std::uint32_t> dword(const win::HKEY& k, std::string_view nombre) {
  auto v = win::RegQueryValueExW(k, nombre);
  if (!v || v->tipo != win::kRegDword || v->datos.size() != 4) return std::nullopt;
  std::uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(v->datos[i]);
  return n;
}

std::string clave_esquema(std::string_view guid) {
  return std::string(win::kPowerSchemesKey) + "\\" + std::string(guid);
}
std::string clave_ajuste(std::string_view guid) {
  return clave_esquema(guid) + "\\" + std::string(kSubgrupoPcie) + "\\" + std::string(kAjusteAspm);
}

// The scheme an argument names (an alias or a GUID) when it exists: a
// built-in one, or one with a key of its own.
std::optional<std::string> esquema(std::string_view arg) {
  std::string guid;
  if (arg == "scheme_current") {
    auto g = win::PowerGetActiveScheme();
    if (!g) return std::nullopt;
    guid = win::guid_text(*g);
  } else if (arg == "scheme_balanced") {
    guid = std::string(kEsquemas[0].guid);
  } else if (arg == "scheme_min") {
    guid = std::string(kEsquemas[1].guid);
  } else if (arg == "scheme_max") {
    guid = std::string(kEsquemas[2].guid);
  } else if (auto g = win::parse_guid(arg)) {
    guid = win::guid_text(*g);
  } else {
    return std::nullopt;
  }
  if (propio(guid) || win::RegOpenKeyExW(win::kHkeyLocalMachine, clave_esquema(guid), win::kKeyQueryValue)) return guid;
  return std::nullopt;
}

bool es_subgrupo_pcie(std::string_view a) {
  auto g = win::parse_guid(a);
  return a == "sub_pciexpress" || (g && win::guid_text(*g) == kSubgrupoPcie);
}
bool es_ajuste_aspm(std::string_view a) {
  auto g = win::parse_guid(a);
  return a == "aspm" || (g && win::guid_text(*g) == kAjusteAspm);
}

std::string nombre_esquema(std::string_view guid) {
  if (auto k = win::RegOpenKeyExW(win::kHkeyLocalMachine, clave_esquema(guid), win::kKeyQueryValue))
    if (auto n = texto(*k, "FriendlyName")) return *n;
  const auto* p = propio(guid);
  return p ? std::string(p->nombre) : std::string();
}

std::pair<std::uint32_t, std::uint32_t> indices(std::string_view guid) {
  const auto* p = propio(guid);
  std::pair<std::uint32_t, std::uint32_t> r{p ? p->ac : 1, p ? p->dc : 2};
  if (auto k = win::RegOpenKeyExW(win::kHkeyLocalMachine, clave_ajuste(guid), win::kKeyQueryValue)) {
    r.first = dword(*k, "ACSettingIndex").value_or(r.first);
    r.second = dword(*k, "DCSettingIndex").value_or(r.second);
  }
  return r;
}

std::string hex8(std::uint32_t n) {
  char t[16];
  std::snprintf(t, sizeof t, "0x%08x", n);
  return t;
}

std::string consulta(std::string_view guid) {
  const auto [ac, dc] = indices(guid);
  return "Power Scheme GUID: " + std::string(guid) + "  (" + nombre_esquema(guid) + ")\r\n" +
         "  Subgroup GUID: " + std::string(kSubgrupoPcie) + "  (PCI Express)\r\n" +
         "    Power Setting GUID: " + std::string(kAjusteAspm) + "  (Link State Power Management)\r\n" +
         "      Possible Setting Index: 000\r\n      Possible Setting Friendly Name: Off\r\n"
         "      Possible Setting Index: 001\r\n      Possible Setting Friendly Name: Moderate power savings\r\n"
         "      Possible Setting Index: 002\r\n      Possible Setting Friendly Name: Maximum power savings\r\n"
         "    Current AC Power Setting Index: " +
         hex8(ac) + "\r\n" + "    Current DC Power Setting Index: " + hex8(dc) + "\r\n\r\n";
}

// Decimal or 0x hexadecimal, as the tool takes an index.
std::optional<std::uint32_t> indice(std::string_view s) {
  int base = 10;
  if (s.starts_with("0x")) {
    s.remove_prefix(2);
    base = 16;
  }
  if (s.empty() || s.size() > 8) return std::nullopt;
  std::uint32_t n = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99;
    if (d >= base) return std::nullopt;
    n = n * std::uint32_t(base) + std::uint32_t(d);
  }
  return n;
}

// The test switches: "Colgar" / "Fallar" (REG_SZ) name the option that hangs
// or fails ("*" any of these).
bool interruptor(std::string_view nombre, std::string_view opcion) {
  auto k = win::RegOpenKeyExW(win::kHkeyLocalMachine, kInterruptores, win::kKeyQueryValue);
  if (!k) return false;
  auto v = texto(*k, nombre);
  return v && (*v == "*" || *v == opcion);
}

win::DWORD fallo(const std::string& texto_salida) {
  escribir_salida(texto_salida);
  return 1;
}

}  // namespace

std::optional<win::DWORD> power_setting_answer(const std::vector<std::string>& o) {
  if (o.empty()) return std::nullopt;
  const std::string& op = o[0] == "/query" ? std::string("/q") : o[0];
  const bool consultar = op == "/q" && o.size() == 4;
  const bool cambiar = (op == "/setacvalueindex" || op == "/setdcvalueindex") && o.size() == 5;
  const bool activar = op == "/setactive" && o.size() == 2;
  if (!consultar && !cambiar && !activar) return std::nullopt;
  // Only the link-state setting is kept; other settings have nothing here.
  if ((consultar || cambiar) && (!es_subgrupo_pcie(o[2]) || !es_ajuste_aspm(o[3]))) return std::nullopt;
  if (interruptor("Colgar", op))
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  if (interruptor("Fallar", op))
    return fallo("An unexpected error condition has occurred.  Please contact your system administrator.\r\n");
  const auto guid = esquema(o[1]);
  if (!guid) return fallo(kNoExiste);
  if (consultar) {
    escribir_salida(consulta(*guid));
    return 0;
  }
  if (activar) {
    auto k = win::RegCreateKeyExW(win::kHkeyLocalMachine, win::kPowerSchemesKey, win::kKeySetValue);
    if (!k || win::RegSetValueExW(*k, "ActivePowerScheme", win::kRegSz, win::reg_sz_bytes(*guid)) != win::kErrorSuccess)
      return fallo(win::format_os_error(win::kErrorAccessDenied) + "\r\n");
    return 0;
  }
  const auto n = indice(o[4]);
  if (!n || *n > 2) return fallo(kParametros);
  auto k = win::RegCreateKeyExW(win::kHkeyLocalMachine, clave_ajuste(*guid), win::kKeySetValue);
  const char* valor = op == "/setacvalueindex" ? "ACSettingIndex" : "DCSettingIndex";
  if (!k || win::RegSetValueExW(*k, valor, win::kRegDword, win::reg_dword_bytes(*n)) != win::kErrorSuccess)
    return fallo(win::format_os_error(win::kErrorAccessDenied) + "\r\n");
  return 0;
}

}  // namespace herramientas
