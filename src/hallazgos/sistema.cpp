/*
 * Turns the finished folder walk and a few direct Windows queries into findings about the system
 * drive, the recycle bin and large folders that have not changed for a long time. The walk's tree
 * is a flat list of nodes addressed by id; a root node carries its path as its name and other
 * nodes only their own name, so full paths are rebuilt on the way down. Each check appends its
 * findings to the shared work object, and the search for cold folders runs last because it reads
 * the findings already there and leaves out folders they cover. The small path helpers bring
 * drives and folders to one spelling so that they can be compared as text.
 */
#include "hallazgos/sistema.h"

#include <algorithm>
#include <array>
#include <set>

#include "escaneo/carpetas_usuario.h"
#include "escaneo/traza.h"
#include "hallazgos/hallazgo.h"
#include "plataforma/disco.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"
#include "win/papelera.h"
#include "plataforma/texto.h"
#include "win/ruta_windows.h"

namespace hallazgos {
namespace {

// Compared with the lower-cased name of a folder, so an entry with a capital letter would never
// match. A match drops the folder and everything below it, at any depth; roots are not checked
// against the list. The array size has to follow the list: too small does not compile, too large
// leaves empty names at the end.
constexpr std::array<std::string_view, 74> COLD_FOLDER_SKIP_NAMES = {"windows",
                                                                     "program files",
                                                                     "program files (x86)",
                                                                     "programdata",
                                                                     "appdata",
                                                                     "$recycle.bin",
                                                                     "system volume information",
                                                                     "recovery",
                                                                     "boot",
                                                                     "efi",
                                                                     "perflogs",
                                                                     "msocache",
                                                                     "windowsapps",
                                                                     "intel",
                                                                     "amd",
                                                                     "nvidia",
                                                                     "drivers",
                                                                     "onedrive",
                                                                     "dropbox",
                                                                     "google drive",
                                                                     "googledrive",
                                                                     "mi unidad",
                                                                     "my drive",
                                                                     "icloud drive",
                                                                     "iclouddrive",
                                                                     "icloud",
                                                                     "box",
                                                                     "mega",
                                                                     "pcloud",
                                                                     "steam",
                                                                     "steamapps",
                                                                     "steamlibrary",
                                                                     "epic games",
                                                                     "gog games",
                                                                     "gog galaxy",
                                                                     "riot games",
                                                                     "xboxgames",
                                                                     "origin games",
                                                                     "ea games",
                                                                     "ubisoft",
                                                                     "ubisoft game launcher",
                                                                     "battle.net",
                                                                     "games",
                                                                     "juegos",
                                                                     "my games",
                                                                     "saved games",
                                                                     "rockstar games",
                                                                     "electronic arts",
                                                                     "bethesda",
                                                                     "outlook files",
                                                                     "archivos de outlook",
                                                                     "onenote notebooks",
                                                                     "blocs de notas de onenote",
                                                                     "custom office templates",
                                                                     "plantillas personalizadas de office",
                                                                     "windowspowershell",
                                                                     "powershell",
                                                                     "sql server management studio",
                                                                     "zoom",
                                                                     "fax",
                                                                     "virtualbox vms",
                                                                     "virtual machines",
                                                                     "hyper-v",
                                                                     "docker",
                                                                     "wsl",
                                                                     "vmware",
                                                                     "lost+found",
                                                                     "snap",
                                                                     "flatpak",
                                                                     "quorvane - archivo",
                                                                     "quorvane - movido",
                                                                     "quorvane - mudanza",
                                                                     "quorvane - copia de seguridad",
                                                                     "quorvane - instalador de windows"};

// Returns an owned copy, so the result does not depend on the text behind the view passed in.
std::string sin_separadores(std::string_view s) { return std::string(win::trim_trailing_separators(s)); }

using plataforma::ascii_equal_ignore_case;

// Counts the whole size as present on this computer (`local` equals `bytes`), so it suits only
// things that are not online-only. The modification time is left for the caller to set.
corrida::Item item(std::string ruta, std::uint64_t bytes, std::optional<std::string> nota) {
  corrida::Item i;
  i.ruta = std::move(ruta);
  i.bytes = bytes;
  i.local = bytes;
  i.nota = std::move(nota);
  return i;
}

// Appends at the end of the findings, which lets a caller adjust the new one through
// `t.hallazgos.back()` right afterwards. It does not look at whether `items` is empty; callers
// check that first.
void agregar(Trabajo& t, const char* regla, const char* titulo, const char* explicacion, const char* riesgo,
             const char* accion, std::vector<corrida::Item> items) {
  t.hallazgos.push_back(make_finding(regla, make_finding_texts(titulo, explicacion, riesgo, accion), std::nullopt,
                                     std::nullopt, std::move(items)));
}

// Takes the size from the listing of the drive's root, so the hibernation file, which Windows
// keeps in use, is never opened. A root that cannot be listed and a root without the file both
// give no value.
std::optional<std::uint64_t> tam_hibernacion(const std::string& unidad) {
  auto h = win::FindFirstFileExW(unidad + "\\");
  if (!h) return std::nullopt;
  win::WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d))
    if (ascii_equal_ignore_case(d.cFileName, "hiberfil.sys")) return d.nFileSize;
  return std::nullopt;
}

// Works in two passes. The first goes down the tree and takes the topmost folder that meets the
// conditions, without looking inside it, so no candidate lies within another of the same root. The
// second drops candidates that other findings or protected paths already account for.
void carpetas_frias(const corrida::FindingsInput& e, Trabajo& t, const PasosSistema& pasos) {
  const auto& w = e.walk;
  std::vector<std::string> personales;
  // A list supplied by the caller replaces the user's shell folders entirely; the two are not
  // merged.
  if (pasos.carpetas_personales) {
    personales = pasos.carpetas_personales();
  } else {
    for (auto& c : escaneo::user_shell_folders()) personales.push_back(std::move(c.ruta));
  }
  // Paths already offered by earlier findings, lower-cased and without trailing separators. The
  // lookup further down builds its keys the same way; both must change together.
  std::set<std::string> conocidas;
  for (const auto& h : t.hallazgos)
    for (const auto& i : h.items) conocidas.insert(plataforma::to_lower_unicode(sin_separadores(i.ruta)));
  const std::uint64_t ahora = t.ahora;

  std::vector<corrida::Item> candidatas;
  // Folders still to visit, with their full paths. An explicit stack keeps a very deep tree from
  // exhausting the call stack.
  std::vector<std::pair<std::uint32_t, std::string>> pila;
  const auto raices = root_folder_paths(w.raices, w.arbol);
  std::set<std::uint32_t> son_raiz;
  for (const auto& [id, ruta] : raices) son_raiz.insert(id);
  pila.assign(raices.rbegin(), raices.rend());  // the first root is taken first
  while (!pila.empty()) {
    // Moved out before `pop_back`, since a reference to the last element would dangle once it is
    // removed.
    auto [id, ruta] = std::move(pila.back());
    pila.pop_back();
    const auto& n = w.arbol[id];
    // A folder under the threshold is dropped together with its whole subtree.
    if (n.tam < UMBRAL_FRIA) continue;
    // Roots skip the name filter, because their name is a path and the user chose to analyse them,
    // and they can never be candidates themselves.
    const bool raiz = son_raiz.count(id) != 0;
    if (!raiz) {
      const std::string nombre = plataforma::to_lower_unicode(n.nombre);
      if (nombre.starts_with("$") || nombre.starts_with(".") || nombre.starts_with("quorvane - movido desde") ||
          nombre.starts_with("visual studio") ||
          std::find(COLD_FOLDER_SKIP_NAMES.begin(), COLD_FOLDER_SKIP_NAMES.end(), nombre) !=
              COLD_FOLDER_SKIP_NAMES.end())
        continue;
    }
    const std::string p = ruta.empty() ? "\\" : ruta;
    // Leaves the whole branch: nothing inside a cloud root is visited, so none of it can be
    // proposed for archiving.
    if (std::any_of(e.nubes.begin(), e.nubes.end(),
                    [&](const escaneo::RaizNube& c) { return plataforma::path_is_within(p, c.ruta); }))
      continue;
    // A folder qualifies by lying strictly below a personal folder or, failing that, strictly
    // below the root of a fixed or removable disk that is not the system's. On the system disk
    // only the first way is open.
    bool elegible =
        std::any_of(personales.begin(), personales.end(), [&](const std::string& c) { return path_is_below(p, c); });
    if (!elegible)
      if (auto d = plataforma::disk_of_path(p, e.discos))
        elegible = !d->es_sistema && (d->clase == "fijo" || d->clase == "extraible") && path_is_below(p, d->raiz);
    // Both times are unsigned, so a newest change later than the present would wrap to a huge age;
    // it counts as age 0 instead.
    const std::uint64_t edad = ahora > n.reciente ? ahora - n.reciente : 0;
    // A newest change of 0 is taken as unknown, not as very old. Up to 1 MiB of the size may be
    // missing locally: 2 GiB with 512 KiB missing passes, with 2 MiB missing it does not. The
    // folder must not contain a personal folder either: with D:\Datos\Fotos as a personal one,
    // D:\Datos is refused while D:\Datos\Fotos\2015 can still qualify.
    const bool candidata = !raiz && n.reciente != 0 && edad > EDAD_FRIA && elegible && n.local + 1'048'576 >= n.tam &&
                           std::none_of(personales.begin(), personales.end(),
                                        [&](const std::string& c) { return plataforma::path_is_within(c, p); });
    if (candidata) {
      auto i = item(p, n.tam, std::to_string(n.archivos) + " archivos");
      i.modificado = n.reciente;
      candidatas.push_back(std::move(i));
      continue;
    }
    // Pushed in reverse so that the first child is taken first. Child ids outside the tree are
    // ignored.
    for (auto it = n.hijos.rbegin(); it != n.hijos.rend(); ++it)
      if (*it < w.arbol.size()) pila.emplace_back(*it, p + "\\" + w.arbol[*it].nombre);
  }

  std::vector<corrida::Item> items;
  for (auto& c : candidatas) {
    // The covered prefixes are compared with lower-cased text, so they have to be stored in lower
    // case to have any effect.
    const std::string bajo = plataforma::to_lower_unicode(c.ruta);
    if (std::any_of(t.cubiertas.begin(), t.cubiertas.end(), [&](const std::string& x) { return bajo.starts_with(x); }))
      continue;
    // Looks up the folder itself and then each parent: d:\a\b, d:\a, d:. One hit is enough, since
    // a folder inside something already offered would otherwise be offered twice.
    std::string k = plataforma::to_lower_unicode(sin_separadores(c.ruta));
    bool conocida = false;
    while (!conocida) {
      if (conocidas.count(k)) conocida = true;
      const auto barra = k.rfind('\\');
      if (barra == std::string::npos || barra == 0) break;
      k.resize(barra);
    }
    if (conocida || plataforma::is_protected_system_path(c.ruta)) continue;
    items.push_back(std::move(c));
  }
  if (items.empty()) return;
  agregar(
      t, "carpetas_frias", "Carpetas que no abres hace más de 2 años",
      "Carpetas de 1 GB o más en las que ningún archivo cambió hace más de 2 años. Se pueden archivar en otro "
      "disco (uno externo, por ejemplo): se mueven verificando cada archivo, queda un catálogo para buscar qué "
      "hay y dónde, y en el lugar de antes queda una nota o un acceso. Se devuelven desde la pantalla \"Archivadas\" "
      "o con \"Deshacer\".",
      "revisar", "archivar", std::move(items));
}

}  // namespace

// Returns bytes and number of items. The trailing backslash is removed and added again, so "C:"
// and "C:\" ask about the same drive.
std::pair<std::uint64_t, std::uint64_t> recycle_bin_size(std::string_view unidad) {
  std::string raiz(unidad);
  raiz = std::string(win::trim_trailing_backslashes(raiz));
  raiz += '\\';
  win::SHQUERYRBINFO q;
  // Windows needs the structure's size filled in before the call.
  q.cbSize = 24;
  // A failed query looks the same as an empty bin, so one drive that does not answer adds nothing
  // to the caller's sum.
  if (win::SHQueryRecycleBinW(raiz, q) != win::kSOk) return {0, 0};
  // Negative values become 0; cast directly to unsigned they would turn into enormous sizes.
  return {q.i64Size < 0 ? 0 : static_cast<std::uint64_t>(q.i64Size),
          q.i64NumItems < 0 ? 0 : static_cast<std::uint64_t>(q.i64NumItems)};
}

// Keeps the order of the roots but leaves out ids that are not in the tree, so the result can be
// shorter than `raices`. Use the id in each pair, not its position; that id can index the tree
// directly.
std::vector<std::pair<std::uint32_t, std::string>> root_folder_paths(
    const std::vector<std::uint32_t>& raices, const std::vector<escaneo::FolderTreeNode>& arbol) {
  std::vector<std::pair<std::uint32_t, std::string>> r;
  for (const std::uint32_t id : raices)
    if (id < arbol.size()) r.emplace_back(id, sin_separadores(arbol[id].nombre));
  return r;
}

// Strictly below: the folder itself does not count, even when written with other capitals or a
// trailing separator.
bool path_is_below(std::string_view ruta, std::string_view carpeta) {
  return plataforma::path_is_within(ruta, carpeta) &&
         plataforma::to_lower_unicode(sin_separadores(ruta)) != plataforma::to_lower_unicode(sin_separadores(carpeta));
}

// Drives touched by the analysis, as "C:". A root such as c:\Users also yields its drive, while a
// network path has no colon in second place and is skipped.
std::vector<std::string> analysed_drive_texts(const corrida::FindingsInput& e) {
  std::vector<std::string> r;
  for (const std::uint32_t id : e.walk.raices) {
    if (id >= e.walk.arbol.size()) continue;
    const std::string& n = e.walk.arbol[id].nombre;
    // Two bytes, the second a colon, on a character boundary.
    if (n.size() < 2 || n[1] != ':' || (static_cast<unsigned char>(n[0]) & 0x80)) continue;
    r.push_back(n.substr(0, 2));
    r.back()[0] = plataforma::ascii_upper(r.back()[0]);
  }
  // `unique` only removes neighbours, so sorting must come first, and the capital letter set above
  // makes "c:" and "C:" equal. Without this, two roots on one drive would have its recycle bin
  // counted twice.
  std::sort(r.begin(), r.end());
  r.erase(std::unique(r.begin(), r.end()), r.end());
  return r;
}

// The order matters at the end: the cold folders come after every other check so that they see all
// the findings added before them.
void system_step(const corrida::FindingsInput& e, Trabajo& t, const PasosSistema& pasos) {
  const auto& o = e.opciones;
  const auto& w = e.walk;
  const std::string sistema = plataforma::system_drive();
  // Set only when the system drive's root was itself analysed. Analysing just C:\Users leaves it
  // empty, although `unidades` then still contains "C:"; the hibernation check needs only the
  // latter.
  std::optional<std::uint32_t> raiz_sistema;
  for (const auto& [id, nombre] : root_folder_paths(w.raices, w.arbol))
    if (ascii_equal_ignore_case(nombre, sistema)) {
      raiz_sistema = id;
      break;
    }
  const auto unidades = analysed_drive_texts(e);

  if (o.hibernacion && std::any_of(unidades.begin(), unidades.end(),
                                   [&](const std::string& u) { return ascii_equal_ignore_case(u, sistema); }))
    if (auto tam = tam_hibernacion(sistema); tam && *tam >= UMBRAL_HIBERNACION) {
      agregar(t, "hibernacion", "Archivo de hibernación",
              "Windows reserva en el disco del sistema un archivo del tamaño de buena parte de la memoria, para poder "
              "hibernar y para el inicio rápido. Si no usas la hibernación, se puede apagar.",
              "revisar", "sistema",
              {item(sistema + "\\hiberfil.sys", *tam, "Windows pide permiso de administrador para cambiarlo")});
      // Refers to the finding just appended, so nothing may be added between the two statements.
      t.hallazgos.back().boton = "Apagar la hibernación";
    }

  if (raiz_sistema) {
    // Only where the component store is: without it DISM has nothing to
    // clean, and a "no risk" card of 0 bytes would be counted for nothing.
    const std::string almacen = sistema + "\\Windows\\WinSxS";
    if (o.componentes && win::is_directory(almacen)) {
      // The item carries 0 bytes because the amount is not known beforehand; its note gives the
      // estimate.
      agregar(
          t, "componentes", "Componentes viejos de Windows",
          "Windows guarda versiones anteriores de sus propias partes después de cada actualización. Su "
          "herramienta oficial (DISM) borra las que ya no hacen falta.",
          "seguro", "sistema",
          {item(almacen, 0, "Windows calcula cuánto libera; suele ser entre 1 y 5 GB. Puede tardar varios minutos")});
      t.hallazgos.back().boton = "Limpiar componentes";
    }
    if (o.drivers_viejos) {
      // The `instalador` step runs only when there is a fixed disk besides the system's. Both
      // steps are optional and are tested before being called.
      const bool otro_fijo = std::any_of(e.discos.begin(), e.discos.end(),
                                         [](const plataforma::Disco& d) { return !d.es_sistema && d.clase == "fijo"; });
      if (otro_fijo && pasos.instalador) pasos.instalador(e, t);
      if (pasos.drivers) pasos.drivers(e, t);
    }
    // The figure is a subtraction, so it needs a complete walk: folders left out, or a walk cut
    // short by cancelling, would show up as space that cannot be read.
    if (o.restauracion && w.excluidas == 0 && !e.progreso.cancelled()) {
      const auto d =
          std::find_if(e.discos.begin(), e.discos.end(), [](const plataforma::Disco& x) { return x.es_sistema; });
      if (d != e.discos.end()) {
        // Used space less what the walk counted under the system root: 200 GB used and 170 GB
        // counted leave 30 GB. Both subtractions stop at 0, because the walk and the disk's own
        // figures can disagree and unsigned values would wrap.
        const std::uint64_t usado = d->total > d->libre ? d->total - d->libre : 0;
        const std::uint64_t local = w.arbol[*raiz_sistema].local;
        const std::uint64_t ilegible = usado > local ? usado - local : 0;
        if (ilegible >= UMBRAL_RESTAURACION)
          agregar(t, "restauracion", "Espacio que no se puede leer: restauración y reservas",
                  "Es lo que el disco del sistema tiene ocupado pero ningún programa puede recorrer: puntos de "
                  "restauración, archivos protegidos de Windows y almacenamiento reservado.",
                  "revisar", "config",
                  {item("Protección del sistema", ilegible,
                        "Desde \"Protección del sistema\" puedes reducir el espacio de restauración o borrar los "
                        "puntos viejos")});
      }
    }
  }

  escaneo::trazar("papelera...");
  // Added up over all analysed drives, since a single finding speaks for every bin. With the
  // option off both stay at 0.
  std::uint64_t bytes = 0, cuenta = 0;
  if (o.papelera)
    for (const auto& u : unidades) {
      const auto [b, n] = recycle_bin_size(u);
      bytes += b;
      cuenta += n;
    }
  escaneo::trazar("papelera lista");
  if (bytes >= UMBRAL_PAPELERA) {
    // Reads, for example, "12 elementos en C:, D:". Every analysed drive is named, including those
    // whose bin is empty.
    std::string nota = std::to_string(cuenta) + " elementos";
    for (std::size_t i = 0; i < unidades.size(); ++i) nota += (i == 0 ? " en " : ", ") + unidades[i];
    auto i = item("Papelera de reciclaje", bytes, nota);
    // The item's path is only a label, so the drives it refers to travel in this field.
    i.unidades = unidades;
    agregar(t, "papelera", "Papelera de reciclaje",
            "Lo que mandas a la papelera sigue ocupando espacio hasta que la vacías. Vaciarla no se puede deshacer.",
            "revisar", "vaciar", {std::move(i)});
  }

  // Archiving moves a folder to another disk, so at least two fixed or removable ones must be
  // present for the proposal to make sense.
  if (!e.discos.empty() && o.carpetas_frias &&
      std::count_if(e.discos.begin(), e.discos.end(),
                    [](const plataforma::Disco& d) { return d.clase == "fijo" || d.clase == "extraible"; }) >= 2)
    carpetas_frias(e, t, pasos);
}

}  // namespace hallazgos
