#include "win/energia.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "win/energia_lado.h"
#include "win/entorno.h"
#include "win/errores.h"
#include "win/proceso.h"
#include "win/registro.h"

namespace win {

namespace {

std::optional<std::string> leer(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string t = ss.str();
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
  return t;
}

std::optional<long> numero(const std::filesystem::path& p) {
  const auto t = leer(p);
  if (!t || t->empty()) return std::nullopt;
  char* fin = nullptr;
  const long n = std::strtol(t->c_str(), &fin, 10);
  if (*fin != '\0') return std::nullopt;
  return n;
}

}  // namespace

std::string sysfs_root() {
  const auto v = GetEnvironmentVariableW("QUORVANE_SYSFS");
  return v && !v->empty() ? *v : std::string("/sys");
}

bool GetSystemPowerStatus(SystemPowerStatus* estado) {
  if (!estado) return false;
  const std::filesystem::path carpeta = std::filesystem::path(sysfs_root()) / "class" / "power_supply";
  std::error_code ec;
  std::filesystem::directory_iterator it(carpeta, ec);
  if (ec) {
    // No supply class at all is a machine without batteries; anything else is a failure.
    if (ec == std::errc::no_such_file_or_directory) {
      *estado = SystemPowerStatus{1, kBatteryFlagNoBattery, 255, 0};
      return true;
    }
    return false;
  }
  bool hay_red = false, red_conectada = false, hay_bateria = false, cargando = false, descargando = false;
  std::optional<long> capacidad;
  for (const auto& e : it) {
    const auto tipo = leer(e.path() / "type");
    if (!tipo) continue;
    if (*tipo == "Mains" || *tipo == "USB") {
      hay_red = true;
      if (numero(e.path() / "online").value_or(0) == 1) red_conectada = true;
    } else if (*tipo == "Battery") {
      if (numero(e.path() / "present").value_or(1) == 0) continue;
      if (leer(e.path() / "scope").value_or("") == "Device") continue;  // a mouse or a headset
      hay_bateria = true;
      const std::string s = leer(e.path() / "status").value_or("");
      if (s == "Charging") cargando = true;
      if (s == "Discharging") descargando = true;
      if (auto c = numero(e.path() / "capacity"); c && *c >= 0 && *c <= 100 && !capacidad) capacidad = c;
    }
  }
  SystemPowerStatus r;
  if (hay_red) r.ACLineStatus = red_conectada ? 1 : 0;
  else r.ACLineStatus = descargando ? 0 : 1;
  if (!hay_bateria) {
    r.BatteryFlag = kBatteryFlagNoBattery;
    r.BatteryLifePercent = 255;
  } else {
    r.BatteryLifePercent = capacidad ? std::uint8_t(*capacidad) : 255;
    if (capacidad) {
      if (*capacidad > 66) r.BatteryFlag |= 1;
      else if (*capacidad < 5) r.BatteryFlag |= 4;
      else if (*capacidad < 33) r.BatteryFlag |= 2;
    }
    if (cargando) r.BatteryFlag |= 8;
  }
  *estado = r;
  return true;
}

bool GlobalMemoryStatusEx(MemoryStatusEx* m) {
  if (!m || m->dwLength != kMemoryStatusExLength) return false;
  const auto t = leer("/proc/meminfo");
  return t && memory_status_from_meminfo(*t, m);
}

const energia_lado::EsquemasDelSistema* energia_lado::esquemas_del_sistema() { return nullptr; }

}  // namespace win
