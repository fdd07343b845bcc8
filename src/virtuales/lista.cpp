#include "virtuales/lista.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "plataforma/carpetas_shell.h"
#include "plataforma/registro_acceso.h"
#include "plataforma/texto.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "plataforma/campos_json.h"
#include "win/ruta_windows.h"

namespace virtuales {
namespace {

constexpr std::string_view kClaveLxss = "Software\\Microsoft\\Windows\\CurrentVersion\\Lxss";

void distribuciones(std::vector<VirtualDisk>& r) {
  auto lxss = plataforma::open_registry_key(win::kHkeyCurrentUser, kClaveLxss, win::kKeyRead);
  if (!lxss) return;
  for (win::DWORD i = 0;; ++i) {
    auto nombre = win::RegEnumKeyExW(*lxss, i);
    if (!nombre) {
      if (nombre.error() == win::kErrorNoMoreItems) break;
      continue;
    }
    auto k = plataforma::open_registry_subkey(*lxss, *nombre, win::kKeyRead);
    if (!k) continue;
    auto base = plataforma::read_registry_text(*k, "BasePath");
    if (!base) continue;
    const std::string distro = plataforma::read_registry_text(*k, "DistributionName").value_or("WSL");
    const std::string archivo = plataforma::read_registry_text(*k, "VhdFileName").value_or("ext4.vhdx");
    std::string_view b = *base;
    while (b.starts_with("\\\\?\\")) b.remove_prefix(4);
    VirtualDisk d;
    d.ruta = win::join_path(b, archivo);
    d.nombre = distro;
    if (plataforma::to_lower_unicode(distro).starts_with("docker-desktop")) {
      d.tipo = "docker";
    } else {
      d.tipo = "wsl";
      d.distro = distro;
    }
    r.push_back(std::move(d));
  }
}

void docker(std::vector<VirtualDisk>& r) {
  const auto local = win::GetEnvironmentVariableW("LOCALAPPDATA");
  if (!local) return;
  static constexpr std::pair<std::string_view, std::string_view> kLugares[] = {
      {"Docker\\wsl\\disk\\docker_data.vhdx", "Docker Desktop (datos)"},
      {"Docker\\wsl\\data\\ext4.vhdx", "Docker Desktop (datos)"},
      {"Docker\\wsl\\main\\ext4.vhdx", "Docker Desktop"},
  };
  for (const auto& [relativa, nombre] : kLugares)
    r.push_back({win::join_path(*local, relativa), std::string(nombre), "docker", 0, std::nullopt});
}

}  // namespace

nlohmann::ordered_json to_json(const VirtualDisk& d) {
  using V = VirtualDisk;
  return plataforma::json_de_campos(d, "ruta", &V::ruta, "nombre", &V::nombre, "tipo", &V::tipo, "bytes", &V::bytes,
                                    "distro", &V::distro);
}

nlohmann::ordered_json to_json(const std::vector<VirtualDisk>& lista) {
  auto j = nlohmann::ordered_json::array();
  for (const auto& d : lista) j.push_back(to_json(d));
  return j;
}

std::vector<VirtualDisk> find_wsl_disks() {
  std::vector<VirtualDisk> candidatos;
  distribuciones(candidatos);
  docker(candidatos);
  std::vector<VirtualDisk> r;
  std::set<std::string> vistas;
  for (auto& d : candidatos) {
    auto info = win::GetFileInformation(d.ruta, true);
    if (!info) continue;
    if (info->atributos & win::kFileAttributeDirectory) continue;
    // A link standing where the file should be is not the distribution's disk.
    if (auto propio = win::GetFileInformation(d.ruta, false); !propio || win::is_link(*propio)) continue;
    d.bytes = info->tam;
    if (!vistas.insert(plataforma::to_lower_unicode(d.ruta)).second) continue;
    r.push_back(std::move(d));
  }
  std::stable_sort(r.begin(), r.end(), [](const VirtualDisk& a, const VirtualDisk& b) { return a.bytes > b.bytes; });
  return r;
}

std::vector<std::string> wsl_disk_paths() {
  std::vector<std::string> r;
  for (auto& d : find_wsl_disks()) r.push_back(std::move(d.ruta));
  return r;
}

}  // namespace virtuales
