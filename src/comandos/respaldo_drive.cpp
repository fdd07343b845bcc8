/*
 * Measures the folders Google Drive backs up, moves one to another drive, links its old place to
 * the new one and discards a partial copy. Callers that ask for the measure together share one run
 * through a future guarded by `g_mutex`. A move that ends whole leaves its pair in
 * `ultimo_movimiento`, and the link step accepts that pair or else proof found on the disk. The
 * commands that change files refuse in look-only mode; the move and the discard also hold the
 * exclusive operation while they work.
 */
#include "comandos/respaldo_drive.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>

#include "escaneo/discos.h"
#include "idioma/idioma.h"
#include "lib/eventos.h"
#include "lib/operaciones.h"
#include "limpieza/papelera.h"
#include "mudanza/guardas.h"
#include "mudanza/motor.h"
#include "mudanza/notas.h"
#include "plataforma/campos_json.h"
#include "respaldo_drive/contenido.h"
#include "respaldo_drive/mover.h"
#include "respaldo_drive/raices.h"
#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "win/errores.h"
#include "plataforma/texto.h"

namespace comandos {
namespace {

std::mutex g_mutex;
// Set only while a measure is running and guarded by `g_mutex`; null tells the next caller to
// start one.
std::shared_ptr<std::shared_future<nlohmann::ordered_json>> g_en_curso;
// Raised under the mutex but lowered and read without it, so it has to be atomic.
std::atomic<int> g_compartiendo{0};

using Json = nlohmann::ordered_json;

std::string texto(std::string_view es) { return idioma::translate_builtin(es); }
const char* const kSoloMirar = "Estás en modo \"sólo mirar\": Quorvane no hace cambios.";

Json to_json(const mudanza::MoveOutcome& o) {
  using M = mudanza::MoveOutcome;
  return plataforma::json_de_campos(o, "destino", &M::destino, "archivos", &M::archivos, "bytes", &M::bytes, "fallidos",
                                    &M::fallidos, "sin_borrar", &M::sin_borrar, "cancelado", &M::cancelado, "pausado",
                                    &M::pausado, "en_la_nube", &M::en_la_nube);
}

}  // namespace

// The first caller measures with the mutex released, so others can find the future and wait on it.
// Each caller, the measuring one included, takes its answer from that shared future.
nlohmann::ordered_json share_running_measure(const std::function<nlohmann::ordered_json()>& medir) {
  std::promise<nlohmann::ordered_json> promesa;
  std::shared_future<nlohmann::ordered_json> futuro;
  bool mia = false;
  {
    std::lock_guard g(g_mutex);
    if (g_en_curso) {
      futuro = *g_en_curso;
      ++g_compartiendo;
    } else {
      futuro = promesa.get_future().share();
      g_en_curso = std::make_shared<std::shared_future<nlohmann::ordered_json>>(futuro);
      mia = true;
    }
  }
  if (mia) {
    // A failure is stored in the future, so the waiting callers receive it too and the slot below
    // is still cleared. Letting it escape here would leave a finished measure in place for later
    // callers.
    try {
      promesa.set_value(medir());
    } catch (...) {
      promesa.set_exception(std::current_exception());
    }
    // Cleared only after the result is stored. A caller arriving in between gets that fresh result
    // at once, and one arriving later starts a new measure.
    std::lock_guard g(g_mutex);
    g_en_curso.reset();
  }
  // Lowers the count in a destructor because `get` may rethrow the measure's exception. The
  // measuring caller was never counted, so it takes nothing off.
  struct Fuera {
    bool mia;
    ~Fuera() {
      if (!mia) --g_compartiendo;
    }
  } fuera{mia};
  return futuro.get();
}

int callers_sharing_for_test() { return g_compartiendo.load(); }

Respuesta respaldos_google_drive(Estado&) {
  return Respuesta::exito(share_running_measure([] {
    return respaldo_drive::to_json(
        respaldo_drive::measure_backed_up_folders(respaldo_drive::read_google_drive_roots()));
  }));
}

// Reads only: it reports where the move would go and, when a partial copy is already there, how
// much that copy holds. Without one both totals stay 0.
Respuesta plan_mover(const std::string& origen, const std::string& destino) {
  const auto carpeta = respaldo_drive::is_movable_backed_up_folder(origen);
  if (!carpeta.rechazo.empty()) return Respuesta::fallo(carpeta.rechazo);
  const auto letra = respaldo_drive::destination_drive_letter(destino);
  if (!letra) return Respuesta::fallo(respaldo_drive::destination_drive_refusal());
  const auto plan = respaldo_drive::plan_drive_move_destination(carpeta.ruta, *letra);
  if (!plan) return Respuesta::fallo(respaldo_drive::no_free_name_refusal(*letra));
  std::uint64_t bytes = 0, archivos = 0;
  if (plan->a_medias)
    for (const auto& f : mudanza::list_tree_files(plan->destino).archivos) {
      // The marker is compared by its last path component and left out, since it belongs to the
      // move and not to the user's files.
      const auto barra = f.ruta.find_last_of('\\');
      if ((barra == std::string::npos ? f.ruta : f.ruta.substr(barra + 1)) == mudanza::kMarcador) continue;
      bytes += f.tam;
      ++archivos;
    }
  Json r;
  r["destino"] = plan->destino;
  r["a_medias"] = plan->a_medias;
  r["bytes_copiados"] = bytes;
  r["archivos_copiados"] = archivos;
  return Respuesta::exito(r);
}

Respuesta mover_carpeta_respaldo(Estado& e, const std::string& origen, const std::string& destino) {
  if (e.ajustes.lock()->solo_mirar) return Respuesta::fallo(texto(kSoloMirar));
  auto permiso = lib::begin_exclusive_operation(
      idioma::fill_text_placeholders("Mover \"{nombre}\" a otro disco", "Moving \"{nombre}\" to another drive",
                                     {{"nombre", respaldo_drive::last_path_name(origen)}}));
  if (!permiso) return Respuesta::fallo(permiso.rechazo);
  // Reset only once the exclusive operation is held. Doing it earlier could wipe out a stop or
  // pause meant for an operation still running.
  e.parar_accion = false;
  e.pausa_mover = false;
  lib::ProgressPacer ritmo;

  // The same checks as in `plan_mover`, made again because the folder and the drives may have
  // changed since the plan was shown.
  const auto carpeta = respaldo_drive::is_movable_backed_up_folder(origen);
  if (!carpeta.rechazo.empty()) return Respuesta::fallo(carpeta.rechazo);
  const auto letra = respaldo_drive::destination_drive_letter(destino);
  if (!letra) return Respuesta::fallo(respaldo_drive::destination_drive_refusal());
  std::optional<plataforma::Disco> disco;
  for (const auto& d : escaneo::list_drives()) {
    // Drive names are reduced to one letter and compared without case, so `D:` matches a requested
    // `d`.
    std::string l = d.letra;
    while (!l.empty() && l.back() == ':') l.pop_back();
    if (l.size() == 1 && plataforma::ascii_lower(l[0]) == plataforma::ascii_lower((*letra)[0])) {
      disco = d;
      break;
    }
  }
  if (!disco) return Respuesta::fallo(texto("Ese disco no está conectado."));
  if (disco->clase == "red" || disco->clase == "nube")
    return Respuesta::fallo(texto("Elige un disco de esta PC (no uno en la nube ni de red)."));
  if (respaldo_drive::backup_covers_drive(*letra))
    return Respuesta::fallo("Google Drive también respalda el disco " + *letra +
                            ": moverla ahí no libera espacio en la cuenta. Elige otro disco.");
  const auto plan = respaldo_drive::plan_drive_move_destination(carpeta.ruta, *letra);
  if (!plan) return Respuesta::fallo(respaldo_drive::no_free_name_refusal(*letra));

  mudanza::MoveRequest pedido;
  pedido.origen = carpeta.ruta;
  pedido.destino = plan->destino;
  pedido.disco = *letra + ":\\";
  // A copy known only by its contents is checked file by file, not resumed.
  pedido.retomar = plan->a_medias && !plan->terminada;
  // A rename is asked for only when both ends share a drive letter, as from `D:\Fotos` to `D`. An
  // empty path gives a null character, which equals no letter.
  const char primera = carpeta.ruta.empty() ? '\0' : carpeta.ruta[0];
  pedido.renombrar = plataforma::ascii_lower(primera) == plataforma::ascii_lower((*letra)[0]);
  pedido.mover = true;
  pedido.revisar_nube = false;
  pedido.conservar_raiz = false;
  auto r = mudanza::move_folder_tree(
      pedido, e.parar_accion, e.pausa_mover, [&](lib::ActionProgress a) { lib::throttled_action_progress(ritmo, a); },
      [](lib::MoveDetail d) { lib::emit_move_detail(d); });
  if (auto* rechazo = std::get_if<std::string>(&r)) return Respuesta::fallo(std::move(*rechazo));
  const auto& o = std::get<mudanza::MoveOutcome>(r);
  // Only a move that was neither cancelled nor paused and had no failed files may be linked
  // afterwards. `origen` is stored as the caller gave it because `enlazar_origen` compares the
  // texts exactly.
  if (!o.cancelado && !o.pausado && o.fallidos.empty()) e.ultimo_movimiento.set(std::make_pair(origen, o.destino));
  return Respuesta::exito(to_json(o));
}

namespace {

// After a restart (the move's process died before the link was asked): the
// moved folder still proves the pair when it is named as given, carries the
// old folder's name (or that name numbered) in "Quorvane - movido", has no
// marker (its copy ended), and nothing but an empty folder is left at the
// old place.
bool still_a_moved_pair(const std::string& origen, const std::string& destino) {
  if (!respaldo_drive::is_moved_folder_path(destino) || !win::is_directory(destino)) return false;
  // Both texts as the move gave them: the folder's own spelling.
  const auto final = win::final_path_name(destino);
  if (!final || mudanza::strip_verbatim_prefix(*final) != destino) return false;
  // The marker still being there means the copy didn't finish, so the pair is refused.
  if (win::GetFileInformation(mudanza::join_relative(destino, mudanza::kMarcador), false)) return false;
  const std::string nombre = respaldo_drive::last_path_name(origen);
  const std::string movida = respaldo_drive::last_path_name(destino);
  // With an empty name the numbered form below would accept a folder called just ` (2)`.
  if (nombre.empty()) return false;
  if (movida != nombre) {
    if (!movida.starts_with(nombre + " (") || !movida.ends_with(")")) return false;
    // For `Fotos` and `Fotos (2)` this takes 9 - 5 - 3 = 1 character from index 7, the `2`. The
    // two tests above guarantee at least three characters after the name, so the length can't
    // wrap; `Fotos ()` gives an empty number and is refused.
    const std::string n = movida.substr(nombre.size() + 2, movida.size() - nombre.size() - 3);
    if (n.empty() || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  }
  auto antes = win::GetFileInformation(origen, false);
  // An old place that is gone is fine. Any other error means it can't be shown to be empty, so the
  // pair is refused.
  if (!antes) return antes.error() == win::kErrorFileNotFound || antes.error() == win::kErrorPathNotFound;
  if (!(antes->atributos & win::kFileAttributeDirectory) || (antes->atributos & win::kFileAttributeReparsePoint))
    return false;
  // Anything unreadable counts as something left behind, since it might be a file that wasn't
  // moved.
  const auto quedan = mudanza::list_tree_files(origen);
  return quedan.ilegibles.empty() && quedan.archivos.empty() && quedan.enlaces.empty();
}

}  // namespace

Respuesta enlazar_origen(Estado& e, const std::string& origen, const std::string& destino) {
  if (e.ajustes.lock()->solo_mirar) return Respuesta::fallo(texto(kSoloMirar));
  const auto par = e.ultimo_movimiento.copy();
  // The remembered pair is tried first; the slower proof on the disk runs only when it is absent
  // or differs in either text.
  if ((!par || par->first != origen || par->second != destino) && !still_a_moved_pair(origen, destino))
    return Respuesta::fallo(texto("Sólo se puede dejar un acceso justo después de mover esa carpeta."));
  if (auto fallo = respaldo_drive::link_old_place(origen, destino)) return Respuesta::fallo(std::move(*fallo));
  return Respuesta::exito();
}

Respuesta descartar_copia(Estado& e, const std::string& destino) {
  if (e.ajustes.lock()->solo_mirar) return Respuesta::fallo(texto(kSoloMirar));
  // Gives a plainer message in the usual case. The permit below is still needed, because another
  // operation could begin between the two calls.
  if (lib::operation_running()) return Respuesta::fallo(texto("Espera a que termine lo que se está haciendo."));
  // Held while it deletes, so no resume starts copying into this very folder.
  auto permiso = lib::begin_exclusive_operation(
      idioma::pick_language_text("Borrar una copia a medias", "Deleting a partial copy"));
  if (!permiso) return Respuesta::fallo(permiso.rechazo);
  // Held before the check and found the same after it, then deleted by its
  // handles: the folders above it are never resolved again.
  const win::Visto carpeta{win::Clase::carpeta, {}};
  auto antes = win::open_item_beneath("", destino, carpeta);
  // Its refusal is returned before any error from opening the folder, so the user gets the more
  // specific reason.
  if (auto rechazo = respaldo_drive::check_discardable_copy(destino)) return Respuesta::fallo(std::move(*rechazo));
  auto despues = win::open_item_beneath("", destino, carpeta);
  win::DWORD error = antes ? win::kErrorSuccess : antes.error();
  // Reported when the folder can't be opened a second time or now has another identity, meaning
  // the one checked may not be the one held.
  if (!error && (!despues || despues->identidad() != antes->identidad())) error = win::kErrorFileInvalid;
  if (!error) {
    std::atomic<std::uint64_t> borrados{0};
    // Stays false, so this deletion can't be stopped halfway by the user.
    const std::atomic<bool> parar{false};
    error = limpieza::delete_reached_for_good(*antes, borrados, parar);
  }
  if (error != win::kErrorSuccess)
    return Respuesta::fallo(idioma::fill_text_placeholders(
        "No se pudo borrar la copia: {e}", "The copy couldn't be deleted: {e}", {{"e", win::format_os_error(error)}}));
  return Respuesta::exito();
}

}  // namespace comandos
