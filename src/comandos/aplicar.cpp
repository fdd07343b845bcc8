/*
 * Carries out one suggestion of the current analysis on the paths the user picked.
 * apply_suggestion takes the exclusive permit, copies the finding and the analysed roots under
 * their locks, and lets those locks go before the slow work. It then settles the destination or
 * tool, turns the paths into item indexes, runs the action and takes the locks again to remove the
 * handled items from the held finding. The functions in `piezas` stand in for the drive list,
 * archive check and video tool when they are set; the runner is passed along as given.
 */
#include "comandos/aplicar.h"

#include <mutex>
#include <set>

#include "comandos/resultados.h"
#include "corrida/registros_json.h"
#include "corrida/ultimo.h"
#include "escaneo/discos.h"
#include "idioma/idioma.h"
#include "lib/eventos.h"
#include "lib/operaciones.h"
#include "mudanza/destino.h"
#include "mudanza/guardas.h"
#include "salud/inventario.h"
#include "plataforma/texto.h"

namespace comandos {
namespace {

std::string texto(std::string_view es) { return idioma::translate_builtin(es); }

std::string_view trim_end(std::string_view t, char c) {
  while (!t.empty() && t.back() == c) t.remove_suffix(1);
  return t;
}

// Kinds whose items are commands, components or bins, not analysed files.
bool is_path_free(const std::string& accion) {
  // apply_suggestion lets items of these kinds through without asking that they lie under an
  // analysed root.
  static const std::set<std::string> libres = {
      "abrir", "vaciar", "config", "sistema", "comando_linux", "copiar_comando", "comando_contenedor"};
  return libres.count(accion) > 0;
}

// Found in the data folder, else fetched once (its events go straight to the window).
HerramientaVideo video_tool(Estado& e) {
  if (auto ruta = limpieza::ffmpeg_exe_path(e.carpeta_datos)) return {std::move(ruta), {}};
  const limpieza::ProgressSink emisor = [](limpieza::ActionProgress p) { lib::emit_action_progress(p); };
  return limpieza::ensure_ffmpeg(e.carpeta_datos, emisor, texto("Bajando ffmpeg (sólo la primera vez)…"),
                                 e.parar_accion);
}

}  // namespace

std::optional<std::string> check_archive_destination(Estado& estado, const std::vector<std::string>& rutas,
                                                     const std::string& destino,
                                                     const std::vector<plataforma::Disco>& unidades) {
  const auto d = mudanza::find_drive_entry(destino, unidades);
  if (!d) return texto("Elige un disco de esta PC como destino.");
  const auto discos = salud::cached_physical_disks(estado.cache_discos);
  // Every path sent counts, also those that choose no item.
  std::vector<mudanza::MoveSource> fuentes;
  for (const auto& r : rutas) {
    const auto suyo = plataforma::disk_of_path(r, unidades);
    // A path on no listed drive is still added, with an empty root, so the destination check sees
    // it too.
    fuentes.push_back({r, suyo ? suyo->raiz : std::string(), mudanza::physical_disk_of_path(discos, r)});
  }
  return mudanza::check_move_destination(*d, mudanza::physical_disk_of_path(discos, d->raiz), fuentes);
}

std::optional<plataforma::Disco> destination_drive(const std::string& destino,
                                                   const std::vector<plataforma::Disco>& unidades) {
  // Trims repeated backslashes, then colons, so "D:\", "D:" and "d" all become "d". An input with
  // nothing else in it becomes empty and chooses no drive.
  const std::string corte = plataforma::to_lower_unicode(trim_end(trim_end(destino, '\\'), ':'));
  if (corte.empty()) return std::nullopt;
  const auto cuenta = [](const plataforma::Disco& d) { return d.clase == "fijo" || d.clase == "extraible"; };
  for (const auto& d : unidades)
    if (cuenta(d) && plataforma::to_lower_unicode(trim_end(d.letra, ':')) == corte) return d;
  // Letters are tried over the whole list before roots. This pass serves a root that is a folder,
  // such as c:\mnt\datos\; a plain "d:" cannot match here, since the colon was cut from the input.
  for (const auto& d : unidades)
    if (cuenta(d) && plataforma::to_lower_unicode(trim_end(d.raiz, '\\')) == corte) return d;
  return std::nullopt;
}

Respuesta apply_suggestion(Estado& estado, const std::string& id, const std::vector<std::string>& rutas,
                           const std::optional<std::string>& destino, std::optional<bool> definitivo,
                           const PiezasAplicar& piezas) {
  // Held for the whole body: every way out releases it.
  auto permiso =
      lib::begin_exclusive_operation(idioma::pick_language_text("Aplicar una sugerencia", "Applying a suggestion"));
  if (!permiso) return Respuesta::fallo(permiso.rechazo);

  if (estado.ajustes.lock()->solo_mirar)
    return Respuesta::fallo(texto("Quorvane está en modo \"sólo mirar\": no hace cambios en el disco."));

  // Works on a copy because the action can take long and the held summary may be replaced
  // meanwhile.
  Hallazgo copia;
  std::vector<std::string> raices;
  {
    // The pair lock keeps the summary and the tree of one analysis; each
    // of their own locks is taken alone.
    std::lock_guard par(estado.cambio_resultado);
    {
      auto resumen = estado.resumen_actual.lock();
      if (!resumen->has_value()) return Respuesta::fallo(texto("No hay un análisis hecho."));
      const Hallazgo* h = nullptr;
      for (const auto& x : (*resumen)->hallazgos)
        if (x.id == id) {
          h = &x;
          break;
        }
      if (!h) return Respuesta::fallo(texto("Esa sugerencia ya no existe."));
      copia = *h;
      // This list belongs to the summary, so the copy must take it along before the lock is
      // released.
      copia.analizadas = (*resumen)->analizadas;
    }
    auto resultado = estado.resultado.lock();
    // With no tree held the roots stay empty, and then only items of the path-free kinds can be
    // chosen.
    if (resultado->has_value())
      for (auto r : (*resultado)->raices)
        if (r < (*resultado)->arbol.size()) raices.push_back(corrida::node_path((*resultado)->arbol, r));
  }

  // The executor gets the drive as the list names it: "d" passes the check
  // and must not then fail every item.
  std::optional<std::string> para_ejecutor = destino;
  if (destino) {
    const auto unidades = piezas.unidades ? piezas.unidades() : escaneo::list_drives();
    const auto d = destination_drive(*destino, unidades);
    if (!d) return Respuesta::fallo(texto("Elige un disco de esta PC como destino."));
    para_ejecutor = d->letra;
  }

  if (copia.accion == "archivar") {
    if (!destino) return Respuesta::fallo(texto("Elige un disco de esta PC como destino."));
    auto rechazo = piezas.revisar_archivo
                       ? piezas.revisar_archivo(rutas, *destino)
                       : check_archive_destination(estado, rutas, *destino,
                                                   piezas.unidades ? piezas.unidades() : escaneo::list_drives());
    if (rechazo) return Respuesta::fallo(std::move(*rechazo));
  }

  if (copia.accion == "comprimir_video") {
    // Cleared before the tool is looked for, because a download watches this flag and an earlier
    // stop would still be set.
    estado.parar_accion = false;
    auto herramienta = piezas.herramienta_video ? piezas.herramienta_video(estado) : video_tool(estado);
    if (!herramienta.ruta) return Respuesta::fallo(std::move(herramienta.error));
    // For video the executor's destination argument carries the path of the tool, replacing any
    // drive set above.
    para_ejecutor = std::move(herramienta.ruta);
  }

  const bool libre = is_path_free(copia.accion);
  std::set<std::string> pedidas;
  // Paths are compared in lower case, so a difference in case between the request and the finding
  // does not lose an item.
  for (const auto& r : rutas) pedidas.insert(plataforma::to_lower_unicode(r));
  std::vector<std::string> claves;
  // Roots lose their last backslash so that the test below can ask for one itself: "c:\" becomes
  // "c:" and still holds "c:\x".
  for (const auto& r : raices) claves.push_back(plataforma::to_lower_unicode(trim_end(r, '\\')));
  std::vector<std::uint64_t> elegidos;
  // The executor receives indexes into the finding, not the paths sent, so a path that is not one
  // of its items selects nothing.
  for (std::size_t i = 0; i < copia.items.size() && !pedidas.empty(); ++i) {
    const std::string r = plataforma::to_lower_unicode(copia.items[i].ruta);
    if (!pedidas.count(r)) continue;
    const bool dentro = libre || std::any_of(claves.begin(), claves.end(), [&](const std::string& c) {
                          // The character after the root must be a backslash: under c:\datos,
                          // c:\datos\a is inside but c:\datos2\a is not.
                          return r == c || (r.size() > c.size() && r.starts_with(c) && r[c.size()] == '\\');
                        });
    if (dentro) elegidos.push_back(i);
  }

  auto resultado = run_actions_and_record(estado, copia, elegidos, para_ejecutor, definitivo, piezas.corredor);
  if (resultado.rechazo) return Respuesta::fallo(std::move(*resultado.rechazo));

  nlohmann::ordered_json hallazgo = nullptr;
  {
    // The locks were free during the action, so the finding is searched again by its id. If it is
    // gone, the answer carries a null finding.
    std::lock_guard par(estado.cambio_resultado);
    auto resumen = estado.resumen_actual.lock();
    if (resumen->has_value())
      for (auto& h : (*resumen)->hallazgos) {
        if (h.id != id) continue;
        // Emptying has no list of paths to take away, so one or more done clears the whole
        // finding; with none done, the branch below decides.
        if (h.accion == "vaciar" && resultado.hechos != 0) {
          h.items.clear();
        } else if (resultado.accion) {
          std::set<std::string> hechas;
          for (const auto& i : resultado.accion->items) hechas.insert(i.ruta);
          // Remembers, by path in lower case, which suggestion, action and analysis date handled
          // each item.
          auto aplicados = estado.aplicados.lock();
          for (const auto& r : hechas)
            (*aplicados)[plataforma::to_lower_unicode(r)] = {h.titulo, resultado.accion->id, (*resumen)->fecha};
          // Compares the spelling as recorded, unlike the map above, and items outside the
          // recorded action stay in the finding.
          std::erase_if(h.items, [&](const Item& i) { return hechas.count(i.ruta) > 0; });
        }
        // Recounted from what is left, so a partly applied finding shows just the remaining size.
        h.bytes = 0;
        h.local = 0;
        for (const auto& i : h.items) {
          h.bytes += i.bytes;
          h.local += i.local;
        }
        hallazgo = corrida::serialize_finding(h);
        break;
      }
  }

  nlohmann::ordered_json r;
  r["resultado"] = outcome_to_json(resultado);
  r["hallazgo"] = std::move(hallazgo);
  return Respuesta::exito(std::move(r));
}

}  // namespace comandos
