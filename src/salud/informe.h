/*
 * Defines the plain data records that make up a disk's health report and declares their conversion
 * to JSON. HealthReport is the root and holds the others as vectors or optionals. A reading that
 * may be unknown is an optional, which keeps "not read" apart from a real 0. User texts come in
 * pairs, the second with the suffix _en, and both have to be filled.
 */
#pragma once
// One disk's health record: identity, the sources asked, the counters read
// from the drive and from Windows, the attribute table shown to the user, the
// storage-event summary and the judgement (score, state, verdict, reasons,
// remaining life). Written as JSON with every key, in this order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace salud {

struct HealthSource {
  std::string nombre;
  bool ok = false;
  bool requiere_admin = false;
  std::string detalle;
  std::string detalle_en;
};

struct AttributeRow {
  std::uint8_t id = 0;
  std::string id_hex;
  std::string nombre;
  std::string nombre_en;
  // Empty means the figure is not known; 0 is a legitimate value and must not stand for that.
  std::optional<std::uint8_t> actual;
  std::optional<std::uint8_t> peor;
  std::optional<std::uint8_t> umbral;
  // Not optional: a row whose raw value was not set looks the same as one whose raw value is 0.
  std::uint64_t crudo = 0;
  std::string crudo_hex;
  std::string valor;
  std::string valor_en;
  std::string explicacion;
  std::string explicacion_en;
  // Starts as "ok", so whoever builds a row has to change it to flag a problem.
  std::string estado = "ok";
};

struct EventSummary {
  // A default summary reads as 30 days without events. To say that there is no summary, leave
  // HealthReport::registro empty instead.
  std::uint32_t dias = 30;
  std::uint32_t reinicios = 0;
  std::uint32_t reintentos = 0;
  std::uint32_t sectores_danados = 0;
  std::uint32_t sistema_archivos = 0;
  std::uint32_t desconexiones = 0;
  std::uint32_t controlador = 0;
  std::optional<std::string> ultimo;
};

struct HealthReason {
  std::string gravedad;
  std::string texto;
  std::string texto_en;
  // Holds 0 to 255; a larger figure wraps when assigned, so 260 would become 4.
  std::uint8_t resta = 0;
};

struct RemainingLife {
  std::uint64_t horas_uso = 0;
  // Not optional, yet to_json writes null when the figure is infinite or NaN, so a reader of the
  // JSON must accept null here.
  double anios_8h = 0;
  double anios_24h = 0;
  std::optional<double> tb_por_escribir;
  bool al_menos = false;
  std::string nota;
  std::string nota_en;
  // Nothing here forces the optionals of this group to be set together, so check each one before
  // reading it.
  std::optional<std::uint64_t> ritmo_por_dia;
  std::optional<std::uint32_t> ritmo_dias;
  std::optional<std::uint64_t> limite_escritura;
  std::optional<double> anios_ritmo;
  std::optional<std::uint64_t> fecha_limite;
};

struct HealthReport {
  std::uint32_t numero = 0;
  std::string modelo;
  std::string serie;
  std::string firmware;
  std::string bus;
  std::string medio;
  bool es_admin = false;
  bool requiere_admin = false;
  std::string que_falta;
  std::string que_falta_en;
  bool smart_bloqueado_usb = false;
  std::vector<HealthSource> fuentes;
  std::string salud_windows;
  // Signed, so readings below zero fit.
  std::optional<std::int32_t> temperatura;
  std::optional<std::int32_t> temperatura_max;
  std::optional<std::int32_t> temperatura_aviso;
  std::optional<std::int32_t> temperatura_critica;
  std::optional<std::uint64_t> horas_encendido;
  std::optional<std::uint64_t> ciclos_encendido;
  std::optional<std::uint64_t> apagados_inseguros;
  std::optional<std::uint32_t> desgaste_pct;
  std::optional<std::uint32_t> reserva_pct;
  std::optional<std::uint32_t> reserva_umbral_pct;
  std::optional<std::uint64_t> bytes_leidos;
  std::optional<std::uint64_t> bytes_escritos;
  std::optional<std::uint64_t> errores_medio;
  std::optional<std::uint64_t> entradas_registro_errores;
  std::optional<std::uint64_t> errores_lectura;
  std::optional<std::uint64_t> errores_escritura;
  std::optional<std::uint64_t> sectores_reasignados;
  std::optional<std::uint64_t> sectores_pendientes;
  std::optional<std::uint64_t> sectores_incorregibles;
  std::optional<std::uint64_t> errores_crc;
  std::optional<std::uint64_t> arranques_motor;
  std::optional<std::uint8_t> aviso_critico_nvme;
  std::vector<AttributeRow> atributos;
  std::optional<EventSummary> registro;
  // A report nobody has judged has no score and the state "desconocido", which keeps it apart from
  // a disk scored 0.
  std::optional<std::uint8_t> salud_pct;
  std::string estado = "desconocido";
  std::string veredicto;
  std::string veredicto_en;
  std::vector<HealthReason> motivos;
  std::optional<RemainingLife> vida_restante;
};

// These take a record and return the value. They are not the two-argument to_json(json&, const T&)
// hook that nlohmann looks up, so call them by name.
nlohmann::ordered_json to_json(const HealthSource& f);
nlohmann::ordered_json to_json(const AttributeRow& a);
nlohmann::ordered_json to_json(const EventSummary& r);
nlohmann::ordered_json to_json(const HealthReason& m);
nlohmann::ordered_json to_json(const RemainingLife& v);
nlohmann::ordered_json to_json(const HealthReport& r);

}  // namespace salud
