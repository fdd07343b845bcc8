/*
 * Asks each installed container engine how much space it could free and turns the answer into a
 * finding whose items are prune commands. The step first requires the option to be on, no Flatpak
 * sandbox and an analysis that reached the local application data. Then, engine by engine, it
 * finds the program, runs "system df", parses the report and builds one item per prune that frees
 * enough. Only the report is requested here; no prune is run.
 */
#include "hallazgos/contenedores.h"

#include <cmath>
#include <limits>

#include "plataforma/programas.h"
#include "plataforma/texto.h"
#include "win/archivos.h"
#include "win/carpeta_actual.h"
#include "win/entorno.h"
#include "win/ruta_windows.h"

namespace hallazgos {
namespace {

// `palabra` picks the program, becomes the finding's rule and starts the command text; `nombre` is
// for display; `formato` follows --format, because the two engines are asked for JSON in different
// ways.
struct Motor {
  std::string_view palabra, nombre, formato;
};
constexpr Motor MOTORES[] = {{"docker", "Docker", "{{json .}}"}, {"podman", "Podman", "json"}};

struct Poda {
  std::string_view argumentos, plantilla;
  const char* nota;
};
// The order is tied to `por_poda` in the step below: row i is offered with amount i, so both must
// change together.
constexpr Poda PODAS[] = {
    {"system prune -f", "{motor}: contenedores parados, imágenes colgantes y caché de compilación", nullptr},
    {"image prune -a -f", "{motor}: imágenes que ningún contenedor usa",
     "Se vuelven a bajar la próxima vez que hagan falta"},
    {"volume prune -f", "{motor}: volúmenes que ningún contenedor usa",
     "Los volúmenes guardan datos (bases de datos, archivos subidos): borrarlos no se puede deshacer"},
};

// Replaces the first "{motor}" only, 7 characters long: "{motor}: volúmenes" with "Podman" gives
// "Podman: volúmenes". A template without it comes back unchanged.
std::string con_motor(std::string_view plantilla, std::string_view nombre) {
  std::string r(plantilla);
  const auto p = r.find("{motor}");
  if (p != std::string::npos) r.replace(p, 7, nombre);
  return r;
}

// True when some analysed root is the LOCALAPPDATA folder or contains it; without that variable
// the answer is no. The backslash added before the prefix test keeps it to whole folder names: for
// C:\Users\ab\AppData\Local, the root C:\Users counts but C:\Users\a does not.
bool cubre_datos_locales(const corrida::FindingsInput& e) {
  const auto local = win::GetEnvironmentVariableW("LOCALAPPDATA");
  if (!local) return false;
  const std::string l = plataforma::to_lower_unicode(*local);
  for (const std::uint32_t id : e.walk.raices) {
    if (id >= e.walk.arbol.size()) continue;
    std::string r = e.walk.arbol[id].nombre;
    r = std::string(win::trim_trailing_backslashes(r));
    r = plataforma::to_lower_unicode(r);
    if (r.empty() || r == l || l.starts_with(r + "\\")) return true;
  }
  return false;
}

// Flatpak puts .flatpak-info at the root of its sandbox. The single leading backslash makes
// Windows resolve the name against the root of the current drive.
bool en_flatpak() {
  const auto ruta = win::GetFullPathNameW("\\.flatpak-info");
  return ruta && win::GetFileAttributesW(*ruta).ok();
}

}  // namespace

std::optional<std::string> find_container_engines(std::string_view motor) {
  const std::string_view programa =
      motor == "podman" ? "RedHat\\Podman\\podman.exe" : "Docker\\Docker\\resources\\bin\\docker.exe";
  // ProgramW6432 names the 64-bit folder even for a 32-bit process, where ProgramFiles points to
  // the x86 one. Building the full path from these folders avoids a search through PATH.
  for (std::string_view var : {"ProgramFiles", "ProgramW6432"}) {
    auto base = win::GetEnvironmentVariableW(var);
    if (!base || base->empty()) continue;
    *base = std::string(win::trim_trailing_backslashes(*base));
    const std::string ruta = *base + "\\" + std::string(programa);
    auto info = win::GetFileInformation(ruta, true);
    // A folder that happens to have the program's name does not count, and the next variable is
    // tried.
    if (info && !(info->atributos & win::kFileAttributeDirectory)) return ruta;
  }
  return std::nullopt;
}

void container_prune_item(std::vector<corrida::Item>& items, std::string_view nombre, std::string_view motor,
                          std::string_view plantilla, std::uint64_t bytes, const std::optional<std::string>& nota,
                          std::string_view argumentos) {
  if (bytes < UMBRAL_PODA) return;
  corrida::Item i;
  // For these items `ruta` holds display text, not a file path; the command goes in `que_es`.
  i.ruta = con_motor(plantilla, nombre);
  i.bytes = bytes;
  i.local = bytes;
  i.nota = nota;
  // One of the fixed prune lines; nothing of the engine's output ever gets here.
  i.que_es = std::string(motor) + " " + std::string(argumentos);
  items.push_back(std::move(i));
}

void container_engines_step(const corrida::FindingsInput& e, Trabajo& t) {
  if (!e.opciones.contenedores || en_flatpak() || !cubre_datos_locales(e)) return;
  for (const auto& m : MOTORES) {
    const auto programa = find_container_engines(m.palabra);
    if (!programa) continue;
    plataforma::Comando c;
    c.programa = *programa;
    c.argumentos = {"system", "df", "--format", std::string(m.formato)};
    const auto salida = plataforma::run_command_with_timeout(c, LIMITE_MOTOR_SEGUNDOS);
    // An engine that cannot be run, exits with an error or gives an unreadable report is skipped
    // alone, so the other one still gets its turn.
    if (!salida || salida->exit_code != 0) continue;
    const auto uso = parse_engine_report(salida->output);
    if (!uso) continue;
    // One amount per row of PODAS. "system prune" clears both stopped containers and build cache,
    // so their sum is capped at the 64-bit maximum: a wrapped sum would look tiny and fall below
    // the threshold.
    const std::uint64_t por_poda[] = {uso->contenedores > std::numeric_limits<std::uint64_t>::max() - uso->cache
                                          ? std::numeric_limits<std::uint64_t>::max()
                                          : uso->contenedores + uso->cache,
                                      uso->imagenes, uso->volumenes};
    std::vector<corrida::Item> items;
    for (std::size_t i = 0; i < 3; ++i)
      container_prune_item(items, m.nombre, m.palabra, PODAS[i].plantilla, por_poda[i],
                           PODAS[i].nota ? std::optional<std::string>(PODAS[i].nota) : std::nullopt,
                           PODAS[i].argumentos);
    // When no prune reaches UMBRAL_PODA, the engine gets no finding at all.
    if (items.empty()) continue;
    corrida::Hallazgo h;
    h.regla = std::string(m.palabra);
    h.titulo = con_motor("{motor}: imágenes, contenedores y caché sin usar", m.nombre);
    h.explicacion =
        "Docker y Podman guardan imágenes, contenedores parados, volúmenes y caché de compilación que se acumulan "
        "con el uso. Quorvane usa sus propios comandos de limpieza. Los volúmenes pueden tener datos: revísalos "
        "antes.";
    if (m.palabra == "docker")
      h.explicacion +=
          " En Windows, Docker guarda todo en un disco virtual que no se achica solo: después de limpiar, achícalo "
          "con Quorvane para que Windows recupere el espacio.";
    h.detalle =
        "Qué es: lo que Docker o Podman dicen que se puede liberar (\"system df\"): contenedores parados, imágenes "
        "que no usa ningún contenedor, volúmenes huérfanos y la caché de compilación. Qué hace la acción: corre los "
        "comandos oficiales: \"system prune -f\" (contenedores parados, imágenes colgantes y caché), \"image prune "
        "-a -f\" (todas las imágenes sin usar) y \"volume prune -f\" (volúmenes sin usar), sólo los que marques. "
        "Riesgo real: las imágenes se vuelven a bajar solas; los volúmenes pueden tener bases de datos o archivos y "
        "no se recuperan. No se puede deshacer desde el Historial.";
    h.grupo = "Programación";
    h.riesgo = "revisar";
    h.accion = "comando_contenedor";
    h.boton = "Ejecutar el comando";
    // Totals must be added up before the items are moved into the finding.
    for (const auto& i : items) {
      h.bytes += i.bytes;
      h.local += i.local;
    }
    h.items = std::move(items);
    t.hallazgos.push_back(std::move(h));
  }
}

}  // namespace hallazgos
