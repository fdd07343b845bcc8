#include "archivo/archivar.h"

#include <vector>

#include "archivo/registro.h"
#include "escaneo/discos.h"
#include "idioma/idioma.h"
#include "lib/carpeta_datos.h"
#include "lib/archivo_datos.h"
#include "mudanza/guardas.h"
#include "mudanza/notas.h"
#include "plataforma/disco.h"
#include "plataforma/rutas_protegidas.h"
#include "plataforma/tiempo.h"
#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "win/errores.h"
#include "win/proceso.h"

namespace archivo {
namespace {

std::string texto(std::string_view es) { return idioma::translate_builtin(es); }

bool has_dot_component(const std::vector<std::string>& partes) {
  for (const auto& p : partes)
    if (p == "." || p == "..") return true;
  return false;
}

// Nothing at all at `ruta`, a link included (never followed).
bool nothing_at(const std::string& ruta) {
  auto i = win::GetFileInformation(ruta, false);
  return !i && (i.error() == win::kErrorFileNotFound || i.error() == win::kErrorPathNotFound);
}

}  // namespace

NombresArchivo archive_names(const std::string& origen) {
  NombresArchivo n;
  std::vector<std::string> pila{""};
  while (!pila.empty()) {
    const std::string rel = std::move(pila.back());
    pila.pop_back();
    auto carpeta = win::open_folder_beneath(mudanza::join_relative(origen, rel));
    if (!carpeta) continue;
    auto entradas = carpeta->list();
    if (!entradas) continue;
    for (const auto& e : *entradas) {
      if (e.enlace && win::is_name_surrogate(e.etiqueta)) continue;
      std::string hijo = rel.empty() ? e.nombre : rel + "\\" + e.nombre;
      if (e.clase == win::Clase::carpeta && !e.enlace) {
        pila.push_back(std::move(hijo));
        continue;
      }
      ++n.archivos;
      n.bytes += e.tam;
      if (n.lista.size() < kNombresMaximos) n.lista.push_back(win::utf8_lossy(hijo));
      else n.truncado = true;
    }
  }
  return n;
}

namespace {

// The archive of `registro` joins the index (an earlier one of the same pair
// leaves it) and the drive's catalogue. What could not be recorded, or nothing.
std::optional<std::string> record(std::string_view carpeta_datos, const Archivada& registro) {
  const std::string ruta = index_path(carpeta_datos);
  Registros indice = read_archive_file(ruta);
  std::optional<std::string> error;
  if (indice.estado == Lectura::ilegible) {
    error = win::format_os_error(win::kErrorReadFault);
  } else if (indice.estado == Lectura::danada && !lib::keep_aside(ruta)) {
    // A damaged index that cannot be kept aside is not written over.
    error = win::format_os_error(win::kErrorAccessDenied);
  }
  std::vector<Archivada> lista;
  for (auto& r : indice.lista)
    if (!same_archive_entry(r, registro.origen, registro.destino)) lista.push_back(std::move(r));
  lista.push_back(registro);
  if (!error) {
    error = write_archive_index(carpeta_datos, lista);
    if (error) error = write_archive_index(carpeta_datos, lista);  // once more
  }
  std::optional<std::string> aviso;
  if (error)
    aviso = idioma::fill_text_placeholders("La carpeta se archivó, pero no se pudo anotar en archivo.json: {e}",
                                           "The folder was archived, but it couldn't be recorded in archivo.json: {e}",
                                           {{"e", *error}});
  if (auto c = write_archive_catalog(registro.raiz_disco, lista)) {
    const std::string otro = idioma::fill_text_placeholders(
        "La carpeta se archivó, pero no se pudo anotar en el catálogo de {disco}: {e}",
        "The folder was archived, but it couldn't be recorded in the catalogue of {disco}: {e}",
        {{"disco", registro.disco}, {"e", *c}});
    aviso = aviso ? *aviso + " " + otro : otro;
  }
  return aviso;
}

}  // namespace

std::optional<std::string> archive_path_for(std::string_view origen, std::string_view raiz) {
  const auto partes = mudanza::path_components(origen);
  if (partes.empty() || has_dot_component(partes)) return std::nullopt;
  std::string_view prefijo = partes.front();
  while (!prefijo.empty() && prefijo.back() == ':') prefijo.remove_suffix(1);
  if (prefijo.size() != 1) return std::nullopt;
  std::string r =
      mudanza::join_relative(mudanza::join_relative(raiz, mudanza::kCarpetaArchivo), std::string(1, prefijo.front()));
  bool alguno = false;
  for (std::size_t i = 1; i < partes.size(); ++i) {
    if (partes[i] == "\\") continue;  // the root
    r = mudanza::join_relative(r, partes[i]);
    alguno = true;
  }
  if (!alguno) return std::nullopt;
  return r;
}

std::variant<Archivado, std::string> archive_folder(std::string_view origen_dado, std::string_view destino,
                                                    bool dejar_acceso, std::string_view carpeta_datos,
                                                    const std::atomic<bool>& parar,
                                                    const mudanza::ProgressSink& avance) {
  const std::string dado(origen_dado);
  // The item is still a folder and no link; from here on it is named by its final path.
  auto visto = win::GetFileInformation(dado, false);
  if (!visto) return texto("Esa carpeta ya no existe.");
  if (!(visto->atributos & win::kFileAttributeDirectory) || win::is_link(*visto))
    return texto("Sólo se pueden archivar carpetas.");
  auto final = win::final_path_name(dado);
  if (!final) return win::format_os_error(final.error());
  const std::string origen = mudanza::strip_verbatim_prefix(*final);

  // Never system or user folders, nor one holding them, a program's or the
  // cloud's folder, or one already in an archive.
  if (!mudanza::is_absolute_path(origen) || has_dot_component(mudanza::path_components(origen)) ||
      plataforma::is_protected_system_path(dado) || plataforma::is_protected_system_path(origen))
    return texto("Esa carpeta no se puede archivar: es del sistema o del usuario.");
  for (const auto& f : mudanza::protected_user_folders())
    if (plataforma::path_is_within(f, origen))
      return texto("Esa carpeta tiene adentro carpetas del usuario o de programas: no se archiva entera.");
  if (mudanza::is_program_or_cloud_folder(origen))
    return texto("Esa carpeta es de la nube o de un programa: no se archiva.");
  if (mudanza::is_inside_archive_folder(origen)) return texto("Esa carpeta ya está archivada.");

  // The destination is a connected local drive, other than the folder's own.
  const auto discos = escaneo::list_drives();
  const auto disco = mudanza::find_drive_entry(destino, discos);
  if (!disco) return texto("Ese disco no está conectado.");
  if (disco->clase != "fijo" && disco->clase != "extraible")
    return texto("Elige un disco de esta PC (no uno en la nube ni de red).");
  const auto suyo = plataforma::disk_of_path(origen, discos);
  if (mudanza::path_key(suyo ? suyo->raiz : "") == mudanza::path_key(disco->raiz))
    return texto("Tiene que ser otro disco, no el mismo.");

  // Where it goes: a partial copy of it is resumed; else the first free
  // name. An empty folder (what a run stopped before its marker leaves) is
  // free, and so is an archive of this folder whose originals were still
  // being deleted (recorded with nothing left yet): the next run finishes it.
  const auto base = archive_path_for(origen, disco->raiz);
  if (!base) return texto("Esa carpeta no se puede archivar.");
  std::string archivada = *base;
  const bool retomar =
      mudanza::is_partial_copy_of(archivada, origen) || mudanza::is_torn_partial_copy_of(archivada, origen);
  if (!retomar) {
    const auto indice = read_archive_index(carpeta_datos);
    const auto usable = [&](const std::string& c) {
      if (nothing_at(c)) return true;
      if (auto f = win::open_folder_beneath(c)) {
        if (auto vacia = f->is_empty(); vacia && *vacia) return true;
        for (const auto& r : indice)
          if (r.dejado.empty() && same_archive_entry(r, origen, mudanza::strip_verbatim_prefix(c))) return true;
      }
      return false;
    };
    bool libre = usable(archivada);
    for (int n = 2; n <= 999 && !libre; ++n) {
      archivada = *base + " (" + std::to_string(n) + ")";
      libre = usable(archivada);
    }
    if (!libre) return texto("Esa carpeta no se puede archivar.");
  }

  // The names the archive list searches.
  const NombresArchivo nombres = archive_names(origen);
  Archivada registro;
  registro.origen = origen;
  registro.destino = mudanza::strip_verbatim_prefix(archivada);
  registro.raiz_disco = disco->raiz;
  registro.disco = mudanza::drive_display_name(*disco);
  registro.nombres = pack_archive_names(nombres.lista);
  registro.truncado = nombres.truncado;
  const auto sellar = [&] {
    if (!registro.id.empty()) return;
    registro.fecha = plataforma::unix_now_secs();
    registro.id = new_archive_id(registro.fecha);
  };

  // The move. Before any original goes, the archive is in the records.
  const mudanza::MoveRequest pedido{.origen = origen,
                                    .destino = archivada,
                                    .disco = disco->raiz,
                                    .retomar = retomar,
                                    .mover = true,
                                    .revisar_nube = true};
  const std::atomic<bool> nunca{false};
  const mudanza::DetailSink al_borrar = [&](lib::MoveDetail d) {
    if (d.fase != "borrando") return;
    sellar();
    registro.archivos = nombres.archivos;
    registro.bytes = nombres.bytes;
    record(carpeta_datos, registro);
  };
  auto movido = mudanza::move_folder_tree(pedido, parar, nunca, avance, al_borrar);

  // Cancelled, paused or a file not copied: the originals are all still there.
  if (auto* rechazo = std::get_if<std::string>(&movido)) return std::move(*rechazo);
  const auto& o = std::get<mudanza::MoveOutcome>(movido);
  if (o.cancelado) return texto("Se canceló: la carpeta quedó como estaba.");
  if (!o.every_file_copied())
    return idioma::fill_text_placeholders(
        "{n} archivos no se pudieron copiar (en uso o sin permiso): no se tocó nada. Lo copiado quedó guardado y la "
        "próxima vez sigue desde ahí.",
        "{n} files couldn't be copied (in use or no permission): nothing was touched. What was copied was kept and "
        "next time it continues from there",
        {{"n", std::to_string(o.fallidos.empty() ? 1 : o.fallidos.size())}});

  // What stays in the old place: a junction when asked and possible, else a note.
  if (dejar_acceso && nothing_at(origen) && !mudanza::make_junction(origen, archivada)) {
    registro.dejado = "acceso";
  } else {
    registro.dejado = "nota";
    mudanza::write_archive_note(origen, archivada, *disco, o.archivos, o.bytes);
  }

  // The record, rewritten with what is known now.
  sellar();
  registro.archivos = o.archivos;
  registro.bytes = o.bytes;
  Archivado r;
  r.item.ruta = origen;
  r.item.bytes = o.bytes;
  r.item.destino = registro.destino;
  r.aviso = record(carpeta_datos, registro);
  if (!o.sin_borrar.empty()) {
    const std::string quedaron =
        idioma::fill_text_placeholders("{n} archivos siguen en {origen}: estaban en uso y no se borraron.",
                                       "{n} files are still in {origen}: they were in use and weren't deleted.",
                                       {{"n", std::to_string(o.sin_borrar.size())}, {"origen", origen}});
    r.aviso = r.aviso ? *r.aviso + " " + quedaron : quedaron;
  }
  return r;
}

}  // namespace archivo
