/*
 * Keeps the technician's name, contact and logo as files in the data folder, and builds the
 * customer report from an analysis summary. Saves and logo changes hold one mutex through both the
 * write and the read that follows, and answer with the record as read back from the disk. The
 * report starts from the held summary when there is one and from the stored resumen.json
 * otherwise, then cuts it down to the date, the disks and the findings that have items.
 */
#include "comandos/tecnico.h"

#include <mutex>

#include "corrida/registros_json.h"
#include "idioma/idioma.h"
#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "plataforma/archivos_atomicos.h"
#include "comandos/archivos.h"
#include "comandos/equipo.h"
#include "comandos/estado.h"
#include "lib/json_estricto.h"
#include "plataforma/campos_json.h"
#include "tecnico/logo.h"
#include "win/archivos.h"
#include "plataforma/texto.h"

namespace comandos {

using tecnico::prepare_logo;

using comandos::Respuesta;

namespace {

constexpr std::string_view IMAGEN_ES = "Esa imagen no se pudo abrir: usa un PNG, JPG, WebP, BMP o GIF.";
constexpr std::string_view IMAGEN_EN = "That image couldn't be opened: use a PNG, JPG, WebP, BMP or GIF.";

// Saves and logo changes of this process one after the other, so each answer
// shows the files as its own change left them.
std::mutex escritura;

using plataforma::trim_ascii_space;

Respuesta registro(std::string_view carpeta) { return Respuesta::exito(to_json(read_technician_record(carpeta))); }

}  // namespace

TechnicianFile parse_technician_file(std::string_view texto) {
  auto valor = lib::parse_json_strict(texto, {});
  if (!valor || !valor->is_object()) return {};
  TechnicianFile t;
  for (auto [miembro, destino] : {std::pair{"nombre", &t.nombre}, std::pair{"contacto", &t.contacto}}) {
    auto it = valor->find(miembro);
    if (it == valor->end()) continue;
    // One member of the wrong type drops both, even a name already read: a text "nombre" beside a
    // "contacto" of 5 gives two empty strings.
    if (!it->is_string()) return {};
    *destino = it->get<std::string>();
  }
  return t;
}

std::string technician_file_text(const TechnicianFile& t) {
  nlohmann::ordered_json j;
  j["nombre"] = t.nombre;
  j["contacto"] = t.contacto;
  // With the replace handler, bytes that are not valid UTF-8 become the replacement character; the
  // default handler would throw.
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

TechnicianRecord read_technician_record(std::string_view carpeta) {
  TechnicianRecord r;
  if (auto texto = win::read_file_bytes(lib::join_path(carpeta, ARCHIVO_TECNICO))) {
    TechnicianFile t = parse_technician_file(*texto);
    r.nombre = std::move(t.nombre);
    r.contacto = std::move(t.contacto);
  }
  // An empty logo file counts as no logo: the member stays an empty string instead of a data URL
  // without content.
  if (auto logo = win::read_file_bytes(lib::join_path(carpeta, ARCHIVO_LOGO)); logo && !logo->empty())
    r.logo = comandos::to_data_url("image/png", *logo);
  r.portatil = comandos::portable_folder_text();
  return r;
}

nlohmann::ordered_json to_json(const TechnicianRecord& r) {
  using T = TechnicianRecord;
  return plataforma::json_de_campos(r, "nombre", &T::nombre, "contacto", &T::contacto, "logo", &T::logo, "portatil",
                                    &T::portatil);
}

Respuesta tecnico_leer(std::string_view carpeta) { return registro(carpeta); }

Respuesta tecnico_guardar(std::string_view carpeta, std::string_view nombre, std::string_view contacto) {
  // The cleaned texts are what gets stored, so the answer may differ from what was typed.
  const TechnicianFile t{comandos::clean_short_text(nombre, MAXIMO_NOMBRE),
                         comandos::clean_short_text(contacto, MAXIMO_CONTACTO)};
  std::lock_guard<std::mutex> g(escritura);
  // The folder has to exist before the atomic write; if it cannot be made, the answer is the
  // system's error and the file is not touched.
  if (auto e = lib::create_data_folder(carpeta); e != win::kErrorSuccess)
    return Respuesta::fallo(win::format_os_error(e));
  if (auto e = plataforma::write_file_atomically(carpeta, ARCHIVO_TECNICO, technician_file_text(t));
      e != win::kErrorSuccess)
    return Respuesta::fallo(win::format_os_error(e));
  return registro(carpeta);
}

Respuesta tecnico_logo(std::string_view carpeta, std::string_view imagen) {
  imagen = trim_ascii_space(imagen);
  // Blank text asks for the logo to be removed. The answer is read from the disk afterwards, so it
  // shows whatever logo is there then.
  if (imagen.empty()) {
    std::lock_guard<std::mutex> g(escritura);
    win::DeleteFileW(lib::join_path(carpeta, ARCHIVO_LOGO));
    return registro(carpeta);
  }
  // The image is prepared before the mutex is taken, so a slow one does not hold up other saves,
  // and a rejected one leaves the present logo in place.
  auto png = prepare_logo(imagen);
  if (!png) return Respuesta::fallo(idioma::pick_language_text(IMAGEN_ES, IMAGEN_EN));
  std::lock_guard<std::mutex> g(escritura);
  if (auto e = lib::create_data_folder(carpeta); e != win::kErrorSuccess)
    return Respuesta::fallo(win::format_os_error(e));
  if (auto e = plataforma::write_file_atomically(carpeta, ARCHIVO_LOGO, *png); e != win::kErrorSuccess)
    return Respuesta::fallo(win::format_os_error(e));
  return registro(carpeta);
}

nlohmann::json build_technician_summary(const nlohmann::json& hallazgos) {
  nlohmann::json lista = nlohmann::json::array();
  for (const auto& h : hallazgos) {
    if (!h.is_object()) continue;
    auto items = h.find("items");
    // A finding whose items are missing, not an array or empty has nothing to show the customer
    // and is left out.
    if (items == h.end() || !items->is_array() || items->empty()) continue;
    nlohmann::json f = nlohmann::json::object();
    for (const char* clave : {"titulo", "explicacion", "riesgo", "accion", "local"}) {
      auto it = h.find(clave);
      // A missing member becomes null, so each entry carries the same six keys.
      f[clave] = it == h.end() ? nlohmann::json(nullptr) : *it;
    }
    // Only the number goes into the report: three items give a cantidad of 3, and the items
    // themselves stay out.
    f["cantidad"] = items->size();
    lista.push_back(std::move(f));
  }
  return lista;
}

nlohmann::json customer_report_data(const nlohmann::json& resumen) {
  nlohmann::json r = nlohmann::json::object();
  const bool objeto = resumen.is_object();
  auto miembro = [&](const char* clave) {
    // A summary that is not an object is treated as one with no members: the date and the disks
    // come out null and the findings an empty array.
    if (!objeto) return nlohmann::json(nullptr);
    auto it = resumen.find(clave);
    return it == resumen.end() ? nlohmann::json(nullptr) : *it;
  };
  r["fecha"] = miembro("fecha");
  r["discos"] = miembro("discos");
  const nlohmann::json hallazgos = miembro("hallazgos");
  r["hallazgos"] = hallazgos.is_array() ? build_technician_summary(hallazgos) : nlohmann::json::array();
  return r;
}

// The value is a copy made under the summary's lock, so the caller can go on using it after the
// lock is released.
std::optional<nlohmann::json> held_summary_value(comandos::Estado& estado) {
  auto resumen = estado.resumen_actual.lock();
  if (!resumen->has_value()) return std::nullopt;
  // In memory the members are sorted by key, as every JSON value built here.
  return nlohmann::json(corrida::serialize_analysis_result(**resumen));
}

Respuesta tecnico_resumen(comandos::Estado& estado) {
  std::optional<nlohmann::json> valor = held_summary_value(estado);
  if (!valor) {
    auto texto = win::read_file_bytes(lib::join_path(lib::join_path(estado.carpeta_datos, "ultimo"), "resumen.json"));
    if (!texto) return Respuesta::exito();
    // With exceptions turned off, a text that does not parse comes back as a discarded value. That
    // and a missing file both give a success with no data, not a failure.
    nlohmann::json j = nlohmann::json::parse(*texto, nullptr, false);
    if (j.is_discarded()) return Respuesta::exito();
    valor = std::move(j);
  }
  return Respuesta::exito(nlohmann::ordered_json(customer_report_data(*valor)));
}

}  // namespace comandos
