/*
 * Decides whether a folder may leave the Drive backup, finds its place on another drive, and later
 * puts a junction at the old path or approves discarding a half-done copy. Folders are compared as
 * plain lower-case text, mostly after resolving them on disk, so that two spellings of one folder
 * match. A marker file inside a copy, whose first line names the source, tells an unfinished copy
 * from a finished one; planning, linking and discarding all depend on it. No state is kept between
 * calls: each looks at the disk anew, so an earlier answer may have gone stale.
 */
#include "respaldo_drive/mover.h"

#include <array>
#include <vector>

#include "idioma/idioma.h"
#include "mudanza/guardas.h"
#include "mudanza/motor.h"
#include "mudanza/notas.h"
#include "plataforma/carpetas_shell.h"
#include "plataforma/rutas_protegidas.h"
#include "plataforma/texto.h"
#include "respaldo_drive/raices.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/errores.h"
#include "win/proceso.h"
#include "win/ruta_windows.h"

namespace respaldo_drive {
namespace {

std::string texto(std::string_view es) { return idioma::translate_builtin(es); }

std::string lower(std::string_view t) { return plataforma::to_lower_unicode(t); }

// The canonical path as compared: plain, lower case; nothing when it cannot be resolved.
std::optional<std::string> canonical_key(std::string_view ruta) {
  auto f = win::final_path_name(ruta);
  if (!f) return std::nullopt;
  return lower(mudanza::plain_path_text(*f));
}

// The backed-up roots as compared: canonical, lower case, no trailing backslash.
std::vector<std::string> backed_up_root_keys() {
  std::vector<std::string> r;
  for (const auto& raiz : read_google_drive_roots()) {
    auto k = canonical_key(raiz);
    // A root that cannot be resolved is left out, so folders under it do not count as backed up.
    if (!k) continue;
    *k = std::string(win::trim_trailing_backslashes(*k));
    r.push_back(std::move(*k));
  }
  return r;
}

// Strictly below: the folder itself does not count, and the next character must be a backslash, so
// "d:\fotos2" is not below "d:\fotos". `carpeta` must come without a trailing backslash; the root
// "d:\" is therefore compared as "d:".
bool begins_below(std::string_view ruta, std::string_view carpeta) {
  return ruta.size() > carpeta.size() && ruta.starts_with(carpeta) && ruta[carpeta.size()] == '\\';
}

std::optional<std::string> valid_variable(std::string_view nombre) {
  auto v = win::GetEnvironmentVariableW(nombre);
  // A value that changes when made valid text would name another folder, so it is treated as not
  // set.
  if (!v || v->empty() || win::utf8_lossy(*v) != *v) return std::nullopt;
  return v;
}

// A listing whose first entry is missing; one that cannot be read counts as an entry.
bool folder_is_empty(win::FindHandle& h) {
  win::WIN32_FIND_DATAW d;
  while (h.FindNextFileW(d))
    if (d.cFileName != "." && d.cFileName != "..") return false;
  // The loop also ends on a read error; only a regular end of the listing proves the folder empty.
  return h.error() == win::kErrorNoMoreFiles;
}

bool is_absolute_drive_path(std::string_view t) {
  if (t.starts_with("\\\\?\\")) t.remove_prefix(4);
  return win::is_drive_absolute(t);
}

// Looks at whole components between either kind of separator: "c:\a\..\b" has one, "c:\a..b" does
// not.
bool has_dot_component(std::string_view t) {
  std::size_t i = 0;
  while (i <= t.size()) {
    std::size_t j = t.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = t.size();
    const auto c = t.substr(i, j - i);
    if (c == "." || c == "..") return true;
    i = j + 1;
  }
  return false;
}

}  // namespace

// A path without a separator has no last name: "D:\Fotos\" gives "Fotos", "D:" gives an empty
// text.
std::string last_path_name(std::string_view ruta) {
  ruta = win::trim_trailing_separators(ruta);
  const auto barra = ruta.find_last_of("\\/");
  const std::string_view n = barra == std::string_view::npos ? std::string_view() : ruta.substr(barra + 1);
  return win::utf8_lossy(n);
}

// The target is compared as text without being resolved, so this also answers before the folder
// exists. With root "d:", "d:\quorvane - movido" lies below it and the answer is true.
bool backup_covers_drive(std::string_view letra) {
  const std::string t = lower(std::string(letra) + ":\\" + std::string(kCarpetaMovido));
  for (const auto& r : backed_up_root_keys())
    if (t == r || begins_below(t, r)) return true;
  return false;
}

// The checks run from the entry itself to its resolved path, then to the backup roots and the
// personal folders; the first that fails gives the refusal. On success `ruta` is the resolved
// path, not the spelling passed in.
FolderCheck is_movable_backed_up_folder(std::string_view ruta) {
  auto visto = win::GetFileInformation(ruta, false);
  if (!visto) return {"", texto("Esa carpeta ya no existe.")};
  // Links are refused before the path is resolved, because afterwards only their target would be
  // seen.
  if (!(visto->atributos & win::kFileAttributeDirectory) || win::is_link(*visto))
    return {"", texto("Sólo se pueden mover carpetas.")};
  if (plataforma::is_protected_system_path(ruta)) return {"", texto("Esa carpeta no se puede mover.")};
  auto final = win::final_path_name(ruta);
  if (!final) return {"", win::format_os_error(final.error())};
  const std::string limpia = mudanza::plain_path_text(*final);
  // The resolved place too: a path spelled another way must not slip past.
  if (plataforma::is_protected_system_path(limpia)) return {"", texto("Esa carpeta no se puede mover.")};
  const std::string f = lower(limpia);

  bool respaldada = false;
  for (const auto& r : backed_up_root_keys())
    if (f.size() >= r.size() + 2 && begins_below(f, r)) respaldada = true;
  if (!respaldada) return {"", texto("Sólo se pueden mover carpetas que Google Drive está respaldando.")};

  std::vector<std::string> personales;
  for (const auto& c : plataforma::user_shell_folders()) personales.push_back(c.ruta);
  static constexpr std::array<std::string_view, 6> kVariables = {
      "USERPROFILE", "APPDATA", "LOCALAPPDATA", "OneDrive", "OneDriveConsumer", "OneDriveCommercial"};
  for (auto n : kVariables)
    if (auto v = valid_variable(n)) personales.push_back(*v);
  for (const auto& p : personales) {
    // A personal folder that cannot be resolved is still compared by its plain text instead of
    // dropping out of the check.
    const std::string k = canonical_key(p).value_or(lower(mudanza::plain_path_text(p)));
    if (k.empty()) continue;
    if (k == f || begins_below(k, f))
      return {"", texto("Esa carpeta es del sistema o del usuario (Escritorio, Documentos, AppData…): no se mueve "
                        "entera. Elige una carpeta de adentro.")};
  }
  // The other direction: folders inside these places. USERPROFILE is not in this list, since it
  // would rule out every folder of the user, such as one inside Documents.
  for (auto n :
       std::array<std::string_view, 5>{"APPDATA", "LOCALAPPDATA", "OneDrive", "OneDriveConsumer", "OneDriveCommercial"})
    if (auto v = valid_variable(n); v && begins_below(f, lower(*v)))
      return {"", texto("Esa carpeta es de un programa (AppData) o de OneDrive: no se mueve desde aquí.")};
  return {limpia, ""};
}

// Strips backslashes and colons from the end, so "d:\" leaves "d"; "D:\Fotos" leaves more than one
// character and is refused.
std::optional<std::string> destination_drive_letter(std::string_view t) {
  while (!t.empty() && (t.back() == '\\' || t.back() == ':')) t.remove_suffix(1);
  if (t.size() != 1) return std::nullopt;
  const char c = plataforma::ascii_upper(t[0]);
  if (c < 'A' || c > 'Z') return std::nullopt;
  return std::string(1, c);
}

std::string destination_drive_refusal() { return texto("Elige un disco de destino."); }

std::optional<std::string> marker_source(std::string_view carpeta) {
  auto linea = mudanza::partial_copy_first_line(carpeta);
  // Text altered by the conversion would name a different source, so such a marker counts as none.
  if (!linea || win::utf8_lossy(*linea) != *linea) return std::nullopt;
  std::string t(plataforma::trim_ascii_space(*linea));
  if (t.empty()) return std::nullopt;
  return t;
}

// Looks first for a copy whose marker names `fuente`, then for a whole copy without a marker, and
// last for a free name. If the base folder cannot be listed, only the last step applies.
std::optional<MoveDestination> plan_drive_move_destination(std::string_view fuente, std::string_view letra) {
  std::string nombre = last_path_name(mudanza::plain_path_text(fuente));
  if (nombre.empty()) nombre = "carpeta";
  const std::string base = std::string(letra) + ":\\" + std::string(kCarpetaMovido);
  const std::string clave_fuente = lower(mudanza::plain_path_text(fuente));
  const std::string clave_nombre = lower(nombre);

  std::vector<std::string> sin_marcador;
  if (auto h = win::FindFirstFileExW(base, win::DatosListado::nombres)) {
    win::WIN32_FIND_DATAW d;
    while (h->FindNextFileW(d)) {
      const std::string n = lower(d.cFileName);
      // Takes "Fotos" and "Fotos (2)", but also "Fotos (viejas)"; the name only makes a candidate,
      // and the marker or the contents decide.
      if (n != clave_nombre && !n.starts_with(clave_nombre + " (")) continue;
      const std::string lugar = mudanza::join_relative(base, d.cFileName);
      if (!win::is_directory(lugar)) continue;
      if (!win::GetFileInformation(mudanza::join_relative(lugar, mudanza::kMarcador), false)) {
        // Set aside rather than compared now: comparing means listing whole trees, which is needed
        // only if no marked copy turns up.
        sin_marcador.push_back(lugar);
        continue;
      }
      // The marker must name this very source; another folder with the same last name may have its
      // own copy here.
      if (auto s = marker_source(lugar); s && lower(*s) == clave_fuente) return MoveDestination{lugar, true};
      // A run killed while it wrote the marker.
      if (mudanza::is_torn_partial_copy_of(lugar, fuente)) return MoveDestination{lugar, true};
    }
  }
  // A run stopped in its delete phase left a whole copy without a marker;
  // a new name would split the folder in two, the old place linked to half.
  const auto quedan = sin_marcador.empty() ? mudanza::TreeListing() : mudanza::list_tree_files(fuente);
  // If part of the source cannot be read, a file missing from the copy could go unnoticed, so no
  // unmarked folder is taken over.
  if (quedan.ilegibles.empty()) {
    for (const auto& lugar : sin_marcador) {
      // Listed beneath its drive: a link in its place lists as unreadable.
      const auto copia = mudanza::list_tree_files(lugar);
      // What is left at the source must all be in the copy, while the copy may hold more, as some
      // originals are already deleted. Without the first test, an empty folder would match a
      // source with no files left.
      if (!copia.archivos.empty() && mudanza::holds_every_file_of(copia, quedan))
        return MoveDestination{lugar, true, true};
    }
  }
  const std::string primero = mudanza::join_relative(base, nombre);
  // Whatever stands at the name takes it, a file as well as a folder. Numbering then starts at 2:
  // "Fotos", "Fotos (2)", "Fotos (3)".
  if (!win::GetFileInformation(primero, false)) return MoveDestination{primero, false};
  for (int k = 2; k <= kUltimoNumeroLibre; ++k) {
    const std::string lugar = primero + " (" + std::to_string(k) + ")";
    if (!win::GetFileInformation(lugar, false)) return MoveDestination{lugar, false};
  }
  return std::nullopt;
}

std::string no_free_name_refusal(std::string_view letra) {
  return idioma::fill_text_placeholders("No queda un nombre libre en {carpeta}.", "No free name is left in {carpeta}.",
                                        {{"carpeta", std::string(letra) + ":\\" + std::string(kCarpetaMovido)}});
}

// Judges the text alone, without touching the disk. Empty components are skipped, so doubled or
// trailing separators do no harm. "D:\Quorvane - movido" has one name and "D:\Quorvane -
// movido\Fotos\a" has three, so both fail; exactly two are needed.
bool is_moved_folder_path(std::string_view ruta) {
  std::string_view r = ruta;
  if (r.starts_with("\\\\?\\")) r.remove_prefix(4);
  if (!win::starts_with_drive(r)) return false;
  r.remove_prefix(2);
  // "D:Fotos" depends on the current directory of the drive, so a separator must follow the colon.
  if (r.empty() || (r.front() != '\\' && r.front() != '/')) return false;
  std::vector<std::string_view> nombres;
  std::size_t i = 0;
  while (i < r.size()) {
    std::size_t j = r.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = r.size();
    const auto c = r.substr(i, j - i);
    if (c == "." || c == "..") return false;
    if (!c.empty()) nombres.push_back(c);
    i = j + 1;
  }
  return nombres.size() == 2 && plataforma::ascii_equal_ignore_case(nombres[0], kCarpetaMovido);
}

// The moved folder is checked completely before anything at `antes` is changed, so a refusal for
// an incomplete copy leaves the old place as it was.
std::optional<std::string> link_old_place(std::string_view antes, std::string_view movida) {
  if (!is_absolute_drive_path(antes) || has_dot_component(antes) || plataforma::is_protected_system_path(antes))
    return texto("Ahí no se puede dejar un acceso.");
  const std::string incompleta = texto("La carpeta movida no está completa: no se puede dejar el acceso.");
  if (!is_moved_folder_path(movida)) return incompleta;
  auto destino = win::GetFileInformation(movida, true);
  if (!destino || !(destino->atributos & win::kFileAttributeDirectory)) return incompleta;
  // While the marker is there the copy is unfinished, and the junction would open only part of the
  // folder.
  if (win::GetFileInformation(mudanza::join_relative(movida, mudanza::kMarcador), false)) return incompleta;
  if (win::GetFileInformation(antes, false)) {
    auto lista = win::FindFirstFileExW(antes, win::DatosListado::nombres);
    // A listing that cannot be opened counts as not empty, so the old folder is kept.
    if (!lista || !folder_is_empty(*lista))
      return idioma::fill_text_placeholders(
          "En {origen} ya hay archivos nuevos: muévelos primero o bórralos, y prueba de nuevo.",
          "En {origen} ya hay archivos nuevos: muévelos primero o bórralos, y prueba de nuevo.",
          {{"origen", std::string(antes)}});
    // The emptied folder has to make way for the junction; if it cannot be removed, its error is
    // returned and no junction is tried.
    if (auto e = mudanza::remove_emptied_folder(antes); e != win::kErrorSuccess) return win::format_os_error(e);
  }
  return mudanza::make_junction(antes, movida);
}

// Requires the right place, a real folder, a marker that is a plain file, and a source that still
// exists. The marker alone is not enough, as it can outlast the original.
std::optional<std::string> check_discardable_copy(std::string_view destino) {
  const std::string no_es = texto("Esa carpeta no es una copia a medias de Quorvane.");
  if (!is_moved_folder_path(destino) || plataforma::is_protected_system_path(destino)) return no_es;
  auto propia = win::GetFileInformation(destino, false);
  if (!propia || !(propia->atributos & win::kFileAttributeDirectory) || win::is_link(*propia)) return no_es;
  auto marca = win::GetFileInformation(mudanza::join_relative(destino, mudanza::kMarcador), false);
  if (!marca || (marca->atributos & win::kFileAttributeDirectory) || win::is_link(*marca)) return no_es;
  const auto fuente = marker_source(destino);
  // A relative source would be looked up from the current directory and could find an unrelated
  // folder.
  if (!fuente || !is_absolute_drive_path(*fuente)) return no_es;
  // A marker that outlived a finished copy whose source then went: this
  // folder may be all that is left of it.
  const std::string unica = "El original ya no está: esta copia puede ser la única. No se borra.";
  if (!win::is_directory(*fuente)) return texto(unica);
  auto lista = win::FindFirstFileExW(*fuente, win::DatosListado::nombres);
  if (lista && folder_is_empty(*lista)) return texto(unica);
  return std::nullopt;
}

}  // namespace respaldo_drive
