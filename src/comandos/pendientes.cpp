#include "comandos/pendientes.h"

#include <algorithm>
#include <map>

#include "acciones/comprobaciones.h"
#include "archivo/registro.h"
#include "comandos/deshacer.h"
#include "comandos/enlaces.h"
#include "comandos/mudanza.h"
#include "idioma/idioma.h"
#include "lib/operaciones.h"
#include "lib/traza.h"
#include "limpieza/papelera.h"
#include "mudanza/guardas.h"
#include "mudanza/motor.h"
#include "plataforma/rutas_protegidas.h"
#include "plataforma/texto.h"
#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "win/entorno.h"
#include "win/papelera.h"
#include "win/rutas.h"

namespace comandos {
namespace {

std::string with_reason(std::string_view es, std::string_view en, win::CodigoError e) {
  return idioma::fill_text_placeholders(es, en, {{"e", win::format_os_error(e)}});
}

bool gone(const std::string& ruta) {
  auto i = win::GetFileInformation(ruta, false);
  return !i && (i.error() == win::kErrorFileNotFound || i.error() == win::kErrorPathNotFound);
}

bool same_file(const std::string& a, const std::string& b) {
  auto x = win::GetFileInformation(a, false);
  auto y = win::GetFileInformation(b, false);
  return x && y && x->serie_volumen == y->serie_volumen && x->id_archivo == y->id_archivo;
}

// The leftover of a run killed between a step's temporary name and its
// rename; removed only when it is the kind of file that step makes there.
void remove_leftover(const std::string& ruta, const std::optional<std::string>& mismo_que) {
  if (gone(ruta)) return;
  if (mismo_que && !same_file(ruta, *mismo_que)) return;
  (void)win::DeleteFileW(ruta);
}

class Papelera {
 public:
  // Listed under the item's path (or the path the bin was handed) since the entry's date.
  bool holds(const lib::Accion& a, const lib::ItemAccion& i, std::optional<std::string>& canonica) {
    if (!entradas_) entradas_ = win::list_trash_entries();
    if (!canonica) canonica = limpieza::canonical_recycle_path(i.ruta);
    const auto desde = static_cast<std::int64_t>(a.fecha) - 2;
    for (const auto& e : *entradas_) {
      if (e.fecha < desde || e.original.empty()) continue;
      if (win::names_equal_ignore_case(e.original, i.ruta) ||
          (canonica && win::names_equal_ignore_case(e.original, *canonica)))
        return true;
    }
    return false;
  }

 private:
  std::optional<std::vector<win::EntradaPapelera>> entradas_;
};

// The archive index, read once: an archive is recorded before any of its
// originals goes.
class Indice {
 public:
  explicit Indice(std::string carpeta_datos) : datos_(std::move(carpeta_datos)) {}
  // Where the folder at `ruta` was archived since the entry's date, or nothing.
  std::optional<std::string> archive_of(const lib::Accion& a, const lib::ItemAccion& i) {
    if (!lista_) lista_ = archivo::read_archive_index(datos_);
    const std::string clave = plataforma::to_lower_unicode(i.ruta);
    for (auto it = lista_->rbegin(); it != lista_->rend(); ++it)
      if (it->fecha + 2 >= a.fecha && plataforma::to_lower_unicode(it->origen) == clave) return it->destino;
    return std::nullopt;
  }

 private:
  std::string datos_;
  std::optional<std::vector<archivo::Archivada>> lista_;
};

// An item of an interrupted action: done or not. Kinds the file system
// cannot tell about count as done, so their undo is still offered.
using Mudanzas = std::map<std::string, MovidaSinTerminar>;

bool was_done(lib::Accion& a, lib::ItemAccion& i, Papelera& papelera, Indice& indice, const Mudanzas& mudanzas) {
  if (a.tipo == "papelera" || a.tipo == "comprimir_video") return papelera.holds(a, i, i.canonica);
  if (a.tipo == "archivar") {
    if (auto d = indice.archive_of(a, i)) {
      i.destino = std::move(*d);
      return true;
    }
    return false;
  }
  if (a.tipo == "borrar" || a.tipo == "vacias") return gone(i.ruta);
  if (a.tipo == "mover") {
    if (!i.destino || gone(*i.destino)) return false;
    if (gone(i.ruta)) return true;
    // Killed after the copy was placed and before the source went: the
    // source is what the user has; the copy goes.
    if (acciones::files_identical(i.ruta, *i.destino)) (void)win::DeleteFileW(*i.destino);
    return false;
  }
  if (a.tipo == "enlace") {
    if (i.destino) remove_leftover(i.ruta + std::string(kSufijoEnlace), i.destino);
    return i.destino && same_file(i.ruta, *i.destino);
  }
  if (a.tipo == "mudanza") {
    // Settled beforehand, outside the journal's lock (a delete phase may be finished).
    auto it = mudanzas.find(i.ruta + '\n' + i.destino.value_or(""));
    if (it == mudanzas.end() || it->second == MovidaSinTerminar::intacta) return false;
    if (it->second == MovidaSinTerminar::interrumpida) a.interrumpida = true;
    return true;
  }
  if (a.tipo == "nube") {
    auto at = win::GetFileAttributesW(i.ruta);
    return at && (*at & win::kFileAttributeUnpinned);
  }
  return true;
}

// An item of an interrupted undo: back in its place or not.
bool is_back(const lib::Accion& a, lib::ItemAccion& i, Papelera& papelera) {
  if (a.tipo == "papelera" || a.tipo == "comprimir_video") return !gone(i.ruta) && !papelera.holds(a, i, i.canonica);
  if (a.tipo == "vacias") return win::is_directory(i.ruta);
  if (a.tipo == "mover") {
    if (!i.destino || gone(i.ruta)) return false;
    if (gone(*i.destino)) return true;
    // Killed after the file was put back and before the moved copy went.
    if (!acciones::files_identical(i.ruta, *i.destino)) return false;
    return win::DeleteFileW(*i.destino) == win::kErrorSuccess;
  }
  if (a.tipo == "enlace") {
    remove_leftover(i.ruta + std::string(kSufijoCopiaEnlace), std::nullopt);
    return i.destino && !gone(i.ruta) && !same_file(i.ruta, *i.destino);
  }
  return false;
}

// An info file a send of ours wrote whose item never went (or a put-back
// moved back before its info file went): ours when an unfinished entry names
// its former path and it dates from that entry on. Any other stays.
struct EnvioSinTerminar {
  std::string ruta;
  std::optional<std::string> canonica;
  std::int64_t desde = 0;
};

void drop_info_without_item(const std::vector<EnvioSinTerminar>& envios) {
  if (envios.empty()) return;
  for (const auto& h : win::list_trash_info_without_item()) {
    for (const auto& e : envios) {
      if (h.fecha < e.desde || !(win::names_equal_ignore_case(h.original, e.ruta) ||
                                 (e.canonica && win::names_equal_ignore_case(h.original, *e.canonica))))
        continue;
      if (auto c = win::remove_trash_info_without_item(h); c != win::kErrorSuccess)
        lib::trace("historial",
                   "un aviso de la papelera sin su elemento no se pudo quitar: " + win::format_os_error(c));
      break;
    }
  }
}

bool owner_runs(std::uint32_t proceso) {
  return proceso != 0 && proceso != win::GetCurrentProcessId() && win::process_is_running(proceso);
}

// The settled form of an unfinished entry; false when nothing of it is left.
bool settle(lib::Accion& a, Papelera& papelera, Indice& indice, const Mudanzas& mudanzas) {
  if (a.en_curso) {
    std::vector<lib::ItemAccion> quedan;
    for (auto& i : a.items) {
      if (!i.pendiente || was_done(a, i, papelera, indice, mudanzas)) {
        i.pendiente = false;
        quedan.push_back(std::move(i));
      }
    }
    a.items = std::move(quedan);
    a.bytes = 0;
    for (const auto& i : a.items) a.bytes += i.bytes;
  } else {
    const lib::Accion antes = a;  // the predicate sees the entry as it was
    lib::take_returned_items(a, [&](lib::ItemAccion& i) { return is_back(antes, i, papelera); });
  }
  const bool deshaciendo = a.deshaciendo;
  a.en_curso = a.deshaciendo = false;
  a.proceso = 0;
  if (deshaciendo) {
    a.deshecha = a.items.empty();
    return true;
  }
  return !a.items.empty();
}

}  // namespace

std::string unwritable_journal_refusal(win::CodigoError e) {
  return with_reason("No se hizo ningún cambio: no se pudo anotar en el historial: {e}",
                     "Nothing was changed: it couldn't be recorded in the history: {e}", e);
}

std::string unrecorded_change_warning(win::CodigoError e) {
  return with_reason("El cambio se hizo, pero no se pudo anotar en el historial: {e}",
                     "The change was made, but it couldn't be recorded in the history: {e}", e);
}

win::Resultado<lib::Accion> begin_action_entry(Estado& estado, lib::Accion intento) {
  auto acciones = estado.acciones.lock();
  return lib::begin_action_entry_in(estado.carpeta_datos, *acciones, estado.siguiente_accion, std::move(intento));
}

lib::Anotacion change_action_entry(Estado& estado, std::uint64_t id, std::uint64_t fecha,
                                   const lib::CambioEntrada& cambio, const lib::CambioHistorial& ademas) {
  auto acciones = estado.acciones.lock();
  return lib::change_action_entry_in(estado.carpeta_datos, *acciones, estado.siguiente_accion, id, fecha, cambio,
                                     ademas);
}

lib::Anotacion finish_action_entry(Estado& estado, const lib::Accion& intento, std::optional<lib::Accion> hecho,
                                   const lib::CambioHistorial& ademas) {
  return change_action_entry(
      estado, intento.id, intento.fecha,
      [&](lib::Accion& a) {
        if (!hecho) return false;
        const auto revision = a.revision;
        a = std::move(*hecho);
        a.id = intento.id;
        a.fecha = intento.fecha;
        a.revision = revision;
        a.en_curso = a.deshaciendo = false;
        a.proceso = 0;
        for (auto& i : a.items) i.pendiente = false;
        return true;
      },
      ademas);
}

std::size_t reconcile_unfinished_entries(Estado& estado) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> claves;
  std::vector<std::pair<std::string, std::string>> movidas;
  std::vector<EnvioSinTerminar> envios;
  {
    auto lista = estado.acciones.lock();
    for (const auto& a : *lista)
      if (lib::is_unfinished(a) && !owner_runs(a.proceso)) {
        claves.emplace_back(a.id, a.fecha);
        if (a.tipo == "papelera" || a.tipo == "comprimir_video")
          for (const auto& i : a.items)
            if (i.pendiente || !a.en_curso)
              envios.push_back({i.ruta, i.canonica, static_cast<std::int64_t>(a.fecha) - 2});
        if (a.tipo == "mudanza" && a.en_curso)
          for (const auto& i : a.items)
            if (i.pendiente && i.destino) movidas.emplace_back(i.ruta, *i.destino);
      }
  }
  for (auto& e : envios)
    if (!e.canonica) e.canonica = limpieza::canonical_recycle_path(e.ruta);
  drop_info_without_item(envios);
  Mudanzas mudanzas;
  for (const auto& [ruta, destino] : movidas)
    mudanzas.emplace(ruta + '\n' + destino, settle_moved_folder(ruta, destino));
  Papelera papelera;
  Indice indice(estado.carpeta_datos);
  std::size_t hechas = 0;
  for (const auto& [id, fecha] : claves) {
    auto r = change_action_entry(estado, id, fecha, [&](lib::Accion& a) {
      // Finished meanwhile by a later revision from the file.
      if (!lib::is_unfinished(a)) return true;
      return settle(a, papelera, indice, mudanzas);
    });
    if (r.error != win::kErrorSuccess)
      lib::trace("historial", "una entrada sin terminar no se pudo anotar: " + win::format_os_error(r.error));
    ++hechas;
  }
  return hechas;
}

std::thread settle_unfinished_entries_in_background(Estado& estado) {
  auto permiso = lib::begin_settling_operation(
      idioma::pick_language_text("Poner al día lo que quedó a medias", "Finishing what was left half-done"));
  estado.asentando.cerrar();
  return std::thread([&estado, guardia = std::move(permiso.guardia)]() mutable {
    if (auto n = reconcile_unfinished_entries(estado))
      lib::trace("inicio", std::to_string(n) + " entradas del historial sin terminar puestas al día");
    if (guardia) guardia->release();
    estado.asentando.abrir();
  });
}

}  // namespace comandos
