#include "comandos/ajustes.h"

#include "idioma/idioma.h"
#include "comandos/escritorio.h"
#include "comandos/estado.h"
#include "win/errores.h"

namespace comandos {

using lib::Ajustes;

namespace {

// Two saves of one process never overlap: they share the temporary name.
std::mutex& cerrojo_guardar() {
  static std::mutex m;
  return m;
}

// The answer says whether the machine policy forces look-only mode, so the
// settings screen shows it from the start; a record sent back with it is read
// without it (unknown keys are skipped).
nlohmann::ordered_json answer_with_policy(const Ajustes& a, bool politica) {
  auto j = lib::settings_to_json(a);
  j["politica_solo_mirar"] = politica;
  return j;
}

// Puts the tray, the task, the right-click entry and the language back as
// `retenido` says, after `hecho` was applied; each failure is left as it is.
void undo_desktop_effects(Escritorio& e, const Ajustes& retenido, const Ajustes& hecho) {
  e.set_language(retenido.idioma);
  if (retenido.bandeja != hecho.bandeja || (retenido.bandeja && retenido.idioma != hecho.idioma))
    e.apply_tray_setting(retenido.bandeja);
  if (retenido.programado != hecho.programado || retenido.hora != hecho.hora) e.set_scheduled_task(retenido);
  if (retenido.clic_derecho != hecho.clic_derecho || (retenido.clic_derecho && retenido.idioma != hecho.idioma))
    e.set_context_menu(retenido.clic_derecho);
}

}  // namespace

comandos::Respuesta obtener_ajustes(Estado& estado, Escritorio& e) {
  Ajustes copia;
  const bool politica = e.politica_activa();
  {
    auto a = estado.ajustes.lock();
    if (politica) a->solo_mirar = true;
    copia = *a;
  }
  return comandos::Respuesta::exito(answer_with_policy(copia, politica));
}

comandos::Respuesta guardar_ajustes(Estado& estado, const nlohmann::json& nuevos, Escritorio& e) {
  std::string razon;
  auto leido = lib::read_settings_value(nuevos, &razon);
  if (!leido) return comandos::Respuesta::fallo("invalid args `nuevos` for command `guardar_ajustes`: " + razon);
  Ajustes nuevo = *leido;
  const bool politica = e.politica_activa();
  if (politica) nuevo.solo_mirar = true;
  if (e.es_portable()) {
    nuevo.programado = "nunca";
    nuevo.clic_derecho = false;
  }
  const Ajustes viejo = estado.ajustes.copy();
  nuevo.ignorar = viejo.ignorar;
  nuevo.limpiar_semanal = viejo.limpiar_semanal;
  nuevo.bandeja_aviso_visto = nuevo.bandeja_aviso_visto || viejo.bandeja_aviso_visto;

  auto idioma_a = [&](const std::string& c) { e.set_language(c); };
  if (viejo.bandeja != nuevo.bandeja) {
    idioma_a(nuevo.idioma);
    e.apply_tray_setting(nuevo.bandeja);
  } else if (viejo.bandeja && nuevo.bandeja && viejo.idioma != nuevo.idioma) {
    idioma_a(nuevo.idioma);
    e.apply_tray_setting(true);
  }
  if (viejo.programado != nuevo.programado || viejo.hora != nuevo.hora) {
    if (auto error = e.set_scheduled_task(nuevo)) return comandos::Respuesta::fallo(*error);
  }
  if (viejo.clic_derecho && !nuevo.clic_derecho)
    if (auto error = e.set_context_menu(false)) return comandos::Respuesta::fallo(*error);
  idioma_a(nuevo.idioma);
  if (!viejo.clic_derecho && nuevo.clic_derecho) {
    if (auto error = e.set_context_menu(true)) {
      idioma_a(viejo.idioma);
      return comandos::Respuesta::fallo(*error);
    }
  } else if (viejo.clic_derecho && nuevo.clic_derecho && viejo.idioma != nuevo.idioma) {
    e.set_context_menu(true);
  }

  // The own-rule lists and the tray notice flag may have changed while the
  // desktop work ran: take them again from the held record, and write and
  // replace under its lock, so no such change is undone.
  std::optional<Ajustes> retenido;
  win::CodigoError escrito = win::kErrorSuccess;
  {
    std::lock_guard g(cerrojo_guardar());
    auto a = estado.ajustes.lock();
    nuevo.ignorar = a->ignorar;
    nuevo.limpiar_semanal = a->limpiar_semanal;
    nuevo.bandeja_aviso_visto = nuevo.bandeja_aviso_visto || a->bandeja_aviso_visto;
    escrito = lib::save_settings_under_policy(estado.carpeta_datos, nuevo, politica);
    if (escrito == win::kErrorSuccess) *a = nuevo;
    else retenido = *a;
  }
  if (retenido) {
    // The file and the held record keep the old settings, so the desktop goes
    // back to them too: a task or entry the held record does not know of would
    // never be removed by a later save. Done outside the settings lock.
    undo_desktop_effects(e, *retenido, nuevo);
    return comandos::Respuesta::fallo(idioma::fill_text_placeholders("No se pudo escribir ajustes.json: {error}",
                                                                     "Couldn't write ajustes.json: {error}",
                                                                     {{"error", win::format_os_error(escrito)}}));
  }
  return comandos::Respuesta::exito(answer_with_policy(nuevo, politica));
}

}  // namespace comandos
