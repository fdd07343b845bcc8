// The reliability-counter script of one disk, answered from what smartctl
// recorded of it (smartctl.json in its pages folder): the members Windows'
// storage reliability counters would give, as texts. "contadores" in the
// folder's errores.json refuses them: 5 (access denied) to a process that is
// not elevated, any other code to every process.
#include <fstream>
#include <iostream>

#include "herramienta.h"
#include "win/discos_fisicos.h"
#include "win/paginas_vivas.h"
#include "win/token.h"
#include "win/guiones.h"

namespace herramientas {

namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

// The disk number of the script, when the text is that script (after the
// runner's preamble, which ends with ';').
std::optional<std::uint32_t> numero_del_guion(std::string_view s) {
  const auto i = s.find(win::guiones::kConfiabilidadAntes);
  if (i == std::string_view::npos || (i > 0 && s[i - 1] != ';')) return std::nullopt;
  std::size_t j = i + win::guiones::kConfiabilidadAntes.size();
  std::uint64_t n = 0;
  const std::size_t digitos = j;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9' && j - digitos < 10) n = n * 10 + std::uint64_t(s[j++] - '0');
  if (j == digitos || n > 0xFFFFFFFFull || s.substr(j) != win::guiones::kConfiabilidadDespues) return std::nullopt;
  return std::uint32_t(n);
}

std::string texto(const json* v) {
  if (!v || v->is_null()) return "";
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_unsigned()) return std::to_string(v->get<std::uint64_t>());
  if (v->is_number_integer()) return std::to_string(v->get<std::int64_t>());
  return "";
}

const json* ruta(const json& doc, std::initializer_list<const char*> claves) {
  const json* v = &doc;
  for (const char* k : claves) {
    if (!v->is_object()) return nullptr;
    auto it = v->find(k);
    if (it == v->end()) return nullptr;
    v = &*it;
  }
  return v;
}

const json* atributo(const json& doc, unsigned id) {
  const json* t = ruta(doc, {"ata_smart_attributes", "table"});
  if (!t || !t->is_array()) return nullptr;
  for (const auto& a : *t)
    if (a.is_object() && a.value("id", 0u) == id) return ruta(a, {"raw", "value"});
  return nullptr;
}

ojson respuesta(std::uint32_t numero) {
  ojson r;
  const auto disco = win::find_physical_disk(numero);
  json doc;
  bool negados = false;
  if (disco && disco->paginas && win::is_live_device(*disco->paginas)) {
    if (auto t = win::read_live_page(*disco->paginas, "smartctl").bytes) doc = json::parse(*t, nullptr, false);
  } else if (disco && disco->paginas) {
    std::ifstream in(*disco->paginas + "/smartctl.json", std::ios::binary);
    if (in) doc = json::parse(in, nullptr, false);
    std::ifstream e(*disco->paginas + "/errores.json", std::ios::binary);
    const json errores = e ? json::parse(e, nullptr, false) : json();
    if (const json* c = ruta(errores, {"contadores"}); c && c->is_number_unsigned())
      negados = c->get<std::uint64_t>() != 5 || !win::token_is_elevated().value_or(false);
  }
  // Windows judges a disk by what the drive says of itself; a drive that
  // says nothing (a USB bridge without SMART) is of unknown health.
  std::string salud;
  if (disco) {
    const json* paso = ruta(doc, {"smart_status", "passed"});
    salud = !paso || !paso->is_boolean() ? "Unknown" : paso->get<bool>() ? "Healthy" : "Unhealthy";
  }
  const bool hay = disco && doc.is_object() && !negados;
  r["salud"] = salud;
  r["hay"] = hay;
  const json vacio;
  const json& d = hay ? doc : vacio;
  const json* desgaste = ruta(d, {"nvme_smart_health_information_log", "percentage_used"});
  if (!desgaste) desgaste = ruta(d, {"endurance_used", "current_percent"});
  const json* lect = atributo(d, 187);
  if (!lect) lect = ruta(d, {"nvme_smart_health_information_log", "media_errors"});
  r["temp"] = texto(ruta(d, {"temperature", "current"}));
  r["tempmax"] = texto(ruta(d, {"temperature", "lifetime_max"}));
  r["desgaste"] = texto(desgaste);
  r["horas"] = texto(ruta(d, {"power_on_time", "hours"}));
  r["lect"] = texto(lect);
  r["escr"] = hay ? "0" : "";
  r["arranques"] = texto(atributo(d, 4));
  r["cargas"] = texto(atributo(d, 193));
  return r;
}

}  // namespace

std::optional<win::DWORD> reliability_counters_answer(Llamada& llamada) {
  const auto it = llamada.registro.find("script");
  if (it == llamada.registro.end() || !it->is_string()) return std::nullopt;
  const auto numero = numero_del_guion(it->get<std::string>());
  if (!numero || recorded_answer_exists(llamada)) return std::nullopt;
  anotar(llamada);
  std::cout << respuesta(*numero).dump(-1, ' ', false, json::error_handler_t::replace) << "\r\n";
  std::cout.flush();
  return 0;
}

}  // namespace herramientas
