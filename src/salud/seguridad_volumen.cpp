/*
 * Pastes a drive into a PowerShell script, runs it with a time limit and reads the JSON answer
 * into a record. The fields are read independently, so a missing one stays unset without affecting
 * the rest.
 */
#include "salud/seguridad_volumen.h"

#include "plataforma/programas.h"
#include "salud/disco_fisico.h"
#include "salud/numeros.h"
#include "win/guiones.h"
#include "plataforma/texto.h"

namespace salud {

std::string volume_security_script(std::string_view letra) {
  return std::string(win::guiones::kSeguridadAntes) + std::string(letra) + std::string(win::guiones::kSeguridadDespues);
}

VolumeSecurity parse_volume_security(std::string_view salida) {
  VolumeSecurity v;
  const json j = parse_script_json(salida);
  if (!j.is_object()) return v;
  if (j.contains("bl")) v.bl = json_text_field(j, "bl");
  if (auto it = j.find("rt"); it != j.end()) {
    if (it->is_boolean()) {
      v.rt = it->get<bool>();
    } else if (it->is_string()) {
      const std::string& t = it->get_ref<const std::string&>();
      const std::string baja = plataforma::ascii_lower(t);
      if (baja == "true") v.rt = true;
      else if (t == "false") v.rt = false;
    }
  }
  if (auto it = j.find("av"); it != j.end() && !it->is_null()) {
    // A single product may arrive as a bare object instead of a list; wrapping it lets one loop
    // serve both.
    const json lista = it->is_array() ? *it : json::array({*it});
    for (const auto& el : lista) {
      AntivirusProduct p;
      p.n = el.is_object() ? json_text_field(el, "n") : std::string();
      if (p.n.empty()) continue;
      const auto estado = json_unsigned_field(el, "e");
      // Only bit 12 of the state counts: 397568 shifts to 97, which is odd, so 1; 393472 shifts to
      // 96, so 0. A missing state also gives 0.
      p.e = estado ? (*estado >> 12) & 1 : 0;
      v.av.push_back(std::move(p));
    }
  }
  if (auto it = j.find("trim"); it != j.end() && it->is_string()) {
    const TrimState t = parse_trim_state(it->get_ref<const std::string&>());
    // An unknown state leaves trim unset rather than false.
    if (t != TrimState::desconocido) v.trim = t == TrimState::activado;
  }
  return v;
}

namespace {
bool letra_y_dos_puntos(std::string_view l) { return l.size() == 2 && l[0] >= 'A' && l[0] <= 'Z' && l[1] == ':'; }
}  // namespace

std::optional<VolumeSecurity> query_volume_security(std::string_view letra) {
  // Lowercase letters and longer paths are refused too, before a script is built.
  if (!letra_y_dos_puntos(letra)) return std::nullopt;
  const auto salida = plataforma::run_powershell_script(volume_security_script(letra), kVolumeSecurityLimitSeconds);
  if (!salida) return std::nullopt;
  return parse_volume_security(*salida);
}

}  // namespace salud
