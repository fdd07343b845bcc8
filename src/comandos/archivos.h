#pragma once
// Showing, opening and previewing files, saving reports and opening Windows
// settings pages: abrir, abrir_archivo, vista_previa, guardar_informe,
// configuracion. Every start goes through the shell (win/shell_ejecutar.h)
// and nothing waits for the started program.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corrida/tipos.h"
#include "lib/comandos.h"
#include "win/resultado.h"

namespace comandos {

class Estado;

// A file or folder path as one argument of a Windows command line: in double
// quotes when it is empty or holds a blank or one of Explorer's separators
// (",", ";", "="), so Explorer never reads part of a name as a switch.
std::string explorer_argument(std::string_view ruta);

// Explorer showing the path: a folder opened, anything else selected in its
// folder ("/select," and the path in double quotes). Nothing for a path with
// a double quote. Never fails, never waits.
void show_in_explorer(std::string_view ruta);

// abrir: nothing for a network path ("\\" or "//" first), a double quote or a
// path that does not exist; otherwise show_in_explorer. Always null.
comandos::Respuesta abrir(std::string_view ruta);

// abrir_archivo: a folder, or a file of a harmless type, opened by Explorer
// with its associated program; every other path refused with a text.
comandos::Respuesta abrir_archivo(std::string_view ruta);
bool is_open_allowed_extension(std::string_view extension);

// vista_previa's answer: tipo "imagen", "texto", "nube" or "ninguna".
struct VistaPrevia {
  std::string tipo;
  std::string datos;
};
inline constexpr std::uint64_t MAXIMO_IMAGEN_VISTA = 62914560;
inline constexpr std::size_t MAXIMO_TEXTO_VISTA = 6000;

// `raices`: the analysed roots of the held result (nothing when none is held).
// A path outside every root, climbing out through "..", or reaching outside
// through a link is never read.
// With the summary's recorded roots (`analizadas`), the file is reached as
// an action reaches an item: beneath its root held by identity, no link
// followed, no mount crossed.
VistaPrevia vista_previa(const std::optional<std::vector<std::string>>& raices, std::string_view ruta,
                         const std::vector<corrida::RaizAnalizada>& analizadas = {});
// Where `ruta` really leads is one of `raices` or lies inside one: the final
// paths compared as NTFS compares names and, byte for byte, as the folders of
// this machine. seguir_ultimo=false resolves the folder holding the entry and
// judges the entry itself (a link as itself) by its place there.
bool leads_inside_roots(const std::vector<std::string>& raices, std::string_view ruta, bool seguir_ultimo);
// The roots of the held result, copied under its lock.
std::optional<std::vector<std::string>> analysed_root_paths(Estado& estado);
comandos::Respuesta vista_previa(Estado& estado, std::string_view ruta);

// "data:<mime>;base64," and the bytes in standard, padded Base64.
std::string to_data_url(std::string_view mime, std::string_view bytes);

// guardar_informe: "Quorvane" in `documentos` (nothing: the folder is unknown).
std::string clean_report_file_name(std::string_view nombre);
comandos::Respuesta guardar_informe(std::string_view nombre, std::string_view contenido,
                                    const std::optional<std::string>& documentos);
comandos::Respuesta guardar_informe(std::string_view nombre, std::string_view contenido);

// configuracion: the settings page, shell folder or tool for the key. Always null.
comandos::Respuesta configuracion(std::string_view que);

}  // namespace comandos
