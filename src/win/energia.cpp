#include "win/energia.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "win/energia_lado.h"
#include "win/errores.h"
#include "win/proceso.h"
#include "win/registro.h"

namespace win {

bool memory_status_from_meminfo(std::string_view texto, MemoryStatusEx* m) {
  std::optional<std::uint64_t> total, disponible, swap_total, swap_libre;
  std::size_t i = 0;
  while (i < texto.size()) {
    std::size_t fin = texto.find('\n', i);
    if (fin == std::string_view::npos) fin = texto.size();
    const std::string linea(texto.substr(i, fin - i));
    i = fin + 1;
    char nombre[64] = {};
    unsigned long long kb = 0;
    if (std::sscanf(linea.c_str(), "%63[^:]: %llu", nombre, &kb) != 2) continue;
    const std::string n = nombre;
    if (kb > (~0ull) / 1024) continue;
    if (n == "MemTotal") total = kb * 1024;
    else if (n == "MemAvailable") disponible = kb * 1024;
    else if (n == "SwapTotal") swap_total = kb * 1024;
    else if (n == "SwapFree") swap_libre = kb * 1024;
  }
  if (!total || !disponible || *total == 0) return false;
  const std::uint64_t libre = std::min(*disponible, *total);
  m->ullTotalPhys = *total;
  m->ullAvailPhys = libre;
  m->dwMemoryLoad = std::uint32_t(std::lround(100.0 * (1.0 - double(libre) / double(*total))));
  m->ullTotalPageFile = *total + swap_total.value_or(0);
  m->ullAvailPageFile = libre + swap_libre.value_or(0);
  m->ullTotalVirtual = 0x7FFFFFFE0000ull;  // the 128 TiB user space of 64-bit Windows
  m->ullAvailVirtual = m->ullTotalVirtual;
  return true;
}

std::string guid_text(const Guid& g) {
  char b[40];
  std::snprintf(b, sizeof b, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", unsigned(g.d1), unsigned(g.d2),
                unsigned(g.d3), g.d4[0], g.d4[1], g.d4[2], g.d4[3], g.d4[4], g.d4[5], g.d4[6], g.d4[7]);
  return b;
}

std::optional<Guid> parse_guid(std::string_view t) {
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return std::nullopt;
  std::string hex;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    const char c = t[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return std::nullopt;
    hex += c;
  }
  auto parte = [&](std::size_t desde, std::size_t largo) {
    return std::strtoull(hex.substr(desde, largo).c_str(), nullptr, 16);
  };
  Guid g;
  g.d1 = std::uint32_t(parte(0, 8));
  g.d2 = std::uint16_t(parte(8, 4));
  g.d3 = std::uint16_t(parte(12, 4));
  for (std::size_t i = 0; i < 8; ++i) g.d4[i] = std::uint8_t(parte(16 + 2 * i, 2));
  return g;
}

namespace {

Resultado<std::string> texto_de(std::string_view subclave, std::string_view valor) {
  auto k = RegOpenKeyExW(kHkeyLocalMachine, subclave, kKeyRead);
  if (!k) return Resultado<std::string>::fallo(k.error());
  auto v = RegQueryValueExW(*k, valor);
  if (!v) return Resultado<std::string>::fallo(v.error());
  if (v->tipo != kRegSz && v->tipo != kRegExpandSz) return Resultado<std::string>::fallo(kErrorInvalidData);
  std::u16string u(v->datos.size() / 2, u'\0');
  for (std::size_t i = 0; i < u.size(); ++i)
    u[i] = char16_t(std::uint8_t(v->datos[2 * i]) | std::uint8_t(v->datos[2 * i + 1]) << 8);
  if (auto n = u.find(u'\0'); n != std::u16string::npos) u.resize(n);
  return WideCharToMultiByte(u);
}

Resultado<Guid> guid_de(std::string_view valor) {
  auto t = texto_de(kPowerSchemesKey, valor);
  if (!t) return Resultado<Guid>::fallo(t.error());
  auto g = parse_guid(*t);
  if (!g) return Resultado<Guid>::fallo(kErrorInvalidData);
  return *g;
}

// The system's power manager where the registry is the system's; the store
// (tests, and Linux) answers from its keys.
const energia_lado::EsquemasDelSistema* del_sistema() {
  const auto* s = energia_lado::esquemas_del_sistema();
  return s && registry_file().empty() ? s : nullptr;
}

}  // namespace

Resultado<Guid> PowerGetActiveScheme() {
  if (const auto* s = del_sistema()) return s->activo();
  return guid_de("ActivePowerScheme");
}

CodigoError PowerReadFriendlyName(const Guid& esquema, std::uint8_t* buffer, std::uint32_t* tam) {
  if (!tam) return kErrorInvalidParameter;
  if (const auto* s = del_sistema()) return s->nombre(esquema, buffer, tam);
  auto k = RegOpenKeyExW(kHkeyLocalMachine, std::string(kPowerSchemesKey) + "\\" + guid_text(esquema), kKeyRead);
  if (!k) return k.error();
  auto v = RegQueryValueExW(*k, "FriendlyName");
  if (!v) return v.error();
  std::string datos = v->datos;
  if (datos.size() < 2 || datos.substr(datos.size() - 2) != std::string("\0\0", 2)) datos += std::string("\0\0", 2);
  if (datos.size() > 0xFFFFFFFFull) return kErrorInvalidData;
  const auto necesario = std::uint32_t(datos.size());
  if (!buffer) {
    *tam = necesario;
    return kErrorSuccess;
  }
  if (*tam < necesario) {
    *tam = necesario;
    return kErrorMoreData;
  }
  std::copy(datos.begin(), datos.end(), buffer);
  *tam = necesario;
  return kErrorSuccess;
}

CodigoError PowerGetEffectiveOverlayScheme(Guid* salida) {
  if (!salida) return kErrorInvalidParameter;
  if (const auto* s = del_sistema()) return s->capa(salida);
  auto g = guid_de("ActiveOverlayAcPowerScheme");
  if (!g) return g.error();
  *salida = *g;
  return kErrorSuccess;
}

}  // namespace win
