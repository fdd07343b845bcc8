// Kinds that change Windows itself through its own tools, elevated. What
// they did is judged by what is on disk afterwards, never by exit codes.
#include <algorithm>

#include "drivers/drivers.h"
#include "escaneo/discos.h"
#include "instalador/instalador.h"
#include "lib/archivo_datos.h"
#include "lib/ascii.h"
#include "limpieza/ejecucion.h"
#include "limpieza/sistema_pasos.h"
#include "plataforma/programas.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/ruta_windows.h"

namespace limpieza {

namespace {

constexpr std::string_view kCarpetaInstalador = "Quorvane - Instalador de Windows";
// /MOV deletes each source once copied. /XC, /XN and /XO skip a file whose namesake in the target
// differs, so nothing there is overwritten; the source then stays and the name is not counted as
// moved. /R:1 /W:1 allow one retry after one second, where robocopy's defaults would wait almost
// without end on a locked file.
constexpr std::string_view kOpcionesRobocopy = "/MOV /XC /XN /XO /R:1 /W:1 /NJH /NJS /NP";

// Gone only when the file system says there is no such file: a file that
// cannot be looked at (access denied, a read error) may well still be there.
bool ya_no_esta(std::string_view ruta) {
  auto a = win::GetFileAttributesW(ruta);
  return !a && (a.error() == win::kErrorFileNotFound || a.error() == win::kErrorPathNotFound);
}

// Accepts "oem", one to six digits and ".inf", in lower case: 3 + 1 + 4 gives the minimum of 8, 3
// + 6 + 4 the maximum of 13. For "oem12.inf" (9 characters) the digits are substr(3, 2). Such a
// name needs no quotes in a command line.
bool nombre_oem(std::string_view n) {
  if (n.size() < 8 || n.size() > 13 || !n.starts_with("oem") || !n.ends_with(".inf")) return false;
  for (char c : n.substr(3, n.size() - 7))
    if (c < '0' || c > '9') return false;
  return true;
}

// One to 16 ASCII letters or digits, a dot, then msi or msp in any case. The first dot splits the
// name, so "a.b.msi" has the extension "b.msi" and is refused. With no spaces or symbols possible,
// robocopy_move_elevated can append these names unquoted.
bool nombre_de_cache(std::string_view n) {
  const auto punto = n.find('.');
  if (punto == std::string_view::npos || punto == 0 || punto > 16) return false;
  for (char c : n.substr(0, punto))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  const std::string_view ext = n.substr(punto + 1);
  return lib::ascii_equal_ignore_case(ext, "msi") || lib::ascii_equal_ignore_case(ext, "msp");
}

std::string unir(std::string_view carpeta, std::string_view nombre) {
  std::string r(carpeta);
  if (r.empty() || r.back() != '\\') r += '\\';
  return r + std::string(nombre);
}

// A path that cannot be queried counts as not plain, so a doubtful arrival is never reported as
// moved.
bool archivo_simple(std::string_view ruta) {
  auto i = win::GetFileInformation(ruta, false);
  return i && !(i->atributos & (win::kFileAttributeDirectory | win::kFileAttributeReparsePoint));
}

}  // namespace

// Bytes are compared as unsigned, so those of accented UTF-8 letters pass; as signed values they
// would be negative and look like control characters.
bool safe_for_command_line(std::string_view ruta) {
  if (!win::starts_with_drive(ruta) || ruta.size() < 3 || ruta[2] != '\\') return false;
  for (unsigned char c : ruta)
    if (c < 0x20 || c == 0x7F || std::string_view("\"%^!&|<>").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

std::vector<std::string> robocopy_move_elevated(std::string_view desde, std::string_view hacia,
                                                const std::vector<std::string>& nombres) {
  std::vector<std::string> lote;
  for (const auto& n : nombres) {
    // Refused names use up no place in the batch. Valid names past the limit are dropped, and
    // since the answer lacks them, the caller sees them as not moved.
    if (lote.size() == kMaxNombresRobocopy) break;
    if (nombre_de_cache(n)) lote.push_back(n);
  }
  if (lote.empty()) return {};
  const std::string robocopy = plataforma::system_tool_path("robocopy.exe");
  if (!safe_for_command_line(desde) || !safe_for_command_line(hacia) || !safe_for_command_line(robocopy)) return {};
  // A folder text ending in a backslash would escape robocopy's closing quote.
  std::string d(desde), h(hacia);
  d = std::string(win::trim_trailing_backslashes_keep_root(d));
  h = std::string(win::trim_trailing_backslashes_keep_root(h));
  // Only a root can still end in a backslash here: "D:\" becomes "D:\.", which is the same folder.
  if (d.back() == '\\') d += '.';
  if (h.back() == '\\') h += '.';
  // The extra outer quotes are for cmd /c, which strips the first and last quote of its line and
  // must leave the inner pairs around the program and both folders whole.
  std::string args = "/c \"\"" + robocopy + "\" \"" + d + "\" \"" + h + "\"";
  for (const auto& n : lote) args += " " + n;
  args += " " + std::string(kOpcionesRobocopy) + "\"";
  plataforma::run_elevated("cmd.exe", args);
  std::vector<std::string> r;
  // Both halves are needed: a copy whose source could not be deleted is left out, and so is a
  // source that vanished without a plain file arriving.
  for (const auto& n : lote)
    if (archivo_simple(unir(hacia, n)) && ya_no_esta(unir(desde, n))) r.push_back(n);
  return r;
}

// Runs the one tool that belongs to the finding's rule. An unknown rule leaves `bien` false and is
// reported as failed; the outcome travels through done or fail, as the return value is true either
// way.
bool kind_sistema(Ejecucion& e) {
  const auto& h = e.hallazgo;
  e.report(0, h.titulo);
  bool bien = false;
  if (h.regla == "hibernacion") {
    const std::string archivo = win::GetEnvironmentVariableW("SystemDrive").value_or("C:") + "\\hiberfil.sys";
    // A finished powercfg is not enough: hiberfil.sys must be gone too, and a file that cannot be
    // looked at counts as still there.
    bien = plataforma::run_elevated("powercfg.exe", "/hibernate off") && ya_no_esta(archivo);
  } else if (h.regla == "componentes") {
    bien = plataforma::run_elevated("Dism.exe", "/Online /Cleanup-Image /StartComponentCleanup");
  }
  if (bien) {
    e.done({h.titulo, h.local, std::nullopt, std::nullopt});
  } else {
    e.fail(h.titulo);
  }
  return true;
}

// Scans the driver store again instead of relying on the earlier finding: only packages still
// listed as removable, and whose folder matches a chosen item, reach pnputil. One elevated command
// handles them all, then each item is judged by its own .inf file.
bool kind_drivers(Ejecucion& e) {
  e.report(0, e.hallazgo.titulo);
  std::vector<drivers::DriverPackage> elegidos;
  for (auto& p : drivers::pick_removable_drivers(drivers::scan_driver_store()))
    for (const auto* item : e.elegidos)
      if (lib::ascii_equal_ignore_case(p.carpeta, item->ruta)) {
        elegidos.push_back(p);
        // Stops at the first match, so a package enters the chain once even if two items name its
        // folder.
        break;
      }
  const std::string windows = drivers::system_root_dir();
  const std::string pnputil = unir(windows, "System32\\pnputil.exe");
  std::string piezas;
  if (safe_for_command_line(pnputil))
    for (const auto& p : elegidos) {
      // The published name goes into the line unquoted, so anything but a strict oemN.inf is left
      // out and its item fails below.
      if (!nombre_oem(p.publicado)) continue;
      // A single & runs the next deletion whatever became of the one before, so one refused
      // package does not hold back the rest. Without /force, pnputil refuses a package that a
      // device still uses.
      piezas += (piezas.empty() ? "\"" : " & \"") + pnputil + "\" /delete-driver " + p.publicado;
    }
  // One more pair of quotes around the chain: cmd /c strips the first and the
  // last quote of its line, which would break a chain of two or more.
  if (!piezas.empty()) plataforma::run_elevated("cmd.exe", "/c \"" + piezas + "\"");
  for (const auto* item : e.elegidos) {
    // An item counts as removed when its package was eligible for the chain and Windows' INF
    // folder no longer has the published file. An item that matched no package fails.
    const bool quitado = std::any_of(elegidos.begin(), elegidos.end(), [&](const drivers::DriverPackage& p) {
      return lib::ascii_equal_ignore_case(p.carpeta, item->ruta) && nombre_oem(p.publicado) &&
             ya_no_esta(unir(windows, "INF\\" + p.publicado));
    });
    if (quitado) {
      e.done({item->ruta, item->local, std::nullopt, std::nullopt});
    } else {
      e.fail(item->ruta);
    }
  }
  return true;
}

// Moves orphaned Installer cache files to a folder on another fixed drive rather than deleting
// them. Every early exit fails all chosen items, so none goes unreported.
bool kind_instalador(Ejecucion& e) {
  e.report(0, e.hallazgo.titulo);
  const auto todos_fallan = [&] {
    for (const auto* item : e.elegidos) e.fail(item->ruta);
    return true;
  };
  std::optional<plataforma::Disco> destino;
  for (const auto& d : escaneo::list_drives())
    if (d.clase == "fijo" && !d.es_sistema && (!destino || d.libre >= destino->libre)) destino = d;
  if (!destino) return todos_fallan();
  std::string letra = destino->letra;
  letra = std::string(win::trim_trailing_backslashes(letra));
  // After trimming, "D:\" is "D:" and passes; anything longer than a drive letter and colon is
  // refused, since the target folder is built from it.
  if (letra.size() != 2 || !win::starts_with_drive(letra)) return todos_fallan();

  // Orphans are worked out again now. A chosen file that some product has come to need since the
  // scan is not in this list, gets no place in `nombres` and ends as failed.
  const auto huerfanos = instalador::find_installer_orphans(lib::unix_seconds_now());
  std::vector<std::string> nombres;
  for (const auto* item : e.elegidos) {
    const bool huerfano = std::any_of(huerfanos.begin(), huerfanos.end(),
                                      [&](const auto& o) { return lib::ascii_equal_ignore_case(o.path, item->ruta); });
    const auto barra = item->ruta.rfind('\\');
    if (!huerfano || barra == std::string::npos || barra + 1 == item->ruta.size()) continue;
    nombres.push_back(item->ruta.substr(barra + 1));
  }
  const std::string carpeta = letra + "\\" + std::string(kCarpetaInstalador);
  if (win::create_directory_all(carpeta) != win::kErrorSuccess) return todos_fallan();
  const std::string cache = instalador::installer_cache_folder();
  const auto movidos = nombres.empty() ? std::vector<std::string>{} : robocopy_move_elevated(cache, carpeta, nombres);
  for (const auto* item : e.elegidos) {
    auto m = std::find_if(movidos.begin(), movidos.end(), [&](const std::string& n) {
      // Compares the full path rebuilt from the cache folder, not just the name: a file of the
      // same name in some other folder was not what robocopy moved, so its item must fail.
      return lib::ascii_equal_ignore_case(unir(cache, n), item->ruta);
    });
    if (m != movidos.end()) {
      e.done({item->ruta, item->local, unir(carpeta, *m), std::nullopt});
    } else {
      e.fail(item->ruta);
    }
  }
  return true;
}

}  // namespace limpieza
