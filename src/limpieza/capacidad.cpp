/*
 * Finds the volume that holds a path, reads how that volume's Recycle Bin is set up, and words the
 * reason when an item would not be kept there. recycle_bin_capacity gets the root from
 * volume_mount_points, then answers from its cache or measures the drive; recycle_bin_refusal
 * works on the result alone and touches no shared state. Each cache has its own mutex, and the two
 * are never held together.
 */
#include "limpieza/capacidad.h"
#include "limpieza/costuras.h"

#include <mutex>
#include <utility>
#include <vector>

#include "idioma/idioma.h"
#include "plataforma/registro_acceso.h"
#include "win/archivos.h"
#include "win/montajes.h"
#include "win/volumenes.h"
#include "plataforma/texto.h"

namespace limpieza {

namespace {

using Reloj = std::chrono::steady_clock;

constexpr auto kVidaCapacidad = std::chrono::seconds(30);
constexpr auto kVidaMontajes = std::chrono::seconds(5);
constexpr std::string_view kClaveBitBucket =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket\\Volume\\";

Reloj::time_point ahora() { return costuras::capacity_now(); }

struct EntradaCapacidad {
  std::string clave;
  Reloj::time_point tomada;
  RecycleBinInfo info;
};
std::mutex capacidad_m;
std::vector<EntradaCapacidad> capacidades;

// Guards both fields below; the list counts as read only while its time is set.
std::mutex montajes_m;
std::vector<std::string> puntos;
std::optional<Reloj::time_point> puntos_tomados;

std::vector<std::string> leer_puntos() {
  std::vector<std::string> r;
  std::string nombre;
  auto b = win::BusquedaVolumenes::FindFirstVolumeW(nombre, 260);
  for (bool hay = b.ok(); hay; hay = b->FindNextVolumeW(nombre, 260) == win::kErrorSuccess) {
    auto rutas = win::GetVolumePathNamesForVolumeNameW(nombre, 4096);
    // A volume whose paths cannot be read is left out, and the search goes on with the next one.
    if (!rutas) continue;
    for (auto p : *rutas) {
      // The closing backslash makes a later prefix test stop at whole folder names: "D:\Datos\"
      // does not match "D:\Datos2\x".
      if (p.empty() || p.back() != '\\') p += '\\';
      r.push_back(std::move(p));
    }
  }
  return r;
}

std::optional<std::uint32_t> dword(const win::HKEY& clave, std::string_view nombre) {
  auto v = plataforma::read_registry_string(clave, nombre);
  // A value of another type or length counts as absent, which also keeps the four byte reads below
  // in bounds.
  if (!v || v->tipo != win::kRegDword || v->datos.size() != 4) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(v->datos.data());
  // Lowest byte first: the bytes 0, 4, 0, 0 give 1024. Going through unsigned types keeps a high
  // byte from spreading its sign.
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// Each early return hands back what was learned so far, so a volume without a registry key still
// reports its drive type and size.
RecycleBinInfo leer_capacidad(const std::string& raiz) {
  RecycleBinInfo info;
  info.fixed = win::GetDriveTypeW(raiz) == win::kDriveFixed;
  if (auto e = win::GetDiskFreeSpaceExW(raiz)) info.volume_total = e->total;
  auto nombre = win::GetVolumeNameForVolumeMountPointW(raiz, 128);
  if (!nombre) return info;
  const auto a = nombre->find('{');
  const auto z = nombre->find('}');
  if (a == std::string::npos || z == std::string::npos || z < a) return info;
  // The braces stay in, as they are part of the registry key's name.
  const std::string id = nombre->substr(a, z - a + 1);
  auto clave = plataforma::open_registry_key(win::kHkeyCurrentUser, std::string(kClaveBitBucket) + id, win::kKeyRead);
  if (!clave) return info;
  if (auto n = dword(*clave, "NukeOnDelete")) info.off = *n != 0;
  if (auto m = dword(*clave, "MaxCapacity")) {
    info.has_max_capacity = true;
    // The registry holds megabytes: 1024 becomes 1,073,741,824 bytes. Widening before the product
    // avoids a 32-bit overflow.
    info.max_capacity = std::uint64_t(*m) * 1'048'576;
  }
  return info;
}

}  // namespace

std::optional<std::string> volume_mount_points(std::string_view ruta) {
  std::string p(ruta);
  for (auto& c : p)
    if (c == '/') c = '\\';
  if (p.empty() || p.back() != '\\') p += '\\';
  std::vector<std::string> lista;
  {
    std::lock_guard l(montajes_m);
    const auto t = ahora();
    // Read again when never read, when five seconds have passed, or when the clock stands before
    // the last reading.
    if (!puntos_tomados || t - *puntos_tomados >= kVidaMontajes || t < *puntos_tomados) {
      puntos = leer_puntos();
      puntos_tomados = t;
    }
    // Copied so that the search below runs without the lock, while another thread may replace the
    // list.
    lista = puntos;
  }
  const std::string* mejor = nullptr;
  // The longest root wins, because a volume mounted in a folder also lies under its parent drive's
  // root: "D:\Datos\Disco2\a" belongs to "D:\Datos\Disco2\", not to "D:\". Only when no root
  // matches is Windows asked directly.
  for (const auto& m : lista)
    if (p.starts_with(m) && (!mejor || m.size() > mejor->size())) mejor = &m;
  if (mejor) return *mejor;
  if (auto r = win::GetVolumePathNameW(ruta, 1024)) return *r;
  return std::nullopt;
}

RecycleBinInfo recycle_bin_capacity(std::string_view ruta) {
  std::string p(ruta);
  // The long-path prefix is removed so that the roots can match: "\\?\C:\x" becomes "C:\x". The
  // UNC form must be tried first; it becomes "\\server\share" and is then answered as a drive
  // without a bin.
  if (p.starts_with("\\\\?\\UNC\\")) {
    p = "\\\\" + p.substr(8);
  } else {
    while (p.starts_with("\\\\?\\")) p.erase(0, 4);
  }
  if (p.starts_with("\\\\") || p.starts_with("//")) return {};
  const auto raiz = volume_mount_points(p);
  if (!raiz) return {};
  const std::string clave = plataforma::ascii_lower(*raiz);
  {
    std::lock_guard l(capacidad_m);
    const auto t = ahora();
    // Old entries are dropped before the search, so whatever it finds can be returned without
    // looking at its age.
    std::erase_if(capacidades,
                  [&](const EntradaCapacidad& e) { return t >= e.tomada && t - e.tomada >= kVidaCapacidad; });
    for (const auto& e : capacidades)
      if (e.clave == clave) return e.info;
  }
  // Measured with the lock released, so a slow drive does not hold up callers asking about others.
  // Two threads may therefore add the same root; the search takes the first, and both age out.
  const RecycleBinInfo info = leer_capacidad(*raiz);
  std::lock_guard l(capacidad_m);
  capacidades.push_back({clave, ahora(), info});
  return info;
}

void forget_recycle_bin_capacities() {
  {
    std::lock_guard l(capacidad_m);
    capacidades.clear();
  }
  std::lock_guard l(montajes_m);
  puntos.clear();
  puntos_tomados.reset();
}

std::optional<std::string> recycle_bin_refusal(const RecycleBinInfo& b, std::uint64_t bytes) {
  if (!b.fixed)
    return idioma::pick_language_text(
        "En este disco no hay papelera de reciclaje (USB o red): Quorvane no lo manda para no borrarlo sin poder "
        "deshacer.",
        "This drive has no Recycle Bin (USB or network): Quorvane doesn't send it there, so it isn't deleted with no "
        "way to undo.");
  if (b.off || (b.has_max_capacity && b.max_capacity == 0))
    return idioma::pick_language_text(
        "En este disco la papelera de reciclaje está apagada (Windows borra directo): Quorvane no lo manda para no "
        "borrarlo sin poder deshacer.",
        "The Recycle Bin is turned off on this drive (Windows deletes right away): Quorvane doesn't send it there, so "
        "it isn't deleted with no way to undo.");
  // Without a configured limit, a twentieth of the volume is taken: 1,000,000,000,000 bytes allow
  // 50,000,000,000. Zero at this point means the volume's size gave no usable figure, so size is
  // no ground for refusal. An item exactly as large as the limit is accepted.
  const std::uint64_t capacidad = b.has_max_capacity ? b.max_capacity : b.volume_total / 20;
  if (capacidad != 0 && bytes > capacidad)
    return idioma::pick_language_text(
        "Es más grande que lo que entra en la papelera de reciclaje de este disco: Windows lo borraría para siempre. "
        "Quorvane no lo manda.",
        "It's bigger than what fits in this drive's Recycle Bin: Windows would delete it for good. Quorvane doesn't "
        "send it.");
  return std::nullopt;
}

}  // namespace limpieza
