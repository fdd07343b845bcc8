/*
 * Answers the archive screen's requests from the records in the data folder and puts an archived
 * folder back. The listing and the search read those records afresh on each call and turn them
 * into JSON. The put-back runs in a fixed order: refusals, the exclusive permit, the record looked
 * up by id, the restore, the history change, then the leftover record writes. It ends with a new
 * listing, so the caller gets the state after the change.
 */
#include "comandos/archivo.h"

#include "archivo/devolver.h"
#include "archivo/lista.h"
#include "idioma/idioma.h"
#include "lib/ajustes.h"
#include "lib/carpeta_datos.h"
#include "lib/eventos.h"
#include "lib/operaciones.h"
#include "plataforma/campos_json.h"
#include "plataforma/rutas_protegidas.h"

namespace comandos {
namespace {

using Json = nlohmann::ordered_json;

Json to_json(const archivo::ArchivedFolderView& v) {
  using V = archivo::ArchivedFolderView;
  // Keys and member pointers go in pairs, and ordered_json keeps them in this order.
  return plataforma::json_de_campos(v, "id", &V::id, "origen", &V::origen, "destino", &V::destino, "disco", &V::disco,
                                    "fecha", &V::fecha, "bytes", &V::bytes, "archivos", &V::archivos, "dejado",
                                    &V::dejado, "truncado", &V::truncado, "conectado", &V::conectado, "ruta_actual",
                                    &V::ruta_actual);
}

Json listing(Estado& e) {
  Json carpetas = Json::array();
  for (const auto& v : archivo::list_archived_folders(e.carpeta_datos)) carpetas.push_back(to_json(v));
  Json r;
  r["carpetas"] = std::move(carpetas);
  return r;
}

}  // namespace

Respuesta archivo_lista(Estado& e) { return Respuesta::exito(listing(e)); }

Respuesta archivo_buscar(Estado& e, const std::string& texto) {
  Json r = Json::array();
  for (const auto& h : archivo::search_archived_names(e.carpeta_datos, texto)) {
    Json j;
    j["id"] = h.id;
    j["carpeta"] = h.carpeta;
    j["ruta"] = h.ruta;
    j["nombre"] = h.nombre;
    j["disco"] = h.disco;
    j["conectado"] = h.conectado;
    r.push_back(std::move(j));
  }
  return Respuesta::exito(r);
}

lib::CambioHistorial drop_archived_item(std::string origen, std::string destino) {
  // Both paths are lowercased once, on capture, so letter case cannot keep a history item from
  // matching.
  return [origen = plataforma::to_lower_unicode(origen),
          destino = plataforma::to_lower_unicode(destino)](std::vector<lib::Accion>& lista) {
    for (auto& a : lista) {
      if (a.tipo != "archivar" || a.deshecha) continue;
      lib::take_returned_items(a, [&](const lib::ItemAccion& i) {
        // An item with no destination never matches, and the test before `*i.destino` keeps an
        // empty optional from being read.
        return plataforma::to_lower_unicode(i.ruta) == origen && i.destino &&
               plataforma::to_lower_unicode(*i.destino) == destino;
      });
      if (a.items.empty()) a.deshecha = true;
    }
  };
}

Respuesta archivo_devolver(Estado& e, const std::string& id) {
  // The flag is copied out, so the settings lock is not held during the restore.
  const bool solo_mirar = e.ajustes.lock()->solo_mirar;
  if (solo_mirar || lib::read_policy(lib::program_data_dir()))
    return Respuesta::fallo(idioma::translate_builtin("Estás en modo \"sólo mirar\": Quorvane no hace cambios."));
  auto permiso = lib::begin_exclusive_operation(
      idioma::pick_language_text("Devolver una carpeta archivada", "Putting back an archived folder"));
  if (!permiso) return Respuesta::fallo(permiso.rechazo);

  // The index is read only after the permit is granted, and the record is moved out because the
  // loop's vector is gone afterwards.
  std::optional<archivo::Archivada> registro;
  for (auto& r : archivo::read_archive_index(e.carpeta_datos))
    if (r.id == id) {
      registro = std::move(r);
      break;
    }
  if (!registro) return Respuesta::fallo(idioma::translate_builtin("Esa carpeta ya no está en el archivo."));

  lib::ProgressPacer ritmo;
  // `avance` holds `ritmo` by reference, so `ritmo` must outlive the restore call.
  const mudanza::ProgressSink avance = [&](lib::ActionProgress a) { lib::throttled_action_progress(ritmo, a); };
  archivo::PendingRecordWrites pendientes;
  if (auto fallo =
          archivo::restore_archived_folder(registro->origen, registro->destino, e.carpeta_datos, avance, &pendientes))
    return Respuesta::fallo(std::move(*fallo));
  // Reached only when the restore returned no error text; after a failure the history keeps its
  // items.
  update_action_journal(e, std::nullopt, drop_archived_item(registro->origen, registro->destino));
  archivo::retry_record_writes(e.carpeta_datos, pendientes);
  return Respuesta::exito(listing(e));
}

}  // namespace comandos
