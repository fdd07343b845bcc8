/*
 * Finds old packages in the Windows Installer cache that the registry no longer mentions, and
 * turns them into one finding. The registry walk collects the referenced file names, the folder
 * listing subtracts them, and the step adds up what is left. An empty set of references means
 * "unknown", not "nothing is referenced": the walk returns it on a fault, and the search then
 * reports no orphans. Names are compared in ASCII lower case on both sides.
 */
#include "instalador/instalador.h"

#include <optional>

#include "plataforma/carpetas_shell.h"
#include "hallazgos/hallazgo.h"
#include "plataforma/registro_acceso.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/registro.h"
#include "plataforma/texto.h"
#include "win/ruta_windows.h"

namespace instalador {
namespace {

constexpr std::string_view USER_DATA = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData";

using plataforma::ascii_lower;

// The sub-key names of a key; nothing when listing stops on a fault.
std::optional<std::vector<std::string>> subclaves(const win::HKEY& k) {
  // A fault discards the names read so far, because a partial list would look complete and its
  // absent packages would pass for orphans.
  std::vector<std::string> r;
  for (win::DWORD i = 0;; ++i) {
    auto n = win::RegEnumKeyExW(k, i);
    if (!n) {
      if (n.error() == win::kErrorNoMoreItems) return r;
      return std::nullopt;
    }
    r.push_back(std::move(*n));
  }
}

// Opened, missing (fine: nothing to read there) or failed (the walk stops).
enum class Apertura { abierta, falta, fallo };
Apertura abrir(const win::HKEY& padre, std::string_view nombre, win::HKEY& salida) {
  auto k = plataforma::open_registry_subkey(padre, nombre, win::kKeyRead);
  if (k) {
    salida = *k;
    return Apertura::abierta;
  }
  return k.error() == win::kErrorFileNotFound ? Apertura::falta : Apertura::fallo;
}

// Keeps just the lower-cased file name, since list_installer_cache compares names and not paths:
// "C:\Windows\Installer\1A2b.msi" is stored as "1a2b.msi".
void agregar_paquete(const win::HKEY& k, std::unordered_set<std::string>& r) {
  const auto v = plataforma::read_registry_text(k, "LocalPackage");
  if (!v || v->empty()) return;
  const auto barra = v->find_last_of("\\/");
  r.insert(ascii_lower(barra == std::string::npos ? *v : v->substr(barra + 1)));
}

}  // namespace

std::string installer_cache_folder() {
  const auto raiz = win::GetEnvironmentVariableW("SystemRoot");
  std::string carpeta = raiz && raiz->size() >= 2 && (*raiz)[1] == ':' ? *raiz : "C:\\Windows";
  // Without the trim, a SystemRoot of "C:\Windows\" would give a doubled backslash before
  // "Installer".
  carpeta = std::string(win::trim_trailing_backslashes(carpeta));
  return carpeta + "\\Installer";
}

bool is_installer_cache_file_name(std::string_view nombre) {
  const std::string n = ascii_lower(nombre);
  const auto punto = n.rfind('.');
  // The dot's index equals the length of the stem, so this bounds it to 1 to 16 characters. With
  // "a.b.msi" the last dot is at 3 and passes, but the loop below rejects the inner dot.
  if (punto == std::string::npos || punto == 0 || punto > 16) return false;
  const std::string_view ext = std::string_view(n).substr(punto + 1);
  if (ext != "msi" && ext != "msp") return false;
  for (std::size_t i = 0; i < punto; ++i) {
    const char c = n[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::unordered_set<std::string> referenced_installer_packages() {
  std::unordered_set<std::string> r;
  auto datos = plataforma::open_registry_key(win::kHkeyLocalMachine, USER_DATA, win::kKeyRead);
  if (!datos) return {};
  const auto usuarios = subclaves(*datos);
  if (!usuarios) return {};
  for (const auto& u : *usuarios) {
    win::HKEY usuario;
    // This name was just listed, so even a missing key means the tree changed during the walk, and
    // the result is dropped as for a fault.
    if (abrir(*datos, u, usuario) != Apertura::abierta) return {};
    for (const bool productos : {true, false}) {
      win::HKEY tipo;
      const auto a = abrir(usuario, productos ? "Products" : "Patches", tipo);
      // A user may have products and no patches, or the reverse; absence here is normal and does
      // not spoil the set.
      if (a == Apertura::falta) continue;
      if (a == Apertura::fallo) return {};
      const auto codigos = subclaves(tipo);
      if (!codigos) return {};
      for (const auto& c : *codigos) {
        win::HKEY codigo;
        if (abrir(tipo, c, codigo) != Apertura::abierta) return {};
        // A patch holds LocalPackage in its own key, a product in its InstallProperties sub-key.
        if (!productos) {
          agregar_paquete(codigo, r);
          continue;
        }
        win::HKEY propiedades;
        const auto p = abrir(codigo, "InstallProperties", propiedades);
        if (p == Apertura::fallo) return {};
        if (p == Apertura::abierta) agregar_paquete(propiedades, r);
      }
    }
  }
  return r;
}

std::vector<InstallerCacheOrphan> list_installer_cache(std::string_view carpeta,
                                                       const std::unordered_set<std::string>& referenciados,
                                                       std::uint64_t corte) {
  std::vector<InstallerCacheOrphan> r;
  auto h = win::FindFirstFileExW(carpeta);
  if (!h) return r;
  win::WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d)) {
    if (d.dwFileAttributes & win::kFileAttributeDirectory) continue;
    if (win::is_link(d)) continue;
    if (!is_installer_cache_file_name(d.cFileName)) continue;
    if (referenciados.count(ascii_lower(d.cFileName))) continue;
    // The cutoff itself is excluded: a file written exactly at `corte` is not yet an orphan.
    if (d.ftLastWriteTime >= corte) continue;
    r.push_back({std::string(carpeta) + "\\" + d.cFileName, d.nFileSize});
  }
  return r;
}

std::vector<InstallerCacheOrphan> find_installer_orphans(std::uint64_t ahora_unix) {
  const auto referenciados = referenced_installer_packages();
  // With an empty set every old package in the folder would count as unreferenced, so the search
  // must end here.
  if (referenciados.empty()) return {};
  // The clamp to 0 keeps the unsigned subtraction from wrapping when the clock reads less than 30
  // days after 1970.
  const std::uint64_t corte_unix = ahora_unix > EDAD_HUERFANO ? ahora_unix - EDAD_HUERFANO : 0;
  // File times count 100-nanosecond units, 10,000,000 to the second. For a clock of 1,702,592,000
  // the cutoff is 1,700,000,000 seconds, or 17,000,000,000,000,000 units, plus the offset of the
  // Unix epoch.
  const std::uint64_t corte = win::kFiletimeUnixEpoch + corte_unix * 10'000'000ULL;
  return list_installer_cache(installer_cache_folder(), referenciados, corte);
}

void installer_orphans_step(const corrida::FindingsInput&, hallazgos::Trabajo& t) {
  std::uint64_t total = 0;
  std::vector<corrida::Item> items;
  for (const auto& o : find_installer_orphans(t.ahora)) {
    total += o.size;
    corrida::Item i;
    i.ruta = o.path;
    i.bytes = o.size;
    i.local = o.size;
    items.push_back(std::move(i));
  }
  // The threshold applies to the sum, not to each file: orphans of 150 MiB and 50 MiB reach it
  // together.
  if (total < UMBRAL_HUERFANOS) return;
  auto textos = hallazgos::make_finding_texts(
      "Instalador de Windows: copias que ya nadie usa",
      "Windows guarda en C:\\Windows\\Installer una copia de cada programa y parche instalado, para repararlos o "
      "desinstalarlos. Éstas no figuran en ningún programa instalado (quedaron huérfanas). No se borran: se mueven "
      "a otro disco, con un solo permiso de administrador, y se pueden devolver desde el Historial.",
      "revisar", "instalador");
  t.hallazgos.push_back(
      hallazgos::make_finding("instalador_huerfano", textos, std::nullopt, std::nullopt, std::move(items)));
}

}  // namespace instalador
