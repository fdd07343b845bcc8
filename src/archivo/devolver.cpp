#include "archivo/devolver.h"

#include <atomic>
#include <set>
#include <variant>

#include "archivo/lista.h"
#include "escaneo/discos.h"
#include "idioma/idioma.h"
#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "lib/traza.h"
#include "mudanza/guardas.h"
#include "mudanza/notas.h"
#include "plataforma/disco.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "win/errores.h"
#include "win/proceso.h"
#include "win/ruta_windows.h"

namespace archivo {
namespace {

constexpr std::size_t kNotaMaxima = 16384;

std::string texto(std::string_view es) { return idioma::translate_builtin(es); }
std::string con_ruta(std::string_view es, std::string_view en, std::string_view ruta) {
  return idioma::fill_text_placeholders(es, en, {{"ruta", std::string(ruta)}});
}

std::string lower(std::string_view t) { return plataforma::to_lower_unicode(t); }

bool is_folder(const std::string& ruta) {
  auto i = win::GetFileInformation(ruta, true);
  return i && (i->atributos & win::kFileAttributeDirectory);
}

std::string without_trailing_separators(std::string t) {
  return std::string(win::trim_trailing_separators_keep_root(t));
}

using win::parent_of;

std::string last_component(std::string_view ruta) {
  ruta = win::trim_trailing_separators(ruta);
  const auto barra = ruta.find_last_of("\\/");
  return std::string(barra == std::string_view::npos ? ruta : ruta.substr(barra + 1));
}

// At most `limite` bytes of a plain file reached beneath its drive.
std::optional<std::string> read_prefix(const win::ItemAbierto& item, std::size_t limite) {
  auto f = item.open_for_reading();
  if (!f) return std::nullopt;
  std::string datos(limite, '\0');
  std::size_t hay = 0;
  while (hay < limite) {
    auto n = f->ReadFile(datos.data() + hay, limite - hay);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    hay += *n;
  }
  datos.resize(hay);
  return datos;
}

bool names_line(std::string_view t, std::string_view buscada) {
  std::size_t i = 0;
  while (i <= t.size()) {
    std::size_t f = t.find('\n', i);
    if (f == std::string_view::npos) f = t.size();
    std::string_view linea = t.substr(i, f - i);
    const auto blanco = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!linea.empty() && blanco(linea.front())) linea.remove_prefix(1);
    while (!linea.empty() && blanco(linea.back())) linea.remove_suffix(1);
    if (linea == buscada) return true;
    i = f + 1;
  }
  return false;
}

void write_or_keep(const std::string& ruta, const std::vector<Archivada>& lista, bool solo_propietario,
                   std::optional<std::vector<Archivada>>* indice_pendiente,
                   std::optional<std::pair<std::string, std::vector<Archivada>>>* catalogo_pendiente) {
  if (!write_archive_record(ruta, lista, solo_propietario)) return;
  if (indice_pendiente) *indice_pendiente = lista;
  if (catalogo_pendiente) *catalogo_pendiente = std::make_pair(ruta, lista);
}

// A put-back stopped while it deleted the archived files: every file still in
// the archive is at the old place with its size and time, so the engine
// resuming there copies nothing and only finishes the deleting.
bool holds_finished_copy_of(const std::string& viejo, const std::string& lugar) {
  return mudanza::holds_every_file_of(mudanza::list_tree_files(viejo), mudanza::list_tree_files(lugar));
}

}  // namespace

void remove_archive_notes(std::string_view origen, std::string_view lugar) {
  const auto padre = parent_of(origen);
  const std::string nombre = last_component(origen);
  if (!padre || nombre.empty()) return;
  auto carpeta = win::open_folder_beneath(*padre);
  if (!carpeta) return;
  auto entradas = carpeta->list();
  if (!entradas) return;
  const std::string empieza = nombre + " (";
  for (const auto& e : *entradas) {
    if (e.enlace || e.clase != win::Clase::archivo || !e.nombre.starts_with(empieza) || !e.nombre.ends_with(").txt") ||
        e.nombre.size() < empieza.size() + 5)
      continue;
    win::Visto v;
    v.clase = win::Clase::archivo;
    auto item = carpeta->item(e.nombre, v);
    if (!item || item->tam() >= kNotaMaxima) continue;
    // Read no further than a note can be: a file grown since is left alone.
    const auto t = read_prefix(*item, kNotaMaxima);
    if (!t || t->size() >= kNotaMaxima || win::utf8_lossy(*t) != *t || !names_line(*t, lugar)) continue;
    item->remove();
  }
}

namespace {

// Where the archive lies now: as given, or where its drive now is.
std::string where_the_archive_lies(const std::string& destino, const std::vector<plataforma::Disco>& discos,
                                   const std::vector<Archivada>& indice) {
  if (is_folder(destino)) return destino;
  for (const auto& r : indice) {
    if (lower(r.destino) != lower(destino)) continue;
    const auto donde = locate_archived_folders({r}, discos);
    if (auto it = donde.find(r.id); it != donde.end()) return it->second;
    break;
  }
  return destino;
}

// The local drive whose archive folder holds `lugar` strictly inside it.
const plataforma::Disco* archive_drive_of(std::string_view lugar, const std::vector<plataforma::Disco>& discos) {
  for (const auto& d : discos)
    if ((d.clase == "fijo" || d.clase == "extraible") && is_strictly_inside_archive_folder(lugar, d)) return &d;
  return nullptr;
}

struct OldPlace {
  bool retomar = false;                       // a half-done copy of this archive is there
  std::optional<std::string> acceso_quitado;  // the removed junction's target
};

// The old place: nothing, the archive's own junction (taken out), an empty
// folder or a half-done copy of this archive. Anything else is refused.
std::variant<OldPlace, std::string> clear_old_place(const std::string& origen, const std::string& lugar,
                                                    const std::string& lugar_limpio, const std::string& destino) {
  OldPlace s;
  auto antes = win::GetFileInformation(origen, false);
  if (!antes) return s;
  if (is_link(*antes)) {
    auto objetivo = win::read_link_target(origen);
    if (!objetivo)
      return con_ruta("En {ruta} hay un acceso a otra carpeta: no se toca.",
                      "There's a shortcut to another folder at {ruta}: it's left alone.", origen);
    const std::string o = without_trailing_separators(mudanza::strip_verbatim_prefix(*objetivo));
    const auto es_del_archivo = [&](const std::string& a) {
      return mudanza::path_key(o) == mudanza::path_key(a) || plataforma::path_is_within(o, a);
    };
    if (!es_del_archivo(lugar_limpio) && !es_del_archivo(destino))
      return con_ruta("En {ruta} hay un acceso a otra carpeta: no se toca.",
                      "There's a shortcut to another folder at {ruta}: it's left alone.", origen);
    if (auto e = win::RemoveDirectoryW(origen); e != win::kErrorSuccess) {
      if (auto e2 = mudanza::remove_file_after_error(origen, e); e2 != win::kErrorSuccess)
        return win::format_os_error(e2);
    }
    s.acceso_quitado = o;
  } else if (antes->atributos & win::kFileAttributeDirectory) {
    auto carpeta = win::open_folder_beneath(origen);
    auto vacia = carpeta ? carpeta->is_empty() : win::Resultado<bool>::fallo(carpeta.error());
    s.retomar =
        mudanza::is_partial_copy_of(origen, lugar_limpio) || mudanza::is_torn_partial_copy_of(origen, lugar_limpio);
    if (!s.retomar && !(vacia && *vacia)) s.retomar = holds_finished_copy_of(origen, lugar);
    if (!s.retomar && !(vacia && *vacia))
      return con_ruta("En {ruta} ya hay una carpeta con archivos: muévela o cámbiale el nombre y vuelve a intentar.",
                      "There's already a folder with files at {ruta}: move or rename it and try again.", origen);
  } else {
    return con_ruta("En {ruta} hay un archivo con ese nombre: no se pisa.",
                    "There's a file with that name at {ruta}: it won't be overwritten.", origen);
  }
  return s;
}

// The folders the archive left empty, up to its drive's archive folder.
void remove_emptied_archive_folders(const std::string& lugar_limpio, const plataforma::Disco& archivo_disco) {
  for (auto p = parent_of(lugar_limpio); p && is_strictly_inside_archive_folder(*p, archivo_disco); p = parent_of(*p)) {
    auto v = win::GetFileInformation(*p, false);
    if (!v || is_link(*v) || mudanza::remove_emptied_folder(*p) != win::kErrorSuccess) break;
  }
}

// The records of this archive out of the index and the drive's catalogue.
// A file that cannot be read now is never rewritten.
void drop_archive_records(std::string_view carpeta_datos, const std::string& origen, const std::string& destino,
                          const std::string& lugar_limpio, const plataforma::Disco& archivo_disco,
                          PendingRecordWrites& pend) {
  std::set<std::string> quitados;
  const std::string ruta_indice = index_path(carpeta_datos);
  if (auto actual = read_archive_file(ruta_indice); actual.estado == Lectura::leida) {
    std::vector<Archivada> quedan;
    for (auto& r : actual.lista) {
      if (lower(r.origen) == lower(origen) &&
          (lower(r.destino) == lower(destino) || lower(r.destino) == lower(lugar_limpio)))
        quitados.insert(r.id);
      else quedan.push_back(std::move(r));
    }
    write_or_keep(ruta_indice, quedan, true, &pend.indice, nullptr);
  }
  const std::string carpeta = mudanza::join_relative(archivo_disco.raiz, mudanza::kCarpetaArchivo);
  if (!win::open_folder_beneath(carpeta)) return;
  const std::string ruta_catalogo = lib::join_path(carpeta, kCatalogo);
  if (auto actual = read_archive_file(ruta_catalogo); actual.estado == Lectura::leida) {
    std::vector<Archivada> quedan;
    for (auto& r : actual.lista)
      if (!quitados.count(r.id)) quedan.push_back(std::move(r));
    write_or_keep(ruta_catalogo, quedan, false, nullptr, &pend.catalogo);
  }
}

}  // namespace

std::optional<std::string> restore_archived_folder(std::string_view origen_dado, std::string_view destino_dado,
                                                   std::string_view carpeta_datos, const mudanza::ProgressSink& avance,
                                                   PendingRecordWrites* pendientes) {
  const std::string origen(origen_dado), destino(destino_dado);
  const auto discos = escaneo::list_drives();
  const std::string lugar = where_the_archive_lies(destino, discos, read_archive_index(carpeta_datos));
  const std::string lugar_limpio = mudanza::strip_verbatim_prefix(lugar);

  // Strictly inside a local drive's archive folder, a plain folder.
  const plataforma::Disco* archivo_disco = archive_drive_of(lugar_limpio, discos);
  if (!archivo_disco) return texto("Ese disco no está conectado.");
  auto visto = win::GetFileInformation(lugar, false);
  if (!visto || !(visto->atributos & win::kFileAttributeDirectory) || is_link(*visto))
    return texto("Ese disco no está conectado.");

  // The old place is a plain absolute path outside the system's folders.
  if (!is_plain_absolute(origen) || plataforma::is_protected_system_path(origen))
    return texto("Ahí no se puede devolver.");

  // The source drive before the old place: a junction taken out below must not leave the old place bare
  // for a drive that is not even there.
  const auto origen_disco = plataforma::disk_of_path(origen, discos);
  if (!origen_disco) return texto("El disco de origen no está conectado.");

  auto despejado = clear_old_place(origen, lugar, lugar_limpio, destino);
  if (auto* rechazo = std::get_if<std::string>(&despejado)) return std::move(*rechazo);
  const OldPlace& antes = std::get<OldPlace>(despejado);
  const std::optional<std::string>& acceso_quitado = antes.acceso_quitado;

  // Back through the engine, where nothing can stop it.
  auto movido = mudanza::move_folder_tree_unstopped(
      {.origen = lugar, .destino = origen, .disco = origen_disco->raiz, .retomar = antes.retomar, .mover = true},
      avance);
  if (auto* rechazo = std::get_if<std::string>(&movido)) {
    // The engine refuses before it copies: the junction goes back in place.
    if (acceso_quitado && !mudanza::make_junction(origen, *acceso_quitado))
      return *rechazo + " " +
             con_ruta("El acceso de {ruta} se volvió a crear.", "The shortcut at {ruta} was made again.", origen);
    return std::move(*rechazo);
  }
  const auto& o = std::get<mudanza::MoveOutcome>(movido);
  // Archived files left (their names did not reach the disk, or they could
  // not be deleted) keep the records too: the next try finishes from here.
  if (!o.moved_whole()) {
    // Not finished: the old place gets its access back. What the engine
    // made there is a partial copy with its marker (nothing was deleted from
    // the archive): it goes first.
    if (acceso_quitado && mudanza::is_partial_copy_of(origen, lugar_limpio)) {
      win::remove_directory_all(origen);
      (void)mudanza::make_junction(origen, *acceso_quitado);
    }
    return idioma::fill_text_placeholders(
        "{n} archivos no se pudieron devolver: lo archivado sigue entero en el otro disco. Vuelve a intentar.",
        "{n} files couldn't be put back: the archive is still complete on the other drive. Try again.",
        {{"n", std::to_string(o.fallidos.empty() ? o.sin_borrar.size() : o.fallidos.size())}});
  }

  remove_archive_notes(origen, lugar_limpio);
  remove_archive_notes(origen, destino);
  remove_emptied_archive_folders(lugar_limpio, *archivo_disco);

  PendingRecordWrites propios;
  drop_archive_records(carpeta_datos, origen, destino, lugar_limpio, *archivo_disco,
                       pendientes ? *pendientes : propios);
  if (!pendientes) retry_record_writes(carpeta_datos, propios);
  return std::nullopt;
}

void retry_record_writes(std::string_view carpeta_datos, const PendingRecordWrites& p) {
  if (p.indice)
    if (auto e = write_archive_index(carpeta_datos, *p.indice))
      lib::trace("archivo", "archivo.json no se pudo reescribir tras devolver: " + *e);
  if (p.catalogo)
    if (auto e = write_archive_record(p.catalogo->first, p.catalogo->second, false))
      lib::trace("archivo", p.catalogo->first + " no se pudo reescribir tras devolver: " + *e);
}

}  // namespace archivo
